#pragma once

#include "platform/KeyboardHold.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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

    // The X window that takes the keys for a moment; 0 until it exists.
    quint64 window() const { return m_window; }
    // Whether the window stands in sway's scratchpad, ready to take the keys.
    bool isReady() const { return m_ready; }
    // How many presses the hold has read so far.
    qsizetype heldCount() const;

    // The instance (WM_CLASS) of the window, which sway's rules for it name.
    static constexpr const char *windowInstance = "parlune-keyboard-hold";
    // sway's commands for the window: rules sent before it maps (kept out of the way and never
    // given the keys by sway itself), and for the X window `window`, once it is there, given the
    // keys and put away again.
    static QList<QByteArray> setUpCommands();
    static QByteArray takeKeysCommand(quint64 window);
    static QByteArray putAwayCommand(quint64 window);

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
    // The keys the X server has sent; those read at or after `until` are let go.
    void readKeysLocked(Clock::time_point until);
    void takeKeysLocked();
    // Hands the keyboard back; what came before that counts for the hold if read before `until`.
    void giveBackLocked(Clock::time_point until);
    void wake();

    QString m_socketPath;
    std::thread m_thread;
    int m_wakeFd = -1;
    int m_events = -1;   // subscribed to sway's binding events
    int m_commands = -1; // sway's commands, answers ignored
    struct _XDisplay *m_display = nullptr;
    std::atomic<quint64> m_window = 0;
    std::atomic<bool> m_ready = false;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_armed = false;
    // Guards the display, the sockets' writes and what follows.
    mutable std::mutex m_mutex;
    bool m_taken = false; // the window has the keys and the keyboard is held
    bool m_takeWanted = false;
    Clock::time_point m_giveBackAt;
    QList<Press> m_held;
    QByteArray m_eventBytes;
    QByteArray m_answerBytes;
    QString m_whyNot; // the thread's: why the window could not be set up
};
