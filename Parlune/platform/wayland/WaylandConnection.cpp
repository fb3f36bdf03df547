/*
 * Opens a Wayland connection and pumps its events under a deadline. The registry handlers keep
 * m_globals in step with the compositor, and they run only while events are dispatched, so the
 * list is as fresh as the last dispatch. open() fills it through roundtrip(), which waits in
 * dispatchUntil() for a sync callback; globals() and bind() then work from that list.
 */
#include "platform/wayland/WaylandConnection.h"

#include <QElapsedTimer>

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>

std::unique_ptr<WaylandConnection> WaylandConnection::open(QString *error)
{
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection);
    connection->m_display = wl_display_connect(nullptr);
    if (!connection->m_display) {
        *error = QStringLiteral("cannot connect to the Wayland compositor");
        return nullptr;
    }
    connection->m_registry = wl_display_get_registry(connection->m_display);
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static constexpr wl_registry_listener listener{&WaylandConnection::globalAdded, &WaylandConnection::globalRemoved};
    wl_registry_add_listener(connection->m_registry, &listener, connection.get());
    // The compositor answers requests in order, so the globals have arrived by the time the sync
    // is answered.
    if (!connection->roundtrip()) {
        *error = QStringLiteral("the Wayland compositor did not answer");
        return nullptr;
    }
    return connection;
}

WaylandConnection::~WaylandConnection()
{
    // Either pointer may be null after a failed open(); the registry goes before the display it
    // belongs to.
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

bool WaylandConnection::isBroken() const
{
    return wl_display_get_error(m_display) != 0;
}

void WaylandConnection::globalAdded(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    static_cast<WaylandConnection *>(data)->m_globals.push_back({name, interface, version});
}

void WaylandConnection::globalRemoved(void *data, wl_registry *, uint32_t name)
{
    std::erase_if(static_cast<WaylandConnection *>(data)->m_globals, [name](const Global &g) { return g.name == name; });
}

std::vector<WaylandConnection::Global> WaylandConnection::globals(const wl_interface &interface) const
{
    std::vector<Global> found;
    for (const Global &global : m_globals) {
        if (global.interface == interface.name)
            found.push_back(global);
    }
    return found;
}

void *WaylandConnection::bind(const Global &global, const wl_interface &interface, uint32_t version) const
{
    // Asking for version 4 of a global offered at 3 binds 3; asking for 2 binds 2.
    return wl_registry_bind(m_registry, global.name, &interface, std::min(version, global.version));
}

bool WaylandConnection::dispatchUntil(const std::function<bool()> &until, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!until()) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
        // The handlers just run may have met the condition; polling now could wait for an event
        // that never comes.
        if (until())
            return true;
        // Preparing fails while events are still queued. Once it succeeds, each way out must read
        // or cancel.
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0)
                return false;
        }
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            return false;
        }
        // Counted from the start, so wakeups and interrupted polls don't extend the limit: 1200 ms
        // into 3000 leaves 1800.
        const int left = int(timeoutMs - elapsed.elapsed());
        if (left <= 0) {
            wl_display_cancel_read(m_display);
            return false;
        }
        pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
        const int polled = poll(&fd, 1, left);
        if (polled <= 0) {
            wl_display_cancel_read(m_display);
            if (polled < 0 && errno == EINTR)
                continue;
            return false;
        }
        // This only queues the events; their handlers run at the next pass's dispatch.
        if (wl_display_read_events(m_display) < 0)
            return false;
    }
    return true;
}

bool WaylandConnection::roundtrip(int timeoutMs)
{
    bool done = false;
    wl_callback *callback = wl_display_sync(m_display);
    static constexpr wl_callback_listener listener{[](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &done);
    const bool answered = dispatchUntil([&done] { return done; }, timeoutMs);
    // Destroyed after a timeout too: a late answer would otherwise write to `done` after it left
    // the stack.
    wl_callback_destroy(callback);
    return answered;
}
