#pragma once

#include "platform/FrontmostApplication.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>
#include <utility>

class QSocketNotifier;

// The frontmost application of a Wayland session, from the compositor's list of windows
// (zwlr_foreign_toplevel_manager_v1, which wlroots compositors offer): the activated window's
// application id stands where X11 puts the window class, and its title comes along. Windows on
// Xwayland, ours among them, are described by `xwayland` (the X11 source on Xwayland), which knows
// their processes and our panels' stand-in; the compositor's list speaks for the native ones.
class ForeignToplevelFrontmostApplication final : public FrontmostApplication
{
    Q_OBJECT

public:
    // Takes `xwayland` over.
    explicit ForeignToplevelFrontmostApplication(FrontmostApplication *xwayland, QObject *parent = nullptr);
    ~ForeignToplevelFrontmostApplication() override;

    // False when the compositor offers no window list; error() says why.
    bool isAvailable() const;
    QString error() const;

    std::optional<App> frontmost() const override;
    void setStandIn(quint64 window) override;
    QString activeWindowTitle() const override;

private:
    struct Connection;
    void readEvents();
    void windowListChanged();
    void activeChanged();
    static constexpr int settleMs = 150;

    FrontmostApplication *m_xwayland;
    std::unique_ptr<Connection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_settle;
    QString m_error;
    // The activated native window, read by frontmost() from any thread.
    mutable std::mutex m_mutex;
    std::optional<App> m_active;
    QString m_activeTitle;
    // The application last reported in front: (pid, identifier).
    std::optional<std::pair<qint64, QString>> m_lastReported;
};
