#include "platform/linux/X11WindowMover.h"

#include "platform/ScreenGeometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

X11WindowMover::X11WindowMover() = default;

X11WindowMover::~X11WindowMover()
{
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11WindowMover::move(QWindow *window, QPoint topLeft)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // A window without its X window yet takes the position when it is created.
    if (!connection || !window->handle() || window->parent()) {
        window->setPosition(topLeft);
        return;
    }
    if (!m_filtering) {
        m_filtering = true;
        qGuiApp->installNativeEventFilter(this);
    }
    const auto id = xcb_window_t(window->winId());
    if (window->flags().testFlag(Qt::X11BypassWindowManagerHint))
        m_moved.insert(id);
    const QPoint device = ScreenGeometry::toDevicePixels(topLeft);
    const uint32_t values[] = {uint32_t(int32_t(device.x())), uint32_t(int32_t(device.y()))};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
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
        m_moved.remove(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
    }
    return false;
}
