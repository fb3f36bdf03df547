#pragma once

#include "platform/FrontmostApplication.h"

#include <QString>
#include <QTimer>

#include <mutex>
#include <optional>
#include <utility>

// The frontmost application of a Wayland session, in two halves: windows on Xwayland, ours among
// them, are described by `xwayland` (the X11 source on Xwayland), which knows their processes and
// our panels' stand-in; a source of the native windows (the compositor's window list, the
// accessibility bus) speaks for the rest. Its application id stands where X11 puts the window
// class, and the window's title comes along. A panel of ours that takes the keys from a native
// window (its stand-in is then the panel itself) leaves that window in front.
class WaylandFrontmostApplication : public FrontmostApplication
{
    Q_OBJECT

public:
    std::optional<App> frontmost() const override;
    void setStandIn(quint64 window) override;
    QString activeWindowTitle() const override;

protected:
    // Takes `xwayland` over.
    explicit WaylandFrontmostApplication(FrontmostApplication *xwayland, QObject *parent = nullptr);

    // The native window in front changed: `app` (none when no native window is active) with its
    // window's title. Reported once it has settled.
    void setNativeActive(const std::optional<App> &app, const QString &title);
    // What is in front at the start is no activation: it is taken as already reported.
    void adoptInitial();

private:
    void report();
    static constexpr int settleMs = 150;

    FrontmostApplication *m_xwayland;
    QTimer m_settle;
    // The active native window, read by frontmost() from any thread.
    mutable std::mutex m_mutex;
    std::optional<App> m_active;
    QString m_activeTitle;
    // The native window last in front, and the one our panel took the keys from while it has them.
    struct Native
    {
        App app;
        QString title;
    };
    std::optional<Native> m_lastNative;
    std::optional<Native> m_standIn;
    // The application last reported in front: (pid, identifier).
    std::optional<std::pair<qint64, QString>> m_lastReported;
};
