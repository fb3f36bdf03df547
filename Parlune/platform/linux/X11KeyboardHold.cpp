#include "platform/linux/X11KeyboardHold.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace {
// The keys whose meaning is not their text; every other press is replayed by its text alone.
int qtKeyFor(KeySym keysym)
{
    switch (keysym) {
    case XK_Return: return Qt::Key_Return;
    case XK_KP_Enter: return Qt::Key_Enter;
    case XK_BackSpace: return Qt::Key_Backspace;
    case XK_Delete: return Qt::Key_Delete;
    case XK_Tab: return Qt::Key_Tab;
    case XK_Escape: return Qt::Key_Escape;
    case XK_Left: return Qt::Key_Left;
    case XK_Right: return Qt::Key_Right;
    case XK_Home: return Qt::Key_Home;
    case XK_End: return Qt::Key_End;
    default: return 0;
    }
}

Qt::KeyboardModifiers modifiersFor(unsigned int state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & ShiftMask)
        modifiers |= Qt::ShiftModifier;
    if (state & ControlMask)
        modifiers |= Qt::ControlModifier;
    if (state & Mod1Mask)
        modifiers |= Qt::AltModifier;
    if (state & Mod4Mask)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}
} // namespace

X11KeyboardHold::X11KeyboardHold(QObject *parent)
    : KeyboardHold(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(longestMs);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        if (!m_holding)
            return;
        ungrab();
        Q_EMIT expired();
    });
    // The hot key that starts a hold is still grabbed by its own connection until it is
    // released: the hold takes over right after.
    m_retry.setInterval(5);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (tryGrab())
            m_retry.stop();
    });
}

X11KeyboardHold::~X11KeyboardHold()
{
    if (m_display) {
        ungrab();
        delete m_notifier;
        XCloseDisplay(m_display);
    }
}

bool X11KeyboardHold::ensureOpen()
{
    if (m_display)
        return true;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11KeyboardHold::readEvents);
    return true;
}

bool X11KeyboardHold::begin()
{
    if (m_holding)
        return true;
    if (!ensureOpen())
        return false;
    m_presses.clear();
    if (!tryGrab()) {
        if (m_lastStatus != AlreadyGrabbed)
            return false;
        m_retry.start();
    }
    m_holding = true;
    m_limit.start();
    return true;
}

bool X11KeyboardHold::tryGrab()
{
    m_lastStatus = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    m_grabbed = m_lastStatus == GrabSuccess;
    return m_grabbed;
}

QList<KeyboardHold::Press> X11KeyboardHold::end()
{
    if (m_holding)
        ungrab();
    // Presses the server sent before the grab ended are still on the connection.
    if (m_display) {
        XSync(m_display, False);
        readEvents();
    }
    return std::exchange(m_presses, {});
}

void X11KeyboardHold::ungrab()
{
    m_limit.stop();
    m_retry.stop();
    m_holding = false;
    if (!std::exchange(m_grabbed, false))
        return;
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
}

void X11KeyboardHold::readEvents()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != KeyPress)
            continue;
        // The keysym as the layout, Shift and the lock keys make it; its text from the keysym, so
        // that any character comes through, not only Latin-1.
        char latin1[8];
        KeySym keysym = NoSymbol;
        XLookupString(&event.xkey, latin1, sizeof latin1, &keysym, nullptr);
        Press press{qtKeyFor(keysym), modifiersFor(event.xkey.state), {}};
        char utf8[8];
        // Control and Alt chords are shortcuts, not text.
        if (!press.key && !(press.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            && xkb_keysym_to_utf8(xkb_keysym_t(keysym), utf8, sizeof utf8) > 1 && static_cast<unsigned char>(utf8[0]) >= 0x20
            && utf8[0] != 0x7f)
            press.text = QString::fromUtf8(utf8);
        if (press.key || !press.text.isEmpty())
            m_presses.append(press);
    }
}
