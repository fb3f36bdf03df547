#include "platform/wayland/ActivatedWindowKeyboardHold.h"

#include "platform/KeyGesture.h"
#include "platform/Log.h"
#include "platform/linux/GnomeKeyBindings.h"
#include "platform/linux/X11HeldPress.h"
#include "platform/linux/X11LongProperty.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <optional>
#include <utility>

PARLUNE_LOGGING_CATEGORY(lcActivatedWindowKeyboardHold, "ActivatedWindowKeyboardHold")

namespace {
const QString kShortcutService = QStringLiteral("org.kde.kglobalaccel");
const QString kComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
constexpr long kSourcePager = 2;
} // namespace

// The desktop's word of the pill's key, heard on the listening thread: KWin's announcement of its
// shortcut, or the portal's activation of it.
class PillKeyAnnouncements : public QObject
{
    Q_OBJECT

public:
    explicit PillKeyAnnouncements(ActivatedWindowKeyboardHold *hold)
        : m_hold(hold)
    {
    }

public Q_SLOTS:
    void shortcutPressed(const QString &componentUnique, const QString &shortcutUnique, qlonglong)
    {
        if (ActivatedWindowKeyboardHold::isPillKey(componentUnique, shortcutUnique))
            m_hold->takeKeys();
        else if (shortcutUnique == toString(KeyGesture::Pill))
            Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: KWin ran the shortcut \"%1\" of %2, not Parlune's")
                                                           .arg(shortcutUnique, componentUnique));
    }

    void portalActivated(const QDBusMessage &message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() >= 2
            && ActivatedWindowKeyboardHold::isPortalPillKey(arguments.at(0).value<QDBusObjectPath>().path(),
                                                            arguments.at(1).toString(), QDBusConnection::sessionBus().baseService()))
            m_hold->takeKeys();
    }

private:
    ActivatedWindowKeyboardHold *m_hold;
};

bool ActivatedWindowKeyboardHold::isPillKey(const QString &componentUnique, const QString &shortcutUnique)
{
    // The portal files Parlune's shortcuts under its application id (with the session's token);
    // the shortcut's name is the gesture's.
    return shortcutUnique == toString(KeyGesture::Pill) && componentUnique.contains(QLatin1String("parlune"), Qt::CaseInsensitive);
}

bool ActivatedWindowKeyboardHold::isPortalPillKey(const QString &session, const QString &shortcutId, const QString &uniqueName)
{
    // The portal files a session under its owner's bus name, without the colon and with the dots
    // as underscores.
    QString owner = uniqueName;
    owner.remove(u':').replace(u'.', u'_');
    return shortcutId == toString(KeyGesture::Pill) && !owner.isEmpty()
        && session.startsWith(kPortalPath + QStringLiteral("/session/") + owner + u'/');
}

