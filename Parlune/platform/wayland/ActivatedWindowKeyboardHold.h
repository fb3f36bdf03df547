#pragma once

#include "platform/CarriedKeys.h"
#include "platform/KeyboardHold.h"
#include "platform/wayland/KeyboardHoldThread.h"
#include "platform/wayland/PortalRequest.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>

// Holds the keys for the pill on KWin and on GNOME by asking the desktop, as a pager would
// (_NET_ACTIVE_WINDOW), to give them to a window of Parlune's that stands out of sight and takes
// no keys otherwise, the moment the desktop tells of the pill's key. From its focus on, that
// window holds the keyboard and reads what is typed, on an X connection of its own, until the
// pill takes the keys (its window may have the focus before its field does) or `longestMs` at
// most. The portal still tells Parlune of the key, which opens the pill as before; the key stays
// the desktop's, in its settings, where the user may change it.
//
// KWin's shortcut service runs inside KWin and keeps the key to itself; the desktop portal hears
// of it over the session bus and tells Parlune over two more trips, and by then the letters typed
// after the key went to the window in front. KWin also announces every shortcut on the bus at
// once (globalShortcutPressed): a thread of Parlune's that the GUI thread never delays hears the
// pill's there, one trip after the key; the portal's own word, later, holds the keys should that
// not have been heard. The window is minimized to give the keys back (KWin gives them to the
// window that had them).
//
// GNOME's mutter serves the same window: its shortcuts are not announced, but the portal tells
// Parlune of the key a few milliseconds after it, and the listening thread hears that before the
// GUI thread gets to it. Mutter would give the keys back to a minimized window itself once the
// pill closes: there the window is withdrawn instead, which takes it out of mutter's focus order,
// and mapped again for the next time.
class ActivatedWindowKeyboardHold final : public KeyboardHold
{
    Q_OBJECT

public:
    // Null when neither KWin's shortcut service nor GNOME's shell is on the session bus, or there
    // is no X display. The portal's word of the key comes from `portalService`.
    static ActivatedWindowKeyboardHold *create(QObject *parent = nullptr, const QString &portalService = DesktopPortal::service);
    ~ActivatedWindowKeyboardHold() override;

    bool begin() override;
    QList<Press> end() override;
    bool isHolding() const override;
    std::vector<unsigned int> keysStillDown() const override;
    void holdOnHotKey(bool hold) override;
    void setLongestMs(int ms) override { m_longestMs = ms; }

    // Whether KWin's announcement of shortcut `shortcutUnique` of `componentUnique` is the pill's
    // key as Parlune bound it through the portal.
    static bool isPillKey(const QString &componentUnique, const QString &shortcutUnique);
    // Whether the portal's activation of `shortcutId` in `session` is the pill's key of the
    // connection named `uniqueName`.
    static bool isPortalPillKey(const QString &session, const QString &shortcutId, const QString &uniqueName);

    // The X window that takes the keys; 0 until it exists.
    quint64 window() const { return m_thread.window(); }
    // Whether the window is there and the bus is heard.
    bool isReady() const { return m_ready && m_listening; }
    // How many presses the hold has read so far.
    qsizetype heldCount() const;
    // The desktop told of the pill's key: the window asks for the keys, when the pill is hidden.
    // Called on the listening thread.
    void takeKeys();

private:
    using Clock = std::chrono::steady_clock;
    enum class Desktop { KWin, Mutter };

    ActivatedWindowKeyboardHold(Desktop desktop, const QString &portalService, QObject *parent);
    bool listen();
    void run();
    bool openWindow();
    void readEventsLocked();
    void keepLocked(unsigned int keycode, unsigned int state);
    // Keeps the keys on the window from its focus until the hold ends.
    void holdKeyboardLocked();
    // Asks the desktop, as a pager does, to give the window the keys.
    void askForTheKeysLocked();
    // Where the keyboard focus went: "" for a window of this process (the pill), else a short
    // description of the other window ("a native Wayland window" when Xwayland has none).
    QString focusElsewhereLocked();
    void releaseKeyboardLocked();
    void giveBackLocked();
    void setStatesLocked();
    // Whether the desktop may give the window the keys.
    void setInputLocked(bool input);

    const Desktop m_desktop;
    QThread m_listener; // hears the desktop tell of the pill's key, whatever the GUI thread does
    QString m_busName;
    const QString m_portalService;
    QObject *m_announcements = nullptr; // lives on m_listener
    std::atomic<bool> m_listening = false;
    bool m_hearsPortal = false;
    bool m_hearsAnnouncements = false;

    KeyboardHoldThread m_thread;
    std::atomic<bool> m_ready = false;
    // Guards the display and what follows.
    mutable std::mutex m_mutex;
    bool m_armed = true;
    bool m_asked = false; // the desktop was asked to give the window the keys
    bool m_taken = false; // the window had the keys since, and has not given them back yet
    bool m_grabbed = false; // the window holds the keyboard, wherever the focus is
    bool m_begun = false;
    std::atomic<int> m_longestMs = longestMs;
    Clock::time_point m_giveBackAt;
    QList<Press> m_held;
    CarriedKeys m_carried; // the pill's key, still held as the window took the keys
    unsigned int m_keptState = 0; // the modifiers of the press it keeps back
    bool m_droppedLogged = false;  // a press dropped as carried was logged since the keys came
    int m_takenBack = 0;           // times the keys were asked back this hold, from another program's window
    static constexpr int kMostTakenBack = 3;
    QString m_whyNot; // the thread's: why the window could not be set up
};
