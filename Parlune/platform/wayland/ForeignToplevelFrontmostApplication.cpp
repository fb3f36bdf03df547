#include "platform/wayland/ForeignToplevelFrontmostApplication.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <cstring>
#include <map>

namespace {
struct Toplevel {
    QString appId, title;
    bool activated = false;
    // What arrives between two `done` events.
    QString pendingAppId, pendingTitle;
    bool pendingActivated = false;
};
} // namespace

struct ForeignToplevelFrontmostApplication::Connection {
    ForeignToplevelFrontmostApplication *owner = nullptr;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    zwlr_foreign_toplevel_manager_v1 *manager = nullptr;
    std::map<zwlr_foreign_toplevel_handle_v1 *, Toplevel> toplevels;
    zwlr_foreign_toplevel_handle_v1 *active = nullptr;

    ~Connection()
    {
        for (auto &[handle, toplevel] : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        if (manager)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<Connection *>(data);
        if (!self->manager && std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0)
            self->manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, qMin(version, 3u)));
    }
    static void globalRemove(void *, wl_registry *, uint32_t) {}
    static constexpr wl_registry_listener registryListener{&Connection::global, &Connection::globalRemove};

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
    static void outputEnter(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void outputLeave(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void state(void *data, zwlr_foreign_toplevel_handle_v1 *handle, wl_array *states)
    {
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
        if (toplevel.activated)
            self->active = handle;
        else if (self->active == handle)
            self->active = nullptr;
        self->owner->windowListChanged();
    }
    static void closed(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
    {
        auto *self = static_cast<Connection *>(data);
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
        static_cast<Connection *>(data)->toplevels[handle];
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, data);
    }
    static void finished(void *data, zwlr_foreign_toplevel_manager_v1 *)
    {
        auto *self = static_cast<Connection *>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(self->manager);
        self->manager = nullptr;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{&Connection::toplevel, &Connection::finished};
};

ForeignToplevelFrontmostApplication::ForeignToplevelFrontmostApplication(FrontmostApplication *xwayland, QObject *parent)
    : FrontmostApplication(parent)
    , m_xwayland(xwayland)
    , m_connection(std::make_unique<Connection>())
{
    m_xwayland->setParent(this);
    connect(m_xwayland, &FrontmostApplication::activated, this, &ForeignToplevelFrontmostApplication::activeChanged);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &ForeignToplevelFrontmostApplication::activeChanged);

    Connection &c = *m_connection;
    c.owner = this;
    c.display = wl_display_connect(nullptr);
    if (!c.display) {
        m_error = QStringLiteral("cannot connect to the Wayland compositor");
        return;
    }
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &Connection::registryListener, &c);
    wl_display_roundtrip(c.display);
    if (!c.manager) {
        m_error = QStringLiteral("the Wayland compositor offers no list of its windows");
        return;
    }
    zwlr_foreign_toplevel_manager_v1_add_listener(c.manager, &Connection::managerListener, &c);
    // The windows already open, with their states; the one in front is known from the start.
    wl_display_roundtrip(c.display);
    wl_display_roundtrip(c.display);
    activeChanged();
    m_notifier = new QSocketNotifier(wl_display_get_fd(c.display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ForeignToplevelFrontmostApplication::readEvents);
}

ForeignToplevelFrontmostApplication::~ForeignToplevelFrontmostApplication()
{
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
    wl_display *display = m_connection->display;
    if (wl_display_dispatch(display) < 0 || wl_display_flush(display) < 0) {
        // The compositor went: the windows on Xwayland are all that is left to report.
        m_notifier->setEnabled(false);
        m_connection->active = nullptr;
        windowListChanged();
    }
}

void ForeignToplevelFrontmostApplication::windowListChanged()
{
    // An X window coming forward shows in the list a moment before Xwayland names it active: the
    // report waits for it, so that one switch is one activation, with the process known.
    m_settle.start();
}

void ForeignToplevelFrontmostApplication::activeChanged()
{
    m_settle.stop();
    std::optional<App> active;
    QString title;
    if (m_connection && m_connection->active) {
        const Toplevel &toplevel = m_connection->toplevels[m_connection->active];
        App app;
        app.name = toplevel.appId;
        app.bundleIdentifier = toplevel.appId;
        active = app;
        title = toplevel.title;
    }
    {
        std::lock_guard lock(m_mutex);
        m_active = active;
        m_activeTitle = title;
    }
    const auto app = frontmost();
    if (!app)
        return;
    const std::pair identity(app->pid, app->bundleIdentifier);
    if (m_lastReported == identity)
        return;
    m_lastReported = identity;
    Q_EMIT activated(*app);
}

std::optional<FrontmostApplication::App> ForeignToplevelFrontmostApplication::frontmost() const
{
    // An Xwayland window in front is the X source's to describe: it knows the process.
    if (auto app = m_xwayland->frontmost())
        return app;
    std::lock_guard lock(m_mutex);
    return m_active;
}

QString ForeignToplevelFrontmostApplication::activeWindowTitle() const
{
    // An X window's title is the accessibility bus's to read, as on X11.
    if (m_xwayland->frontmost())
        return {};
    std::lock_guard lock(m_mutex);
    return m_active ? m_activeTitle : QString();
}

void ForeignToplevelFrontmostApplication::setStandIn(quint64 window)
{
    m_xwayland->setStandIn(window);
}
