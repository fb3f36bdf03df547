#include "platform/WindowStackWatcher.h"

#include <QPointer>

namespace {
class SilentWatcher final : public WindowStackWatcher
{
public:
    bool hasCompositor() const override { return false; }
    void setOwnWindows(const QList<WId> &) override {}
};

QPointer<WindowStackWatcher> &installedWatcher()
{
    static QPointer<WindowStackWatcher> watcher;
    return watcher;
}
} // namespace

WindowStackWatcher &WindowStackWatcher::shared()
{
    if (WindowStackWatcher *watcher = installedWatcher())
        return *watcher;
    static SilentWatcher silent;
    return silent;
}

void WindowStackWatcher::install(WindowStackWatcher *watcher)
{
    installedWatcher() = watcher;
}
