#include "platform/linux/X11PanelWindowSystem.h"

#include "platform/KeyboardHold.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
constexpr quint32 kSourceApplication = 1;
constexpr quint32 kSourcePager = 2;

template<typename T>
struct Freed {
    T *reply;
    ~Freed() { std::free(reply); }
    T *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};
} // namespace

X11PanelWindowSystem::X11PanelWindowSystem()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_clock = xcb_generate_id(m_connection);
    const quint32 values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE}; // override-redirect, events
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clock, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_flush(m_connection);
}

X11PanelWindowSystem::~X11PanelWindowSystem()
{
    if (!m_focusWatch.isEmpty() && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (m_connection)
        xcb_disconnect(m_connection);
}

quint32 X11PanelWindowSystem::atom(const char *name)
{
    const QByteArray key(name);
    if (const auto it = m_atoms.constFind(key); it != m_atoms.cend())
        return *it;
    Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr)};
    const quint32 value = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    m_atoms.insert(key, value);
    return value;
}

void X11PanelWindowSystem::preparePanel(quint64 window)
{
    if (!m_connection)
        return;
    const quint32 type = atom("_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    const quint32 states[] = {atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_STICKY"),
                              atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 4, states);
    // Window managers without the sticky state (openbox) put a window on every desktop by this.
    const quint32 allDesktops = 0xFFFFFFFF;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    // WM_HINTS with only the input field: the panel takes the focus when it is given.
    const quint32 hints[9] = {1 /* InputHint */, 1};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    // A round trip: the properties are in place before the toolkit maps the window on its own
    // connection.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

quint64 X11PanelWindowSystem::activeWindow()
{
    // The keyboard hold's window has the keys only until the pill takes them; what was in front
    // before it is no X window.
    const quint32 window = frontWindow();
    return isKeyboardHold(window) ? 0 : window;
}

quint32 X11PanelWindowSystem::frontWindow()
{
    if (!m_connection)
        return 0;
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr)};
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.reply) < 4)
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.reply));
}

bool X11PanelWindowSystem::isKeyboardHold(quint32 window)
{
    if (!m_connection || !window)
        return false;
    Freed<xcb_get_property_reply_t> name{xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr)};
    if (!name || name->format != 8)
        return false;
    const QByteArray instance(static_cast<const char *>(xcb_get_property_value(name.reply)), xcb_get_property_value_length(name.reply));
    return instance.startsWith(QByteArray(KeyboardHold::standInInstance) + '\0');
}

quint32 X11PanelWindowSystem::serverTime()
{
    // Appending nothing to a property still raises PropertyNotify, stamped with the server's time.
    const quint32 property = atom("_PARLUNE_TIME");
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clock, property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
        const bool ours = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<xcb_property_notify_event_t *>(event)->window == m_clock;
        const quint32 time = ours ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
        std::free(event); // errors about windows that went away are dropped here too
        if (ours)
            return time;
    }
    return XCB_CURRENT_TIME; // the connection broke
}

bool X11PanelWindowSystem::hasWindowManager()
{
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr)};
    return reply && reply->format == 32 && xcb_get_property_value_length(reply.reply) >= 4;
}

void X11PanelWindowSystem::sendActiveWindow(quint64 window, quint32 source, quint32 time, quint64 current)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = quint32(window);
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = source;
    message.data.data32[1] = time;
    message.data.data32[2] = quint32(current);
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

void X11PanelWindowSystem::activate(quint64 window, quint64 current)
{
    if (!m_connection || !window)
        return;
    const quint32 time = serverTime();
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &time);
    // From the keyboard hold's window the keys pass on as the user asked, by the key that opened
    // the window: the request stands as the user's own, as the hold's did. As an application's,
    // it is refused (mutter) should a key the user types into the hold reach the desktop before
    // the request does, and the window would stay without the keys until the hold ran out.
    if (hasWindowManager())
        sendActiveWindow(window, isKeyboardHold(frontWindow()) ? kSourcePager : kSourceApplication, time, current);
    else
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, time);
    xcb_flush(m_connection);
}

void X11PanelWindowSystem::giveFocusTo(quint64 window)
{
    if (!m_connection || !window)
        return;
    const quint32 time = serverTime();
    if (hasWindowManager())
        sendActiveWindow(window, kSourcePager, time, 0);
    else
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, time);
    xcb_flush(m_connection);
}

void X11PanelWindowSystem::onFocusArrived(quint64 window, std::function<void()> arrived)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || !window)
        return;
    const bool watching = !m_focusWatch.isEmpty();
    if (arrived)
        m_focusWatch.insert(quint32(window), std::move(arrived));
    else
        m_focusWatch.remove(quint32(window));
    if (!watching && !m_focusWatch.isEmpty())
        application->installNativeEventFilter(this);
    else if (watching && m_focusWatch.isEmpty())
        application->removeNativeEventFilter(this);
}

bool X11PanelWindowSystem::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
        return false;
    const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
    // Only a real change of focus (also while a grab holds the keyboard), not the pointer's
    // stand-in focus nor a grab beginning or ending.
    if (focus->detail == XCB_NOTIFY_DETAIL_POINTER
        || (focus->mode != XCB_NOTIFY_MODE_NORMAL && focus->mode != XCB_NOTIFY_MODE_WHILE_GRABBED))
        return false;
    const auto it = m_focusWatch.constFind(focus->event);
    if (it == m_focusWatch.cend())
        return false;
    // After the toolkit has handled the event.
    QTimer::singleShot(0, &m_focusCalls, [this, window = focus->event] {
        if (const auto watch = m_focusWatch.constFind(window); watch != m_focusWatch.cend() && *watch)
            (*watch)();
    });
    return false;
}
