#pragma once

#include "platform/KeyboardHold.h"
#include "platform/wayland/KeyboardHoldThread.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

// The pill's key on sway never reaches the X server: sway runs its binding, and the keys typed
// next go to the window in front until the pill maps and sway gives it the keys, which on a busy
// machine is long after the user started typing. Xwayland hears keys only while one of its
// windows has sway's focus, so a window of Parlune's, kept out of sight in sway's scratchpad, is
// given the focus the moment sway tells of the pill's binding, by a thread with connections of
// its own that the GUI thread never delays. That thread holds the keyboard on the X side as X11's
// hold does, so every key reaches the hold until the pill takes them, and when the hold ends the
// window goes back to the scratchpad, which gives the keys back to the window that had them.
// Only the pill's key while the pill is hidden does this, and never for longer than `longestMs`,
// whatever the GUI thread does; a key read after that is dropped.
//
// Once its window is ready and while the pill is hidden, the pill's binding lines are bound anew
// at run time with the window's focus command first: sway gives it the keys inside its handling
// of the key, before it reads the next one, however late any program hears of it. sway sends no
// event for a binding whose command failed, so the lines are as the configuration has them while
// the window is not there (before it maps, after Parlune ends).
class SwayKeyboardHold final : public KeyboardHold
{
    Q_OBJECT

public:
    // `socket` is sway's command socket (SWAYSOCK).
    explicit SwayKeyboardHold(const QString &socket, QObject *parent = nullptr);
    ~SwayKeyboardHold() override;

    bool begin() override;
    QList<Press> end() override;
    bool isHolding() const override;
    void holdOnHotKey(bool hold) override;
    void setLongestMs(int ms) override { m_longestMs = ms; }

    // The X window that takes the keys for a moment; 0 until it exists.
    quint64 window() const { return m_thread.window(); }
    // Whether the window stands in sway's scratchpad, ready to take the keys.
    bool isReady() const { return m_ready; }
    // Whether sway has bound the pill's lines with the window's focus (it answered for them).
    bool bindsWithFocus() const { return m_boundWithFocus; }
    // Whether the keyboard is held now.
    bool hasTheKeys() const;
    // How many presses the hold has read so far.
    qsizetype heldCount() const;
    // Whether the hold has read of the pill's key and counts the keys the X server hears from
    // then on, until it holds the keyboard.
    bool hearsKeys() const { return m_hearing; }

    // The instance (WM_CLASS) of the window, which sway's rules for it name: the stand-in's, which
    // a panel never hands the keys back to.
    static constexpr const char *windowInstance = standInInstance;
    // sway's commands for the window: rules sent before it maps (kept out of the way and never
    // given the keys by sway itself), and for the X window `window`, once it is there, given the
    // keys and put away again.
    static QList<QByteArray> setUpCommands();
    static QByteArray takeKeysCommand(quint64 window);
    static QByteArray putAwayCommand(quint64 window);

    // A binding line of the configuration whose command is the pill's gesture: its `bindsym` or
    // `bindcode` with its flags and keys, and its command.
    struct PillBinding {
        QByteArray head;
        QByteArray command;
        friend bool operator==(const PillBinding &, const PillBinding &) = default;
    };
    // The pill's binding lines outside any mode, with the configuration's variables put in.
    static QList<PillBinding> pillBindingsIn(const QString &configuration);
    // The command that binds `binding` again, with the focus of sway's container `focusing` first
    // (none when 0). The container's id names Parlune's window alone: no other program's window
    // can take it, and sway never gives it again once the window is gone.
    static QByteArray bindCommand(const PillBinding &binding, qint64 focusing);
    static QByteArray focusCommand(qint64 container);
    // The id of the container that holds the X window `window` in sway's tree (get_tree's answer);
    // 0 when it holds none.
    static qint64 containerOf(const QByteArray &tree, quint64 window);

private:
    using Clock = std::chrono::steady_clock;

    void run();
    bool connectToSway();
    bool openWindow();
    // Writes one command on the command socket; its answer is read and let go by the loop.
    bool commandLocked(const QByteArray &payload);
    // The next whole message on `fd`, waiting for it until `deadline`.
    bool readMessage(int fd, QByteArray *buffer, quint32 *type, QByteArray *payload, Clock::time_point deadline);
    void readEventsLocked();
    // A raw key event of XInput2's: every key the X server heard, whichever window it went to.
    void hearLocked(union _XEvent *event);
    // The keys the X server has sent; those read at or after `until` are let go, unless sway
    // gave them to the window before the hold read of the pill's key.
    void readKeysLocked(Clock::time_point until);
    // `focusedBySway`: the pill's binding gave the window the keys itself.
    void takeKeysLocked(bool focusedBySway);
    // Hands the keyboard back; what came before that counts for the hold if read before `until`.
    void giveBackLocked(Clock::time_point until);
    // Binds the pill's lines with or without the focus of the window, unless they are so already.
    void bindLocked(bool focusing);

    QString m_socketPath;
    KeyboardHoldThread m_thread;
    int m_events = -1;   // subscribed to sway's binding events
    int m_commands = -1; // sway's commands, answers ignored
    std::atomic<bool> m_ready = false;
    std::atomic<bool> m_armed = false;
    std::atomic<bool> m_boundWithFocus = false;
    // Guards the display, the sockets' writes and what follows.
    mutable std::mutex m_mutex;
    bool m_taken = false; // the window has the keys and the keyboard is held
    bool m_grabbed = false; // the keyboard is held (from before m_taken until it is given back)
    bool m_takeWanted = false;
    bool m_earlyKeys = false; // keys came to the window before its binding's event was read
    std::atomic<int> m_longestMs = longestMs;
    qint64 m_container = 0;     // sway's container of the window, once it is there
    quint64 m_written = 0;      // commands written since the window was ready
    quint64 m_answered = 0;     // and answered, in the order written
    quint64 m_focusBoundAt = 0; // commands written once the lines were bound with the focus
    QList<PillBinding> m_pillBindings;
    std::optional<bool> m_bindingsFocus; // how the lines are bound now; unknown after a new configuration
    Clock::time_point m_giveBackAt;
    QList<Press> m_held;
    // A key the X server heard after sway gave the window the keys, until it reaches the window:
    // the X server gives it to no window while sway's focus request waits behind it.
    struct HeardKey {
        unsigned int keycode = 0;
        unsigned long time = 0;
        unsigned int state = 0;
    };
    int m_xiOpcode = -1;
    unsigned int m_modifiers = 0; // the modifiers down, as the raw events tell
    std::optional<unsigned long> m_hearFrom; // the X time from which heard keys count
    std::atomic<bool> m_hearing = false; // m_hearFrom is set
    QList<HeardKey> m_heard;
    QByteArray m_eventBytes;
    QByteArray m_answerBytes;
    QString m_whyNot; // the thread's: why the window could not be set up
};