ActivatedWindowKeyboardHold *ActivatedWindowKeyboardHold::create(QObject *parent, const QString &portalService)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    std::optional<Desktop> desktop;
    // KWin's own shortcut service (KWin 5.27 and 6 run it inside KWin).
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin")).value()
        && bus.interface()->isServiceRegistered(kShortcutService).value())
        desktop = Desktop::KWin;
    else if (GnomeKeyBindings::isGnome(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
             && bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell")).value())
        desktop = Desktop::Mutter;
    if (!desktop)
        return nullptr;
    auto *hold = new ActivatedWindowKeyboardHold(*desktop, portalService, parent);
    if (!hold->listen()) {
        Log::warning(lcActivatedWindowKeyboardHold(),
                     QStringLiteral("Brenvoll KeyboardHold: the desktop's shortcuts cannot be heard; what is typed right after the "
                                    "pill's key goes to the window in front until the pill shows"));
        delete hold;
        return nullptr;
    }
    hold->m_thread.start([hold] { hold->run(); });
    return hold;
}

ActivatedWindowKeyboardHold::ActivatedWindowKeyboardHold(Desktop desktop, const QString &portalService, QObject *parent)
    : KeyboardHold(parent)
    , m_desktop(desktop)
    , m_busName(QStringLiteral("parlune-kwin-keyboard-hold"))
    , m_portalService(portalService)
{
}

bool ActivatedWindowKeyboardHold::listen()
{
    m_listener.setObjectName(QStringLiteral("ActivatedWindowKeyboardHold"));
    m_announcements = new PillKeyAnnouncements(this);
    m_announcements->moveToThread(&m_listener);
    QObject::connect(&m_listener, &QThread::finished, m_announcements, &QObject::deleteLater);
    m_listener.start();
    // The portal tells only the connection that bound the key; the listening thread hears it there
    // without waiting for the GUI thread. On KWin it comes two trips after KWin's announcement,
    // for when that was not heard.
    m_hearsPortal = QDBusConnection::sessionBus().connect(m_portalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                                                          m_announcements, SLOT(portalActivated(QDBusMessage)));
    if (m_desktop == Desktop::KWin) {
        // A connection of its own: its signals reach the listening thread without the GUI thread.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_busName);
        m_hearsAnnouncements = bus.isConnected()
            // Only from the owner of the shortcut service's name: any program may send the signal.
            && bus.connect(kShortcutService, QString(), kComponentInterface, QStringLiteral("globalShortcutPressed"), m_announcements,
                           SLOT(shortcutPressed(QString, QString, qlonglong)));
    }
    m_listening = m_hearsPortal || m_hearsAnnouncements;
    if (m_listening) {
        const QString words = m_hearsAnnouncements && m_hearsPortal ? QStringLiteral("KWin's and the portal's word")
            : m_hearsAnnouncements                                  ? QStringLiteral("KWin's word")
                                                                    : QStringLiteral("the portal's word");
        Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: listening for %1 of the pill's key").arg(words));
    }
    return m_listening;
}

ActivatedWindowKeyboardHold::~ActivatedWindowKeyboardHold()
{
    if (m_hearsPortal)
        QDBusConnection::sessionBus().disconnect(m_portalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                                                 m_announcements, SLOT(portalActivated(QDBusMessage)));
    if (m_hearsAnnouncements) {
        QDBusConnection bus(m_busName);
        bus.disconnect(kShortcutService, QString(), kComponentInterface, QStringLiteral("globalShortcutPressed"), m_announcements,
                       SLOT(shortcutPressed(QString, QString, qlonglong)));
    }
    QDBusConnection::disconnectFromBus(m_busName);
    m_listener.quit();
    m_listener.wait();
    m_thread.stop();
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.display())
            giveBackLocked();
    }
    m_thread.closeWindow();
}

void ActivatedWindowKeyboardHold::takeKeys()
{
    std::lock_guard lock(m_mutex);
    if (m_asked || m_taken)
        return;
    if (!m_ready || !m_armed) {
        Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: the pill's key came while %1")
                                                       .arg(m_ready ? QStringLiteral("the pill shows") : QStringLiteral("the window was not ready")));
        return;
    }
    setInputLocked(true);
    askForTheKeysLocked();
    m_asked = true;
    m_takenBack = 0;
    m_held.clear();
    m_giveBackAt = Clock::now() + std::chrono::milliseconds(m_longestMs.load());
    m_thread.wake();
    Log::line(lcActivatedWindowKeyboardHold(),
              QStringLiteral("Brenvoll KeyboardHold: the desktop gives the keys to Parlune for the pill"));
}

bool ActivatedWindowKeyboardHold::begin()
{
    std::lock_guard lock(m_mutex);
    if (!m_ready || !m_listening)
        return false;
    // KWin's announcement usually came first; otherwise the window's hold ends in time all the same.
    if (!m_asked && !m_taken && !m_begun)
        m_giveBackAt = Clock::now() + std::chrono::milliseconds(m_longestMs.load());
    m_begun = true;
    m_thread.wake();
    Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: the keys are held for the pill"));
    return true;
}

