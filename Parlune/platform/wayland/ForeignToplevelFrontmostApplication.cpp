/*
 * Follows the compositor's window list over a Wayland connection of its own and reports the
 * activated window to the base class. Events for a window collect in its pending fields, and its
 * done event makes them current, moves the active handle and calls windowListChanged(). The
 * constructor pumps the connection by hand to learn the initial state; from then on a socket
 * notifier drives readEvents() on Qt's event loop. The handlers run inside those dispatches, so
 * the window map needs no lock.
 */
#include "platform/wayland/ForeignToplevelFrontmostApplication.h"

#include "platform/wayland/WaylandConnection.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <map>

namespace {
struct Toplevel {
    QString appId, title;
    bool activated = false;
    // What arrives between two `done` events.
    QString pendingAppId, pendingTitle;
    // Pending values are not cleared by done: after a change of title alone, the application id
    // and activation still hold what was last sent.
    bool pendingActivated = false;
};
} // namespace

struct ForeignToplevelFrontmostApplication::Connection {
    ForeignToplevelFrontmostApplication *owner = nullptr;
    std::unique_ptr<WaylandConnection> wayland;
    zwlr_foreign_toplevel_manager_v1 *manager = nullptr;
    std::map<zwlr_foreign_toplevel_handle_v1 *, Toplevel> toplevels;
    zwlr_foreign_toplevel_handle_v1 *active = nullptr;

    // Runs before the members are destroyed, so the proxies go while the connection they belong to
    // is still open.
    ~Connection()
    {
        for (auto &[handle, toplevel] : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        if (manager)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
    }

    static Toplevel &of(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
    {
        return static_cast<Connection *>(data)->toplevels[handle];
    }
    static void title(void *data, zwlr_foreign_toplevel_handle_v1 *handle, const char *text)
    {
        of(data, handle).pendingTitle = QString::fromUtf8(text);
    }
    static void appId(void *data, zwlr_foreign_toplevel_handle_v1 *handle, const char *text)
    {
        of(data, handle).pendingAppId = QString::fromUtf8(text);
    }
    // libwayland calls listeners by position and aborts on a null entry, so events of no interest
    // still need a function.
    static void outputEnter(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void outputLeave(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void state(void *data, zwlr_foreign_toplevel_handle_v1 *handle, wl_array *states)
    {
        // Each event carries the full set of states: an array of 8 bytes holds two, and if neither
        // is the activated one, the window is not active.
        bool activated = false;
        const auto *items = static_cast<const uint32_t *>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
            activated = activated || items[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        of(data, handle).pendingActivated = activated;
    }
    static void done(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
    {
        auto *self = static_cast<Connection *>(data);
        Toplevel &toplevel = self->toplevels[handle];
        toplevel.appId = toplevel.pendingAppId;
        toplevel.title = toplevel.pendingTitle;
        toplevel.activated = toplevel.pendingActivated;
        // The order in which two windows report does not matter. If B turns active before A
        // reports its loss, active is already B, and A's done leaves it alone.
        if (toplevel.activated)
            self->active = handle;
        else if (self->active == handle)
            self->active = nullptr;
        self->owner->windowListChanged();
    }
    static void closed(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
    {
        auto *self = static_cast<Connection *>(data);
        // From here the handle is only compared as a pointer. Active is cleared before
        // windowListChanged(), whose map lookup would otherwise create an empty entry for a
        // destroyed handle.
        self->toplevels.erase(handle);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        if (self->active == handle) {
            self->active = nullptr;
            self->owner->windowListChanged();
        }
    }
    static void parent(void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {}
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handleListener{
        &Connection::title, &Connection::appId, &Connection::outputEnter, &Connection::outputLeave,
        &Connection::state, &Connection::done,  &Connection::closed,      &Connection::parent};

    static void toplevel(void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle)
    {
        // Creates the entry, so that the destructor also destroys a handle that has sent no
        // details yet.
        static_cast<Connection *>(data)->toplevels[handle];
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, data);
    }
    static void finished(void *data, zwlr_foreign_toplevel_manager_v1 *)
    {
        auto *self = static_cast<Connection *>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(self->manager);
        // Keeps the destructor from destroying the manager a second time.
        self->manager = nullptr;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{&Connection::toplevel, &Connection::finished};
};

ForeignToplevelFrontmostApplication::ForeignToplevelFrontmostApplication(FrontmostApplication *xwayland, QObject *parent)
    : WaylandFrontmostApplication(xwayland, parent)
    , m_connection(std::make_unique<Connection>())
{
    Connection &c = *m_connection;
    // Set before the first roundtrip, whose events may already call windowListChanged() through
    // it.
    c.owner = this;
    c.wayland = WaylandConnection::open(&m_error);
    if (!c.wayland)
        return;
    c.manager = c.wayland->bindFirst<zwlr_foreign_toplevel_manager_v1>(zwlr_foreign_toplevel_manager_v1_interface, 3);
    if (!c.manager) {
        m_error = QStringLiteral("the Wayland compositor offers no list of its windows");
        return;
    }
    zwlr_foreign_toplevel_manager_v1_add_listener(c.manager, &Connection::managerListener, &c);
    // The windows already open, with their states; the one in front is known from the start.
    c.wayland->roundtrip();
    // The handles announced in the first roundtrip get their listeners there; the second leaves
    // time for details that follow.
    c.wayland->roundtrip();
    windowListChanged();
    adoptInitial();
    m_notifier = new QSocketNotifier(wl_display_get_fd(c.wayland->display()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ForeignToplevelFrontmostApplication::readEvents);
}

ForeignToplevelFrontmostApplication::~ForeignToplevelFrontmostApplication()
{
    // The notifier watches the connection's descriptor, so it goes before the connection closes
    // it.
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
}

bool ForeignToplevelFrontmostApplication::isAvailable() const
{
    return m_error.isEmpty();
}

QString ForeignToplevelFrontmostApplication::error() const
{
    return m_error;
}

void ForeignToplevelFrontmostApplication::readEvents()
{
    wl_display *display = m_connection->wayland->display();
    // The flush sends requests the handlers queued, such as the destruction of a closed window's
    // handle.
    if (wl_display_dispatch(display) < 0 || wl_display_flush(display) < 0) {
        // The compositor went: the windows on Xwayland are all that is left to report.
        m_notifier->setEnabled(false);
        m_connection->active = nullptr;
        windowListChanged();
    }
}

// Passes on an empty application and title when no native window is active. The application id
// serves as both name and identifier.
void ForeignToplevelFrontmostApplication::windowListChanged()
{
    std::optional<App> active;
    QString title;
    if (m_connection->active) {
        const Toplevel &toplevel = m_connection->toplevels[m_connection->active];
        App app;
        app.name = toplevel.appId;
        app.bundleIdentifier = toplevel.appId;
        active = app;
        title = toplevel.title;
    }
    setNativeActive(active, title);
}
