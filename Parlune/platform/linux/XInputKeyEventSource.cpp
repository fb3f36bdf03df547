#include "platform/linux/XInputKeyEventSource.h"

#include "platform/Log.h"
#include "platform/SentKeys.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <cstring>

PARLUNE_LOGGING_CATEGORY(lcKeySource, "XInputKeyEventSource")

namespace {
// Xlib's default reaction to a lost connection is to end the process; a lost key source must
// only stop delivering until it is opened again.
int ignoreIOError(Display *)
{
    return 0;
}
} // namespace

XInputKeyEventSource::XInputKeyEventSource(QObject *parent, int announcedMinor)
    : KeyEventSource(parent)
    , m_announcedMinor(announcedMinor)
{
    qRegisterMetaType<KeyEvent>();
    open();
}

XInputKeyEventSource::~XInputKeyEventSource()
{
    close();
}

QString XInputKeyEventSource::fnKeysymName()
{
    const QString name = qEnvironmentVariable("PARLUNE_FN_KEYSYM");
    return name.isEmpty() ? QStringLiteral("Menu") : name;
}

bool XInputKeyEventSource::isConnected() const
{
    return m_display && !m_lost;
}

bool XInputKeyEventSource::reconnect()
{
    if (isConnected())
        return true;
    close();
    return open();
}

bool XInputKeyEventSource::open()
{
    XSetIOErrorHandler(ignoreIOError);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        Log::warning(lcKeySource(), QStringLiteral("Brenvoll XInputKeyEventSource: cannot open the X display"));
        return false;
    }
    int event = 0, error = 0;
    int major = 2, minor = m_announcedMinor;
    if (!XQueryExtension(display, "XInputExtension", &m_xiOpcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success) {
        Log::warning(lcKeySource(), QStringLiteral("Brenvoll XInputKeyEventSource: the X server has no XInput2"));
        XCloseDisplay(display);
        return false;
    }
    if (major == 2 && minor < 1 && m_announcedMinor >= 1)
        Log::warning(lcKeySource(), QStringLiteral("Brenvoll XInputKeyEventSource: the X server offers XInput 2.%1 only; "
                                                   "keys released during another application's grab are noticed late")
                                        .arg(minor));
    XSetIOErrorExitHandler(display, &XInputKeyEventSource::onIOErrorExit, this);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // The end of a keyboard grab shows as a focus change on the root window; the window in front,
    // as a property of it.
    XSelectInput(display, DefaultRootWindow(display), FocusChangeMask | (m_onXwayland ? PropertyChangeMask : NoEventMask));
    m_netActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // A layout switch (setxkbmap, the desktop's layout applet) changes which keycode is which key.
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    m_xkbEventBase = -1;
    if (XkbQueryExtension(display, &xkbOpcode, &m_xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        const unsigned long changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
    } else {
        m_xkbEventBase = -1;
    }
    XSync(display, False);

    m_display = display;
    m_lost = false;
    readActiveWindow();
    loadKeymap();
    seedFromKeyboardState();

    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XInputKeyEventSource::readEvents);
    // Events Xlib already read while setting up would not wake the notifier.
    QTimer::singleShot(0, this, &XInputKeyEventSource::readEvents);
    return true;
}

void XInputKeyEventSource::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_display)
        XCloseDisplay(m_display);
    m_display = nullptr;
    m_down.clear();
    m_buttonsDown.clear();
    m_capsLocked = false;
    m_unheardWindow = false;
    m_flags = 0;
}

void XInputKeyEventSource::setOnXwayland(bool onXwayland)
{
    if (m_onXwayland == onXwayland)
        return;
    m_onXwayland = onXwayland;
    if (m_display) {
        close();
        open();
    }
}

bool XInputKeyEventSource::readActiveWindow()
{
    if (!m_onXwayland)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window active = None;
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), m_netActiveWindow, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data)
            == Success
        && data && format == 32 && count == 1)
        active = Window(*reinterpret_cast<const unsigned long *>(data));
    if (data)
        XFree(data);
    const bool unheard = active == None;
    if (unheard == m_unheardWindow)
        return false;
    m_unheardWindow = unheard;
    recomputeFlags();
    return true;
}

void XInputKeyEventSource::onIOErrorExit(Display *, void *source)
{
    static_cast<XInputKeyEventSource *>(source)->m_lost = true;
}

