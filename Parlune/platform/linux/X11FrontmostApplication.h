#pragma once

#include "platform/FrontmostApplication.h"

#include <atomic>
#include <utility>

class QSocketNotifier;
typedef struct _XDisplay Display;

// The active window from the window manager (_NET_ACTIVE_WINDOW): its WM_CLASS class names the
// application and serves as its identifier, _NET_WM_PID gives the process, and a window of type
// _NET_WM_WINDOW_TYPE_DESKTOP is the desktop. A connection of its own watches _NET_ACTIVE_WINDOW
// on the root window and reports when the active application changes.
class X11FrontmostApplication final : public FrontmostApplication
{
    Q_OBJECT

public:
    explicit X11FrontmostApplication(QObject *parent = nullptr);
    ~X11FrontmostApplication() override;
    X11FrontmostApplication(const X11FrontmostApplication &) = delete;
    X11FrontmostApplication &operator=(const X11FrontmostApplication &) = delete;

    std::optional<App> frontmost() const override;
    void setStandIn(quint64 window) override;
    // Alone on Xwayland it sees the X programs only.
    bool seesEveryWindow() const override;

private:
    void readWatchEvents();
    App describe(unsigned long window) const;

    Display *m_display = nullptr;
    Display *m_watchDisplay = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_activeWindowAtom = 0;
    // The application last seen in front: (pid, WM_CLASS class).
    std::optional<std::pair<qint64, QString>> m_lastActive;
    // Read by frontmost() from any thread.
    std::atomic<quint64> m_standIn{0};
};