QList<KeyboardHold::Press> ActivatedWindowKeyboardHold::end()
{
    std::lock_guard lock(m_mutex);
    if (m_thread.display()) {
        // Keys the server sent before it let the keyboard go still belong to the hold; those
        // after go where the focus is (the pill, by now).
        releaseKeyboardLocked();
        XSync(m_thread.display(), False);
        readEventsLocked();
        if (const std::optional<unsigned int> typed = m_carried.flush())
            keepLocked(*typed, m_keptState);
        giveBackLocked();
    }
    m_begun = false;
    m_thread.wake();
    return std::exchange(m_held, {});
}

std::vector<unsigned int> ActivatedWindowKeyboardHold::keysStillDown() const
{
    std::lock_guard lock(m_mutex);
    return m_carried.stillDownFromFocus();
}

bool ActivatedWindowKeyboardHold::isHolding() const
{
    std::lock_guard lock(m_mutex);
    return m_asked || m_taken || m_begun;
}

qsizetype ActivatedWindowKeyboardHold::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

void ActivatedWindowKeyboardHold::holdOnHotKey(bool hold)
{
    std::lock_guard lock(m_mutex);
    m_armed = hold;
}

bool ActivatedWindowKeyboardHold::openWindow()
{
    quint64 created = 0;
    // Shown, as one transparent pixel in a corner below every other window: a window the desktop
    // must first show has no surface until Xwayland has drawn it, and until then the desktop gives
    // the keys it activates it for to no one. It takes no keys until asked.
    Display *display = m_thread.createWindow(KeyPressMask | KeyReleaseMask | FocusChangeMask, false, &created, &m_whyNot);
    if (!display)
        return false;
    const Window window = created;
    const int screen = DefaultScreen(display);
    XMoveWindow(display, window, DisplayWidth(display, screen) - 1, DisplayHeight(display, screen) - 1);
    XSizeHints position{};
    position.flags = USPosition | PPosition;
    position.x = DisplayWidth(display, screen) - 1;
    position.y = DisplayHeight(display, screen) - 1;
    XSetWMNormalHints(display, window, &position);
    // An ordinary window: KWin hands the keys back from it to the window before it.
    KeyboardHoldThread::setAtoms(display, window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
    // No frame, and nothing drawn while it has the keys.
    const long motif[5] = {2, 0, 0, 0, 0};
    const Atom motifAtom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(motif), 5);
    const unsigned long transparent = 0;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&transparent), 1);
    std::lock_guard lock(m_mutex);
    m_thread.keep(display, window);
    setInputLocked(false);
    setStatesLocked();
    XMapWindow(display, window);
    XSync(display, False);
    return true;
}

void ActivatedWindowKeyboardHold::run()
{
    if (!openWindow()) {
        Log::warning(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: %1; what is typed right after the pill's "
                                                                     "key goes to the window in front until the pill shows")
                                                          .arg(m_whyNot));
        return;
    }
    m_ready = true;
    const int xfd = ConnectionNumber(m_thread.display());
    while (!m_thread.isStopping()) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_asked || m_taken || m_begun)
                timeoutMs = KeyboardHoldThread::msUntil(m_giveBackAt);
        }
        pollfd fds[2] = {{m_thread.wakeFd(), POLLIN, 0}, {xfd, POLLIN, 0}};
        ::poll(fds, 2, timeoutMs);
        if (fds[0].revents & POLLIN)
            m_thread.takeWakes();
        std::lock_guard lock(m_mutex);
        if (m_thread.isStopping())
            break;
        readEventsLocked();
        if ((m_asked || m_taken || m_begun) && Clock::now() >= m_giveBackAt) {
            // What it kept stays for end().
            giveBackLocked();
            m_begun = false;
            Log::line(lcActivatedWindowKeyboardHold(),
                      QStringLiteral("Brenvoll KeyboardHold: the hold ran out and gave the keyboard back"));
            QMetaObject::invokeMethod(this, [this] { Q_EMIT expired(); }, Qt::QueuedConnection);
        }
    }
}

