#pragma once

#include <QUrl>

// Opens a URL with the user's default handler (the browser for web pages).
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;

    // The process-wide opener: the one installed at launch, or one that opens nothing.
    static UrlOpener &shared();
    static void install(UrlOpener *opener);
};
