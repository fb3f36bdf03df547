#include "platform/linux/X11WindowMover.h"

#include "platform/ScreenGeometry.h"
#include "platform/linux/X11ToolkitConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

X11WindowMover::X11WindowMover()
{
    installFilter();
}

void X11WindowMover::installFilter()
{
    if (m_filtering || !qGuiApp)
        return;
    m_filtering = true;
    qGuiApp->installNativeEventFilter(this);
}

X11WindowMover::~X11WindowMover()
{
    if (!QCoreApplication::instance())
        return;
    settleAll();
    if (m_filtering)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11WindowMover::move(QWindow *window, QPoint topLeft)
{
    xcb_connection_t *connection = x11ToolkitConnection();
    // A window without its X window yet takes the position when it is created.
    if (!connection || !window->handle() || window->parent()) {
        window->setPosition(topLeft);
        return;
    }
    installFilter();
    const auto id = xcb_window_t(window->winId());
    const bool overrideRedirect = window->flags().testFlag(Qt::X11BypassWindowManagerHint);
    if (overrideRedirect)
        m_moved.insert(id);
    // A shown window stops hearing its own moves. Its MapNotify was sent when the server mapped
    // it, before this change, which follows the map request on the same connection.
    if (overrideRedirect && window->isVisible() && m_quiet.value(id).window != window) {
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
        if (attributes) {
            const uint32_t quiet = attributes->your_event_mask & ~uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            if (quiet != attributes->your_event_mask)
                xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &quiet);
            m_quiet.insert(id, Quiet{window, attributes->your_event_mask});
        }
        std::free(attributes);
    }
    const QPoint device = ScreenGeometry::toDevicePixels(topLeft);
    const uint32_t values[] = {uint32_t(int32_t(device.x())), uint32_t(int32_t(device.y()))};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection);
    if (m_quiet.contains(id)) {
        if (!m_settle) {
            m_settle = new QTimer(qGuiApp);
            m_settle->setSingleShot(true);
            m_settle->setInterval(settleDelayMs);
            QObject::connect(m_settle, &QTimer::timeout, m_settle, [this] { settleAll(); });
        }
        m_settle->start();
    }
}

void X11WindowMover::settle(QWindow *window)
{
    if (window && window->handle())
        settle(quint32(window->winId()));
}

void X11WindowMover::settleAll()
{
    const QList<quint32> ids = m_quiet.keys();
    for (quint32 id : ids)
        settle(id);
}

void X11WindowMover::settle(quint32 id)
{
    const Quiet quiet = m_quiet.take(id);
    xcb_connection_t *connection = x11ToolkitConnection();
    // A window destroyed meanwhile took its selection with it.
    if (!connection || !quiet.window || !quiet.window->handle() || quint32(quiet.window->winId()) != id)
        return;
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &quiet.mask);
    // What the server would have said about the last move, now that the toolkit listens again.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (geometry) {
        xcb_configure_notify_event_t notify{};
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = id;
        notify.window = id;
        notify.above_sibling = XCB_NONE;
        notify.x = geometry->x;
        notify.y = geometry->y;
        notify.width = geometry->width;
        notify.height = geometry->height;
        notify.border_width = geometry->border_width;
        notify.override_redirect = 1;
        // SendEvent takes a full 32-byte event.
        char event[32] = {};
        static_assert(sizeof notify <= sizeof event);
        std::memcpy(event, &notify, sizeof notify);
        xcb_send_event(connection, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event);
        std::free(geometry);
    }
    xcb_flush(connection);
}

bool X11WindowMover::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_moved.isEmpty())
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & ~0x80;
    if (type == XCB_CONFIGURE_NOTIFY) {
        auto *notify = reinterpret_cast<xcb_configure_notify_event_t *>(event);
        if (m_moved.contains(notify->window))
            notify->response_type |= 0x80;
    } else if (type == XCB_DESTROY_NOTIFY) {
        const quint32 id = reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window;
        m_moved.remove(id);
        m_quiet.remove(id);
    }
    return false;
}