void XInputKeyEventSource::loadKeymap()
{
    m_modifiers.clear();
    m_capsLockKeys.clear();
    const KeySym fnSym = XStringToKeysym(fnKeysymName().toLatin1().constData());
    if (fnSym == NoSymbol)
        Log::warning(lcKeySource(), QStringLiteral("Brenvoll XInputKeyEventSource: unknown keysym %1 for the fn key").arg(fnKeysymName()));

    using namespace KeyCodes;
    const QHash<KeySym, Modifier> byKeysym = {
        {XK_Shift_L, {leftShift, leftShiftBit | shiftFlag}},
        {XK_Shift_R, {rightShift, rightShiftBit | shiftFlag}},
        {XK_Control_L, {leftControl, leftControlBit | controlFlag}},
        {XK_Control_R, {rightControl, rightControlBit | controlFlag}},
        {XK_Alt_L, {leftOption, leftOptionBit | optionFlag}},
        {XK_Alt_R, {rightOption, rightOptionBit | optionFlag}},
        {XK_ISO_Level3_Shift, {rightOption, rightOptionBit | optionFlag}},
        {XK_Super_L, {leftCommand, leftCommandBit | commandFlag}},
        {XK_Super_R, {rightCommand, rightCommandBit | commandFlag}},
    };
    // Read from the server each time, not from Xlib's cache, which a layout switch leaves stale.
    XkbDescPtr keyboard = XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!keyboard)
        return;
    const bool named = XkbGetNames(m_display, XkbKeyNamesMask, keyboard) == Success && keyboard->names && keyboard->names->keys;
    std::optional<int> rightAlt;
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
        if (named && std::strncmp(keyboard->names->keys[code].name, "RALT", XkbKeyNameLength) == 0)
            rightAlt = code;
        if (XkbKeyNumSyms(keyboard, code) == 0)
            continue;
        const KeySym sym = XkbKeySymEntry(keyboard, code, 0, 0);
        if (sym == NoSymbol)
            continue;
        if (sym == fnSym)
            m_modifiers.insert(code, Modifier{KeyCodes::fn, fnFlag});
        else if (sym == XK_Caps_Lock)
            m_capsLockKeys.insert(code);
        else if (auto it = byKeysym.find(sym); it != byKeysym.end())
            m_modifiers.insert(code, *it);
    }
    XkbFreeKeyboard(keyboard, 0, True);
    // The Right Alt key is the right Option key whatever the layout puts on it: Alt_R (US),
    // ISO_Level3_Shift (AltGr), Multi_key (compose) or anything else.
    if (rightAlt && !m_capsLockKeys.contains(*rightAlt) && m_modifiers.value(*rightAlt).key != KeyCodes::fn)
        m_modifiers.insert(*rightAlt, Modifier{rightOption, rightOptionBit | optionFlag});
}

void XInputKeyEventSource::seedFromKeyboardState()
{
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    m_down.clear();
    for (auto it = m_modifiers.cbegin(); it != m_modifiers.cend(); ++it) {
        const int code = it.key();
        if (keys[code / 8] & (1 << (code % 8)))
            m_down.insert(code);
    }
    XkbStateRec state{};
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) == Success)
        m_capsLocked = (state.locked_mods & LockMask) != 0;
    recomputeFlags();
}

void XInputKeyEventSource::recomputeFlags()
{
    quint64 flags = m_capsLocked ? KeyCodes::capsLockFlag : 0;
    for (int code : std::as_const(m_down))
        flags |= m_modifiers.value(code).bits;
    if (!m_buttonsDown.isEmpty())
        flags |= KeyCodes::pointerButtonHeldFlag;
    if (m_unheardWindow)
        flags |= KeyCodes::unheardWindowFlag;
    m_flags = flags;
}

