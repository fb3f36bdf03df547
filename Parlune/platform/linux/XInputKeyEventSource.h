#pragma once

#include "platform/KeyEventSource.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <optional>

class QSocketNotifier;
struct _XDisplay;

// Listen-only key events of the whole X display, from XInput2 raw key events selected on the
// root window, on a connection of its own that the event loop watches through a socket notifier.
//
// X reports key codes and a modifier state per client; the watchers want one flags word with
// left and right keys told apart, so the word is kept here from the modifier keys seen going down
// and up (seeded from the keyboard state when the connection opens). Event times are the
// server's, so a late read does not stretch a tap into a hold. X has no event for a
// fn/Globe key: the keysym named by PARLUNE_FN_KEYSYM (default Menu) plays that part.
//
// Pointer buttons and wheel steps are heard the same way (raw button events, listen only), since
// a modifier held with a click, a wheel turn or a drag is a chord and no gesture of its own.
//
// On Xwayland the X server hears a native window's keys and clicks only in part (KWin passes it
// the modifiers alone): while the compositor says no X window is in front, every event carries
// KeyCodes::unheardWindowFlag, so that the watchers judge nothing they cannot hear whole.
//
// The connection announces XInput 2.2: the server withholds raw events from 2.0 clients while
// another client grabs the keyboard (popup menus, window-manager bindings, our own hot key). As a
// safety net the held keys are checked against the keymap when a grab ends and on request.
class XInputKeyEventSource final : public KeyEventSource
{
    Q_OBJECT

public:
    // `announcedMinor`: the XInput 2 minor version asked for; only tests ask for less than 2.
    explicit XInputKeyEventSource(QObject *parent = nullptr, int announcedMinor = 2);
    ~XInputKeyEventSource() override;

    QString readerName() const override { return QStringLiteral("the X11 key reader"); }
    bool isConnected() const override;
    bool reconnect() override;
    void deliverPending() override { readEvents(); }
    void resynchronise() override;

    // Whether the display is Xwayland: the window in front decides what can be heard (above).
    // Takes effect when the connection opens; set it before the first watcher subscribes.
    void setOnXwayland(bool onXwayland);

    // The flags word as it stands now.
    quint64 flags() const { return m_flags; }

    // The keysym that stands for the fn key: PARLUNE_FN_KEYSYM, or "Menu".
    static QString fnKeysymName();

private:
    struct Modifier {
        quint32 key = 0;
        quint64 bits = 0; // device bit and device-independent flag
    };

    bool open();
    void close();
    void readEvents();
    void loadKeymap();
    void seedFromKeyboardState();
    void handleRaw(bool press, int keycode, bool repeat, unsigned long serverTime);
    void handleRawButton(bool press, int button, unsigned long serverTime);
    qint64 advanceClock(unsigned long serverTime);
    // Reads which window is in front (Xwayland only); returns whether that changed what is heard.
    bool readActiveWindow();
    void setModifierDown(int keycode, bool down, qint64 timeMs);
    void recomputeFlags();
    static void onIOErrorExit(struct _XDisplay *display, void *source);

    int m_announcedMinor;
    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_xiOpcode = 0;
    int m_xkbEventBase = -1; // XKB's event code; -1 without the extension
    bool m_lost = false;
    QHash<int, Modifier> m_modifiers; // X keycode → modifier it stands for
    QSet<int> m_capsLockKeys;
    QSet<int> m_down; // modifier keycodes that are down
    bool m_capsLocked = false;
    QSet<int> m_buttonsDown; // pointer buttons held, wheel steps aside
    bool m_onXwayland = false;
    unsigned long m_netActiveWindow = 0; // the atom
    bool m_unheardWindow = false; // Xwayland: no X window is in front
    quint64 m_flags = 0;
    // The server's 32-bit millisecond time, widened so that it does not wrap.
    std::optional<unsigned long> m_lastServerTime;
    qint64 m_timeMs = 0;
    QElapsedTimer m_sinceLastEvent; // times a resynchronisation between server events
};
