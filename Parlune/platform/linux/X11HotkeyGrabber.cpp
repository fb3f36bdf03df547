#include "platform/linux/X11HotkeyGrabber.h"

#include "platform/KeyEvent.h"
#include "platform/Log.h"
#include "platform/linux/X11HeldPress.h"
#include "platform/linux/XInputKeyEventSource.h"

#include <QMetaObject>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

PARLUNE_LOGGING_CATEGORY(lcHotkeyGrabber, "X11HotkeyGrabber")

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
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    if (m_display) {
        if (!m_lost) {
            if (m_holding)
                XUngrabKeyboard(m_display, CurrentTime);
            for (const Grab &grab : std::as_const(m_grabs))
                ungrabAll(grab);
        }
        XCloseDisplay(m_display);
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool X11HotkeyGrabber::ensureOpen()
{
    if (m_display)
        return !m_lost;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    // A lost display stops the thread, not the process.
    XSetIOErrorExitHandler(
        m_display, [](Display *, void *self) { static_cast<X11HotkeyGrabber *>(self)->m_lost = true; }, this);
    // Held keys repeat as presses only, so a press can be told from a repeat.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    // A hot key released after a hold gave the keyboard back goes to the focused window, not to
    // its grab: the raw release, which reaches the root whatever holds the keyboard, tells that
    // the key is up, or its next press would be taken for a repeat.
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)
        && XIQueryVersion(m_display, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    } else {
        m_xiOpcode = -1;
    }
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
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
    return true;
}

void X11HotkeyGrabber::wake()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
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
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        g_grabError = 0;
        XSync(m_display, False);
        XErrorHandler previous = XSetErrorHandler(recordError);
        const Window root = DefaultRootWindow(m_display);
        // A reported combination freezes the keyboard on its press until the thread has decided
        // whether a hold takes what follows; a key taken whole needs no answer.
        const int keyboardMode = grab.reported ? GrabModeSync : GrabModeAsync;
        for (const unsigned int mask : std::as_const(grab.masks))
            XGrabKey(m_display, grab.keycode, mask, root, False, GrabModeAsync, keyboardMode);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        if (g_grabError) {
            const int status = g_grabError;
            ungrabAll(grab);
            XSync(m_display, False);
            wake();
            throw Error{status, QStringLiteral("the combination is held by another program")};
        }
        id = m_nextId++;
        m_grabs.insert(id, grab);
    }
    // Events Xlib read while syncing would not wake the thread.
    wake();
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
    std::lock_guard lock(m_mutex);
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end() || m_lost)
        return;
    ungrabAll(*it);
    XFlush(m_display);
    m_grabs.erase(it);
}

void X11HotkeyGrabber::setHoldOnPress(bool hold)
{
    std::lock_guard lock(m_mutex);
    m_holdOnPress = hold;
}

bool X11HotkeyGrabber::isHolding() const
{
    std::lock_guard lock(m_mutex);
    return m_holding;
}

bool X11HotkeyGrabber::beginHold()
{
    if (!ensureOpen())
        return false;
    std::lock_guard lock(m_mutex);
    if (m_holding)
        return true;
    const bool held = startHoldLocked();
    wake();
    return held;
}

QList<KeyboardHold::Press> X11HotkeyGrabber::endHold()
{
    std::lock_guard lock(m_mutex);
    if (m_holding && !m_lost) {
        if (Clock::now() >= m_holdEnds) {
            expireLocked();
        } else {
            XUngrabKeyboard(m_display, CurrentTime);
            // Presses the server sent before the hold ended are still on the connection.
            XSync(m_display, False);
            readPendingLocked(true);
            stopHoldLocked();
        }
    }
    QList<KeyboardHold::Press> presses;
    for (const HeldPress &press : std::as_const(m_held)) {
        const KeyboardHold::Press typed = translateLocked(press);
        if (typed.key || !typed.text.isEmpty())
            presses.append(typed);
    }
    m_held.clear();
    m_holding = false;
    wake();
    return presses;
}

