#include "platform/linux/X11PasteKeystroke.h"

#include <QCoreApplication>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xproto.h>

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
    m_targetsAtom = XInternAtom(m_display, "TARGETS", False);
    m_timestampAtom = XInternAtom(m_display, "TIMESTAMP", False);
    m_multipleAtom = XInternAtom(m_display, "MULTIPLE", False);
    return true;
}

bool X11PasteKeystroke::postPaste()
{
    if (!ensureOpen())
        return false;
    const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(m_display, XK_v);
    if (!control || !v)
        return false;

    // The paste key goes alone: modifiers still held from the gesture (Alt, Shift, Super) would
    // turn it into another shortcut.
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    for (const KeySym sym : {XK_Alt_L, XK_Alt_R, XK_Shift_L, XK_Shift_R, XK_Super_L, XK_Super_R, XK_Meta_L, XK_Meta_R,
                             XK_ISO_Level3_Shift}) {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code && (keys[code / 8] & (1 << (code % 8))))
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    }

    XTestFakeKeyEvent(m_display, control, True, CurrentTime);
    XTestFakeKeyEvent(m_display, v, True, CurrentTime);
    XFlush(m_display);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XTestFakeKeyEvent(m_display, v, False, CurrentTime);
    XTestFakeKeyEvent(m_display, control, False, CurrentTime);
    XFlush(m_display);
    return true;
}

bool X11PasteKeystroke::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_display)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
    if (request->selection != m_clipboardAtom || request->target == m_targetsAtom || request->target == m_timestampAtom
        || request->target == m_multipleAtom)
        return false;
    // Seen before Qt answers; the receivers act on the next turn of the loop, after the answer.
    QMetaObject::invokeMethod(this, &PasteKeystroke::clipboardFetched, Qt::QueuedConnection);
    return false;
}
