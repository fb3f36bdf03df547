#include "platform/linux/X11HotkeyGrabber.h"

#include "platform/KeyEvent.h"
#include "platform/linux/XInputKeyEventSource.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
int g_grabError = 0;

int recordError(Display *, XErrorEvent *event)
{
    g_grabError = event->error_code;
    return 0;
}

KeySym keysymFor(quint32 keyCode)
{
    switch (keyCode) {
    case KeyCodes::space: return XK_space;
    case 36: return XK_Return;
    case 48: return XK_Tab;
    case 53: return XK_Escape;
    case KeyCodes::fn: return XStringToKeysym(XInputKeyEventSource::fnKeysymName().toLatin1().constData());
    default: return NoSymbol;
    }
}

unsigned int maskFor(quint32 modifiers)
{
    unsigned int mask = 0;
    if (modifiers & 0x100)
        mask |= Mod4Mask; // Command is Super
    if (modifiers & 0x200)
        mask |= ShiftMask;
    if (modifiers & 0x800)
        mask |= Mod1Mask; // Option is Alt
    if (modifiers & 0x1000)
        mask |= ControlMask;
    return mask;
}

constexpr unsigned int kModifierMask = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
} // namespace

X11HotkeyGrabber::X11HotkeyGrabber(QObject *parent)
    : HotkeyGrabber(parent)
{
}

X11HotkeyGrabber::~X11HotkeyGrabber()
{
    if (m_display) {
        for (const Grab &grab : std::as_const(m_grabs))
            ungrabAll(grab);
        delete m_notifier;
        XCloseDisplay(m_display);
    }
}

bool X11HotkeyGrabber::ensureOpen()
{
    if (m_display)
        return true;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    // Held keys repeat as presses only, so a press can be told from a repeat.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    // Caps Lock is a modifier of its own; Num Lock and Scroll Lock sit on whichever modifier the
    // keymap gives them. A grab holds whatever lock is on.
    m_lockMask = LockMask;
    XModifierKeymap *map = XGetModifierMapping(m_display);
    for (const KeySym lock : {XK_Num_Lock, XK_Scroll_Lock}) {
        const KeyCode code = XKeysymToKeycode(m_display, lock);
        for (int mod = 0; map && code && mod < 8; ++mod) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[mod * map->max_keypermod + i] == code)
                    m_lockMask |= 1u << mod;
            }
        }
    }
    if (map)
        XFreeModifiermap(map);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11HotkeyGrabber::readEvents);
    return true;
}

X11HotkeyGrabber::Grab X11HotkeyGrabber::newGrab(quint32 keyCode, std::initializer_list<unsigned int> masks)
{
    if (!ensureOpen())
        throw Error{-1, QStringLiteral("cannot open the X display")};
    const KeySym sym = keysymFor(keyCode);
    const int keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
    if (!keycode)
        throw Error{-2, QStringLiteral("no key for key code %1").arg(keyCode)};
    Grab grab;
    grab.keycode = keycode;
    // Every combination of the lock bits, the empty one first.
    for (const unsigned int mask : masks) {
        for (unsigned int locks = m_lockMask;; locks = (locks - 1) & m_lockMask) {
            const unsigned int combined = mask | (m_lockMask & ~locks);
            if (!grab.masks.contains(combined))
                grab.masks.append(combined);
            if (locks == 0)
                break;
        }
    }
    return grab;
}

int X11HotkeyGrabber::grab(quint32 keyCode, quint32 modifiers)
{
    return grabMasks(newGrab(keyCode, {maskFor(modifiers)}));
}

int X11HotkeyGrabber::takeKey(quint32 keyCode)
{
    Grab grab = newGrab(keyCode, {0u, unsigned(ShiftMask)});
    grab.reported = false;
    return grabMasks(std::move(grab));
}

int X11HotkeyGrabber::grabMasks(Grab grab)
{
    g_grabError = 0;
    XSync(m_display, False);
    XErrorHandler previous = XSetErrorHandler(recordError);
    const Window root = DefaultRootWindow(m_display);
    for (const unsigned int mask : std::as_const(grab.masks))
        XGrabKey(m_display, grab.keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (g_grabError) {
        const int status = g_grabError;
        ungrabAll(grab);
        XSync(m_display, False);
        throw Error{status, QStringLiteral("the combination is held by another program")};
    }
    const int id = m_nextId++;
    m_grabs.insert(id, grab);
    // Events Xlib read while syncing would not wake the notifier.
    QTimer::singleShot(0, this, &X11HotkeyGrabber::readEvents);
    return id;
}

void X11HotkeyGrabber::ungrabAll(const Grab &grab)
{
    const Window root = DefaultRootWindow(m_display);
    for (const unsigned int mask : grab.masks)
        XUngrabKey(m_display, grab.keycode, mask, root);
}

void X11HotkeyGrabber::release(int id)
{
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    ungrabAll(*it);
    XFlush(m_display);
    m_grabs.erase(it);
}

void X11HotkeyGrabber::readEvents()
{
    QList<int> fired;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        const unsigned int state = event.xkey.state & kModifierMask & ~m_lockMask;
        for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
            if (int(event.xkey.keycode) != it->keycode)
                continue;
            if (event.type == KeyRelease) {
                it->down = false;
            } else if (it->reported && state == it->masks.constFirst() && !it->down) {
                it->down = true;
                fired.append(it.key());
            }
        }
    }
    for (int id : fired)
        Q_EMIT activated(id);
}