void ActivatedWindowKeyboardHold::readEventsLocked()
{
    while (m_thread.display() && XPending(m_thread.display()) > 0) {
        XEvent event;
        XNextEvent(m_thread.display(), &event);
        // The window itself got or lost the keys: not a child of it, the pointer's window, or a grab.
        const bool focusChanged = (event.type == FocusIn || event.type == FocusOut) && event.xfocus.detail != NotifyPointer
            && event.xfocus.detail != NotifyInferior && event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab;
        if (focusChanged && m_taken && event.type == FocusIn) {
            Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: the focus came back to Parlune's window"));
        } else if (focusChanged && m_taken) {
            // To the pill, as meant; to another program's window while the hold still serves (the
            // desktop gave the keys on before the pill had them), what is typed would go there:
            // the window asks for them back.
            const QString elsewhere = focusElsewhereLocked();
            const bool serving = (m_asked || m_begun) && Clock::now() < m_giveBackAt;
            if (elsewhere.isEmpty() || !serving) {
                Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: the focus left Parlune's window"));
            } else if (m_takenBack < kMostTakenBack) {
                ++m_takenBack;
                Log::line(lcActivatedWindowKeyboardHold(),
                          QStringLiteral("Brenvoll KeyboardHold: the focus left Parlune's window for %1 before the pill had it; asked back")
                              .arg(elsewhere));
                askForTheKeysLocked();
            } else {
                Log::line(lcActivatedWindowKeyboardHold(),
                          QStringLiteral("Brenvoll KeyboardHold: the focus left Parlune's window for %1 again; left there").arg(elsewhere));
            }
        }
        if (focusChanged && event.type == FocusIn && !m_taken) {
            // The desktop gave the window the keys. X tells of the focus before any key it sends there.
            m_taken = true;
            if (!m_asked && !m_begun) {
                // With no hold to serve (the desktop's answer came after the pill had taken the
                // keys, or someone else asked): they go back at once.
                giveBackLocked();
                Log::line(lcActivatedWindowKeyboardHold(),
                          QStringLiteral("Brenvoll KeyboardHold: the desktop gave Parlune's window the keys with no hold; given back"));
                continue;
            }
            m_carried.reset();
            m_droppedLogged = false;
            // A key still down from before (the pill's own) repeats into the window.
            char down[32];
            XQueryKeymap(m_thread.display(), down);
            for (unsigned int keycode = 8; keycode < 256; ++keycode) {
                if ((down[keycode / 8] & (1 << (keycode % 8)))
                    && !IsModifierKey(XkbKeycodeToKeysym(m_thread.display(), KeyCode(keycode), 0, 0)))
                    m_carried.downAtFocus(keycode);
            }
            holdKeyboardLocked();
            Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: Parlune's window has the keys for the pill"));
        }
        if (event.type == KeyPress && !m_taken)
            Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: a key reached Parlune's window after its hold"));
        // A key read after the hold's end was typed for another window: the process was stopped.
        if ((event.type != KeyPress && event.type != KeyRelease) || !m_taken || Clock::now() >= m_giveBackAt)
            continue;
        const bool keptBack = m_carried.isWaiting();
        const CarriedKeys::Verdict verdict = m_carried.accept(event.xkey.keycode, event.type == KeyPress, std::uint32_t(event.xkey.time));
        // The press kept back, or one the server let only the release of through.
        if (const std::optional<unsigned int> typed = m_carried.takeTyped())
            keepLocked(*typed, keptBack ? m_keptState : event.xkey.state);
        if (verdict == CarriedKeys::Verdict::Wait)
            m_keptState = event.xkey.state;
        if (verdict == CarriedKeys::Verdict::Pass && event.type == KeyPress)
            keepLocked(event.xkey.keycode, event.xkey.state);
        // Which key, never: it may be a password's.
        if (event.type == KeyPress && verdict != CarriedKeys::Verdict::Pass && !std::exchange(m_droppedLogged, true))
            Log::line(lcActivatedWindowKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: a key held from before repeats into the "
                                                                      "window; its presses are not kept"));
    }
}

