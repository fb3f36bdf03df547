#include "platform/UrlOpener.h"

#include <QFileInfo>

#include <atomic>

namespace {
class NoUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &) override { return false; }
};

NoUrlOpener noOpener;
std::atomic<UrlOpener *> installedOpener{nullptr};
} // namespace

UrlOpener &UrlOpener::shared()
{
    UrlOpener *opener = installedOpener.load();
    return opener ? *opener : noOpener;
}

void UrlOpener::install(UrlOpener *opener)
{
    installedOpener.store(opener);
}

bool UrlOpener::revealInFileManager(const QUrl &url)
{
    return openUrl(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
}
