#pragma once

#include "platform/UrlOpener.h"

// Opens URLs through the desktop's default handlers (xdg-open underneath).
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override;
    // Through the desktop's org.freedesktop.FileManager1 service when one answers.
    bool revealInFileManager(const QUrl &url) override;
};