bool X11HotkeyGrabber::startHoldLocked()
{
    if (m_lost)
        return false;
    // Taken by the client whose grab the key's press activated, this turns that grab into a hold
    // of the whole keyboard and thaws it: what was typed meanwhile comes here.
    const int status = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status != GrabSuccess)
        return false;
    m_holding = true;
    m_held.clear();
    m_holdEnds = Clock::now() + std::chrono::milliseconds(m_holdLongestMs.load());
    return true;
}

void X11HotkeyGrabber::stopHoldLocked()
{
    m_holding = false;
}

void X11HotkeyGrabber::expireLocked()
{
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
    m_holding = false;
    QMetaObject::invokeMethod(this, &X11HotkeyGrabber::holdExpired, Qt::QueuedConnection);
}

void X11HotkeyGrabber::run()
{
    const int xfd = ConnectionNumber(m_display);
    while (!m_stop && !m_lost) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_holding) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_holdEnds - Clock::now()).count();
                timeoutMs = int(std::max<qint64>(0, left));
            }
        }
        pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        ::poll(fds, 2, timeoutMs);
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
        }
        std::lock_guard lock(m_mutex);
        if (m_stop || m_lost)
            break;
        readPendingLocked(false);
        // Read first: what came before the end still belongs to the hold.
        if (m_holding && !m_lost && Clock::now() >= m_holdEnds)
            expireLocked();
    }
    if (m_lost)
        Log::warning(lcHotkeyGrabber(), QStringLiteral("Brenvoll X11HotkeyGrabber: connection to the X server lost"));
}

void X11HotkeyGrabber::readPendingLocked(bool queuedOnly)
{
    while (!m_lost && (queuedOnly ? XEventsQueued(m_display, QueuedAlready) : XPending(m_display)) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type == GenericEvent && cookie->extension == m_xiOpcode) {
            if (XGetEventData(m_display, cookie)) {
                if (cookie->evtype == XI_RawKeyRelease)
                    keyUpLocked(int(static_cast<const XIRawEvent *>(cookie->data)->detail));
                XFreeEventData(m_display, cookie);
            }
            continue;
        }
        handleLocked(event);
    }
}

void X11HotkeyGrabber::handleLocked(const XEvent &event)
{
    if (event.type == KeyRelease)
        keyUpLocked(int(event.xkey.keycode));
    if (event.type != KeyPress && event.type != KeyRelease)
        return;
    const unsigned int state = event.xkey.state & kModifierMask & ~m_lockMask;
    bool ours = false; // a hot key or a key taken whole, not the user's typing
    bool frozen = false;
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (int(event.xkey.keycode) != it->keycode)
            continue;
        if (event.type == KeyRelease)
            continue;
        frozen = frozen || it->reported;
        ours = ours || !it->reported || it->masks.contains(event.xkey.state & kModifierMask);
        if (it->reported && state == it->masks.constFirst() && !it->down) {
            it->down = true;
            if (m_holdOnPress && !m_holding)
                startHoldLocked();
            const int id = it.key();
            QMetaObject::invokeMethod(this, [this, id] { Q_EMIT activated(id); }, Qt::QueuedConnection);
        }
    }
    // A key read after the hold's end was typed after it, for another window: the whole process
    // was stopped, so the keyboard could not be given back on time. It is not the pill's.
    if (event.type == KeyPress && m_holding && !ours && Clock::now() < m_holdEnds)
        m_held.append(HeldPress{event.xkey.keycode, event.xkey.state});
    // Answered at once, whatever was decided: the keyboard stays frozen until then.
    if (frozen) {
        XAllowEvents(m_display, AsyncKeyboard, CurrentTime);
        XFlush(m_display);
    }
}

void X11HotkeyGrabber::keyUpLocked(int keycode)
{
    for (Grab &grab : m_grabs) {
        if (grab.keycode == keycode)
            grab.down = false;
    }
}

KeyboardHold::Press X11HotkeyGrabber::translateLocked(const HeldPress &held) const
{
    return x11HeldPress(m_display, held.keycode, held.state);
}
