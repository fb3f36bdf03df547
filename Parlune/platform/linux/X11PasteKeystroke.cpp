#include "platform/linux/X11PasteKeystroke.h"


#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

// Xlib's macros (Status, None) after every Qt header.
#include "platform/linux/X11LongProperty.h"

#include <cstdlib>
#include <thread>

X11PasteKeystroke::X11PasteKeystroke(QObject *parent)
    : PasteKeystroke(parent)
{
    ensureOpen();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

X11PasteKeystroke::~X11PasteKeystroke()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11PasteKeystroke::ensureOpen()
{
    if (m_display)
        return true;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    m_clipboardAtom = XInternAtom(m_display, "CLIPBOARD", False);
    m_primaryAtom = XA_PRIMARY;
    m_targetsAtom = XInternAtom(m_display, "TARGETS", False);
    m_timestampAtom = XInternAtom(m_display, "TIMESTAMP", False);
    m_multipleAtom = XInternAtom(m_display, "MULTIPLE", False);
    return true;
}

bool X11PasteKeystroke::hasActiveWindow()
{
    if (!ensureOpen())
        return false;
    const std::vector<unsigned long> active = x11LongProperty(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return !active.empty() && active.front() != None;
}

bool X11PasteKeystroke::postPaste(Keys keys)
{
    if (!ensureOpen())
        return false;
    const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    const KeyCode v = XKeysymToKeycode(m_display, XK_v);
    const KeyCode insert = XKeysymToKeycode(m_display, XK_Insert);
    const KeyCode space = XKeysymToKeycode(m_display, XK_space);
    QList<KeyCode> chord;
    switch (keys.chord) {
    case Chord::ControlV:
        chord = {control, v};
        break;
    case Chord::ControlShiftV:
        chord = {control, shift, v};
        break;
    case Chord::ShiftInsert:
        chord = {shift, insert};
        break;
    }
    if (chord.contains(KeyCode(0)) || (keys.spaceFirst && !space))
        return false;

    // The paste key goes alone: modifiers still held from the gesture (Alt, Shift, Super) would
    // turn it into another shortcut.
    char held[32] = {};
    XQueryKeymap(m_display, held);
    for (const KeySym sym : {XK_Alt_L, XK_Alt_R, XK_Shift_L, XK_Shift_R, XK_Super_L, XK_Super_R, XK_Meta_L, XK_Meta_R,
                             XK_ISO_Level3_Shift}) {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code && (held[code / 8] & (1 << (code % 8))))
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    }

    if (keys.spaceFirst) {
        XTestFakeKeyEvent(m_display, space, True, CurrentTime);
        XTestFakeKeyEvent(m_display, space, False, CurrentTime);
    }
    for (const KeyCode code : chord)
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XFlush(m_display);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto code = chord.rbegin(); code != chord.rend(); ++code)
        XTestFakeKeyEvent(m_display, *code, False, CurrentTime);
    XFlush(m_display);
    return true;
}

bool X11PasteKeystroke::ownsClipboard(bool primaryToo) const
{
    // Asked on Qt's own connection: Qt believes it still owns a selection another client took
    // with a later time, so the server is the one to ask. Our windows carry our resource base.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !m_display)
        return true; // nothing to ask: the paste goes ahead as it always did
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const auto ours = [&](xcb_atom_t selection) {
        xcb_get_selection_owner_reply_t *reply
            = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        free(reply);
        return owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
    };
    return ours(xcb_atom_t(m_clipboardAtom)) && (!primaryToo || ours(xcb_atom_t(m_primaryAtom)));
}

void X11PasteKeystroke::catchUpWithDisplayTime()
{
    if (!ensureOpen())
        return;
    // Qt claims selections with the time of the last event it saw, which may be older than
    // another program's claim. A property change on the root window, which Qt watches, brings it
    // an event stamped now.
    const Atom clock = XInternAtom(m_display, "_PARLUNE_DISPLAY_TIME", False);
    XChangeProperty(m_display, DefaultRootWindow(m_display), clock, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
    XDeleteProperty(m_display, DefaultRootWindow(m_display), clock);
    XFlush(m_display);
}

bool X11PasteKeystroke::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_display)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
    if ((request->selection != m_clipboardAtom && request->selection != m_primaryAtom) || request->target == m_targetsAtom || request->target == m_timestampAtom
        || request->target == m_multipleAtom)
        return false;
    // Seen before Qt answers; the receivers act on the next turn of the loop, after the answer.
    QMetaObject::invokeMethod(this, &PasteKeystroke::clipboardFetched, Qt::QueuedConnection);
    return false;
}