void ActivatedWindowKeyboardHold::askForTheKeysLocked()
{
    Display *display = m_thread.display();
    // As a pager asks: KWin and mutter grant it whatever window is in front.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = Window(m_thread.window());
    message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = kSourcePager;
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
}

QString ActivatedWindowKeyboardHold::focusElsewhereLocked()
{
    Display *display = m_thread.display();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Xwayland has no focus while a native window has the keys.
    if (focus == None || focus == PointerRoot)
        return QStringLiteral("a native Wayland window");
    const auto previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    QString where = QStringLiteral("X window 0x%1").arg(quint64(focus), 0, 16);
    // The focus may sit on a child of a top-level, which carries the process.
    for (Window window = focus; window != None && window != DefaultRootWindow(display);) {
        const std::vector<unsigned long> pid = x11LongProperty(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (!pid.empty()) {
            if (pid.front() == static_cast<unsigned long>(QCoreApplication::applicationPid()))
                where.clear();
            break;
        }
        Window root = None, parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        window = parent;
    }
    XSetErrorHandler(previous);
    return where;
}

void ActivatedWindowKeyboardHold::keepLocked(unsigned int keycode, unsigned int state)
{
    // Read through the keymap it was typed with: the next keyboard may bring another.
    const Press press = x11HeldPress(m_thread.display(), keycode, state);
    if (press.key || !press.text.isEmpty())
        m_held.append(press);
}

void ActivatedWindowKeyboardHold::holdKeyboardLocked()
{
    // The desktop gives the pill the focus when it shows, which may be before its field has it:
    // a key typed in between would reach a window that drops it. Held, the keys stay this
    // window's until the hold ends, wherever the focus is.
    Display *display = m_thread.display();
    const int status = XGrabKeyboard(display, Window(m_thread.window()), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    m_grabbed = status == GrabSuccess;
    if (!m_grabbed)
        Log::warning(lcActivatedWindowKeyboardHold(),
                     QStringLiteral("Brenvoll KeyboardHold: the keyboard could not be held (%1); a key typed as the pill takes the "
                                    "focus may be lost")
                         .arg(status));
}

void ActivatedWindowKeyboardHold::releaseKeyboardLocked()
{
    if (!std::exchange(m_grabbed, false))
        return;
    XUngrabKeyboard(m_thread.display(), CurrentTime);
    XFlush(m_thread.display());
}

void ActivatedWindowKeyboardHold::giveBackLocked()
{
    releaseKeyboardLocked();
    if (!m_taken && !m_asked)
        return;
    m_taken = false;
    m_asked = false;
    Display *display = m_thread.display();
    const Window window = Window(m_thread.window());
    if (m_desktop == Desktop::Mutter) {
        // Withdrawn, the window leaves mutter's focus order: it gives the keys to the window
        // beneath, now or when the pill closes. Mapped again it stands as at first (mutter took
        // its states off when it let it go).
        XWithdrawWindow(display, window, DefaultScreen(display));
        setInputLocked(false);
        setStatesLocked();
        XMapWindow(display, window);
        XFlush(display);
        return;
    }
    // Minimized, the window hands the keys back: KWin gives them to the window before it (as
    // it would not for a utility window, which it counts as the application's other windows',
    // nor for one that takes no keys). Once shown, its surface stays while it is minimized.
    XIconifyWindow(display, window, DefaultScreen(display));
    XFlush(display);
}

void ActivatedWindowKeyboardHold::setInputLocked(bool input)
{
    // A window that takes no input is never given the keys, by the desktop's focus order either.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = input ? True : False;
    XSetWMHints(m_thread.display(), Window(m_thread.window()), &hints);
}

void ActivatedWindowKeyboardHold::setStatesLocked()
{
    KeyboardHoldThread::setAtoms(m_thread.display(), m_thread.window(), "_NET_WM_STATE",
                                 {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_KDE_NET_WM_STATE_SKIP_SWITCHER",
                                  "_NET_WM_STATE_BELOW"});
}

#include "ActivatedWindowKeyboardHold.moc"