void XInputKeyEventSource::readEvents()
{
    if (!isConnected())
        return;
    while (!m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (m_xkbEventBase >= 0 && event.type == m_xkbEventBase) {
            const int kind = reinterpret_cast<const XkbAnyEvent *>(&event)->xkb_type;
            if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify)
                loadKeymap();
            continue;
        }
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            loadKeymap();
            continue;
        }
        if ((event.type == FocusIn || event.type == FocusOut) && event.xfocus.mode == NotifyUngrab) {
            resynchronise();
            continue;
        }
        if (event.type == PropertyNotify) {
            if (event.xproperty.atom == m_netActiveWindow && readActiveWindow())
                Q_EMIT keyEvent(KeyEvent{KeyEvent::Kind::WindowActivated, 0, m_flags, advanceClock(event.xproperty.time)});
            continue;
        }
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || !XGetEventData(m_display, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            handleRaw(cookie->evtype == XI_RawKeyPress, raw->detail, (raw->flags & XIKeyRepeat) != 0, raw->time);
        } else if (cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease) {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            handleRawButton(cookie->evtype == XI_RawButtonPress, raw->detail, raw->time);
        }
        XFreeEventData(m_display, cookie);
    }
    if (m_lost) {
        Log::warning(lcKeySource(), QStringLiteral("Brenvoll XInputKeyEventSource: connection to the X server lost"));
        delete m_notifier;
        m_notifier = nullptr;
        Q_EMIT disconnected();
    }
}

void XInputKeyEventSource::resynchronise()
{
    if (!isConnected())
        return;
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    const qint64 now = m_timeMs + (m_sinceLastEvent.isValid() ? m_sinceLastEvent.elapsed() : 0);
    for (auto it = m_modifiers.cbegin(); it != m_modifiers.cend(); ++it) {
        const int code = it.key();
        const bool down = keys[code / 8] & (1 << (code % 8));
        // Our own paste keys go down and up as they were sent, whatever the keyboard says now.
        if (down != m_down.contains(code) && !SentKeys::shared().isOurs(code)) {
            Log::line(lcKeySource(), QStringLiteral("Brenvoll XInputKeyEventSource: missed a %1 of key %2, resynchronised")
                                         .arg(down ? QStringLiteral("press") : QStringLiteral("release"))
                                         .arg(code));
            setModifierDown(code, down, now);
        }
    }
}

void XInputKeyEventSource::setModifierDown(int keycode, bool down, qint64 timeMs)
{
    if (down)
        m_down.insert(keycode);
    else
        m_down.remove(keycode);
    recomputeFlags();
    Q_EMIT keyEvent(KeyEvent{KeyEvent::Kind::FlagsChanged, m_modifiers.value(keycode).key, m_flags, timeMs});
}

qint64 XInputKeyEventSource::advanceClock(unsigned long serverTime)
{
    if (m_lastServerTime)
        m_timeMs += quint32(serverTime - *m_lastServerTime);
    m_lastServerTime = serverTime;
    m_sinceLastEvent.start();
    return m_timeMs;
}

void XInputKeyEventSource::handleRawButton(bool press, int button, unsigned long serverTime)
{
    const qint64 now = advanceClock(serverTime);
    // Buttons 4 to 7 are the wheel's steps, both axes: a press and its release at once.
    const bool wheel = button >= 4 && button <= 7;
    if (!press) {
        if (!wheel && m_buttonsDown.remove(button))
            recomputeFlags();
        return;
    }
    if (!wheel) {
        m_buttonsDown.insert(button);
        recomputeFlags();
    }
    Q_EMIT keyEvent(KeyEvent{KeyEvent::Kind::PointerButton, quint32(button), m_flags, now});
}

void XInputKeyEventSource::handleRaw(bool press, int keycode, bool repeat, unsigned long serverTime)
{
    const qint64 now = advanceClock(serverTime);
    // Our own paste keys are nobody's gesture; held as they were, the user's keys stay as they are.
    if (!repeat && SentKeys::shared().takeSent(keycode, press))
        return;
    if (m_capsLockKeys.contains(keycode)) {
        // Caps Lock changes the flags when it locks or unlocks, which is on its press.
        if (!press || repeat)
            return;
        m_capsLocked = !m_capsLocked;
        recomputeFlags();
        Q_EMIT keyEvent(KeyEvent{KeyEvent::Kind::FlagsChanged, KeyCodes::capsLock, m_flags, now});
        return;
    }
    if (auto it = m_modifiers.constFind(keycode); it != m_modifiers.cend()) {
        // Modifiers report changes of state only: no repeats, no second press of a key held.
        if (press == m_down.contains(keycode))
            return;
        setModifierDown(keycode, press, now);
        return;
    }
    Q_EMIT keyEvent(KeyEvent{press ? KeyEvent::Kind::KeyDown : KeyEvent::Kind::KeyUp,
                             KeyCodes::otherKeyBase + quint32(keycode), m_flags, now});
}
