#pragma once

#include "platform/UrlOpener.h"

#include <QList>

// Records the URLs it is asked to open; answers as told.
class FakeUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return succeeds;
    }
    QList<QUrl> opened;
    bool succeeds = true;
};
