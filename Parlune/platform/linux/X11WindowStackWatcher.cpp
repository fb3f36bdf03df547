#include "platform/linux/X11WindowStackWatcher.h"

#include "platform/Log.h"
#include "platform/linux/XcbEvents.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>


PARLUNE_LOGGING_CATEGORY(lcStackWatcher, "X11WindowStackWatcher")

X11WindowStackWatcher::X11WindowStackWatcher(QObject *parent)
    : WindowStackWatcher(parent)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        Log::warning(lcStackWatcher(), QStringLiteral("Brenvoll X11WindowStackWatcher: cannot open the X display"));
        return;
    }
    m_display = display;
    const QByteArray atomName = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    m_compositorAtom = XInternAtom(display, atomName.constData(), False);
    int errorBase = 0;
    if (XFixesQueryExtension(display, &m_xfixesEventBase, &errorBase))
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), m_compositorAtom,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    // Events are read through xcb: one read of the socket each time, where Xlib reads it again
    // until it is empty.
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    m_hasCompositor = queryCompositor();
    m_staleShadows = queryStaleShadows();
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11WindowStackWatcher::readEvents);
    QTimer::singleShot(0, this, &X11WindowStackWatcher::readEvents);
}

X11WindowStackWatcher::~X11WindowStackWatcher()
{
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

void X11WindowStackWatcher::setOwnWindows(const QList<WId> &windows)
{
    m_own.clear();
    for (WId id : windows)
        m_own.insert(static_cast<unsigned long>(id));
}

void X11WindowStackWatcher::holdEvents(bool held)
{
    if (!m_notifier)
        return;
    m_notifier->setEnabled(!held);
    if (!held)
        readEvents();
}

bool X11WindowStackWatcher::queryCompositor() const
{
    return m_display && XGetSelectionOwner(m_display, m_compositorAtom) != None;
}

bool X11WindowStackWatcher::queryStaleShadows() const
{
    if (!m_display)
        return false;
    xcb_connection_t *connection = XGetXCBConnection(m_display);
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, xcb_atom_t(m_compositorAtom)), nullptr);
    const xcb_window_t window = owner ? owner->owner : XCB_NONE;
    std::free(owner);
    if (window == XCB_NONE)
        return false;
    // xcompmgr names the window that holds the selection after itself. (Through xcb: a window
    // gone meanwhile is an error reply, not the end of the process.)
    xcb_get_property_reply_t *name = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 16), nullptr);
    const bool xcompmgr = name
        && QByteArray(static_cast<const char *>(xcb_get_property_value(name)), xcb_get_property_value_length(name)) == "xcompmgr";
    std::free(name);
    return xcompmgr;
}

void X11WindowStackWatcher::readEvents()
{
    if (!m_display)
        return;
    bool stack = false;
    bool compositor = false;
    // While the companion follows the pointer, what comes is mostly our own overlays' moves.
    readXcbEvents(XGetXCBConnection(m_display), [&](const xcb_generic_event_t *event) {
        const int type = event->response_type & 0x7f;
        switch (type) {
        case XCB_MAP_NOTIFY:
            stack |= !m_own.contains(reinterpret_cast<const xcb_map_notify_event_t *>(event)->window);
            break;
        case XCB_CONFIGURE_NOTIFY:
            // Our overlays move every frame; only others' restacking matters.
            stack |= !m_own.contains(reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window);
            break;
        case XCB_CIRCULATE_NOTIFY:
            stack |= !m_own.contains(reinterpret_cast<const xcb_circulate_notify_event_t *>(event)->window);
            break;
        case XCB_REPARENT_NOTIFY:
            stack |= !m_own.contains(reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window);
            break;
        default:
            if (m_xfixesEventBase && type == m_xfixesEventBase + XFixesSelectionNotify)
                compositor = true;
            break;
        }
    });
    if (compositor) {
        const bool now = queryCompositor();
        // One compositing manager can follow another without a moment between them.
        m_staleShadows = queryStaleShadows();
        if (now != m_hasCompositor) {
            m_hasCompositor = now;
            Q_EMIT compositorChanged();
        }
    }
    if (stack)
        Q_EMIT stackChanged();
}
