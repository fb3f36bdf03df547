#pragma once

#include <QUrl>

// Opens a URL with the user's default handler (the browser for web pages).
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
    // Shows a local file or folder selected in a file-manager window; where none can select,
    // opens the folder that holds it.
    virtual bool revealInFileManager(const QUrl &url);

    // The process-wide opener: the one installed at launch, or one that opens nothing.
    static UrlOpener &shared();
    static void install(UrlOpener *opener);
};
