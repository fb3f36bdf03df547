#pragma once

#include "platform/wayland/WaylandFrontmostApplication.h"

#include <QString>

#include <memory>

class QSocketNotifier;

// The native windows of a Wayland session from the compositor's list of windows
// (zwlr_foreign_toplevel_manager_v1, which wlroots compositors offer): the activated window's
// application id and title.
class ForeignToplevelFrontmostApplication final : public WaylandFrontmostApplication
{
    Q_OBJECT

public:
    // Takes `xwayland` over.
    explicit ForeignToplevelFrontmostApplication(FrontmostApplication *xwayland, QObject *parent = nullptr);
    ~ForeignToplevelFrontmostApplication() override;

    // False when the compositor offers no window list; error() says why.
    bool isAvailable() const;
    QString error() const;

private:
    struct Connection;
    void readEvents();
    void windowListChanged();

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
    QString m_error;
};
