#pragma once

#include "platform/HotkeyGrabber.h"
#include "platform/KeyboardHold.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <thread>

struct _XDisplay;

// Global hot keys through XGrabKey on the root window, on a connection of its own that a thread
// of its own reads, so that a busy or stalled GUI thread delays no answer the X server waits for.
// Each combination is grabbed once per lock-key variant (NumLock on or off) so that NumLock does
// not get in the way; Caps Lock is a modifier like any other and makes the combination not match.
// A key taken whole (the fn stand-in) is grabbed with Caps Lock on as well, since no program may
// see it at all.
//
// A reported combination is grabbed synchronously: its press freezes the keyboard until the
// thread answers, which it does at once. When a hold is wanted on the press (the pill's key
// opening the pill), the thread first turns the press's grab into a hold of the whole keyboard,
// so that what the user types right after the key, even before the application has read it,
// reaches the hold and not the program beneath. A hold ends after KeyboardHold::longestMs
// whatever the GUI thread does; a key the thread reads only after that (the whole process was
// stopped meanwhile) was typed for another window and is dropped.
class X11HotkeyGrabber final : public HotkeyGrabber
{
    Q_OBJECT

public:
    explicit X11HotkeyGrabber(QObject *parent = nullptr);
    ~X11HotkeyGrabber() override;

    QString grabberName() const override { return QStringLiteral("the X11 key grab"); }
    int grab(quint32 keyCode, quint32 modifiers) override;
    void release(int id) override;
    int takeKey(quint32 keyCode) override;

    // Whether the next press of a reported combination holds the keyboard by itself.
    void setHoldOnPress(bool hold);
    // Claims the hold a press started, or holds the keyboard now; false when another program
    // holds it or there is no display.
    bool beginHold();
    // Gives the keyboard back (if the hold has not run out); the presses typed during the hold,
    // oldest first.
    QList<KeyboardHold::Press> endHold();
    bool isHolding() const;
    // How long a hold lasts at most (KeyboardHold::longestMs unless set).
    void setHoldLongestMs(int ms) { m_holdLongestMs = ms; }

Q_SIGNALS:
    // A hold ran out and gave the keyboard back by itself; its presses stay for endHold().
    void holdExpired();

private:
    using Clock = std::chrono::steady_clock;
    struct Grab {
        int keycode = 0;
        QList<unsigned int> masks; // each also with the lock-key variants
        bool reported = true;      // activated() on a press with the first mask
        bool down = false;
    };
    struct HeldPress {
        unsigned int keycode = 0;
        unsigned int state = 0;
    };

    bool ensureOpen();
    // The key's grab on this display, with every lock-key variant of each mask; throws Error when
    // the display or the key is missing.
    Grab newGrab(quint32 keyCode, std::initializer_list<unsigned int> masks);
    int grabMasks(Grab grab);
    void ungrabAll(const Grab &grab);

    // The thread's loop, and what it (or endHold()) does with each event; the lock is held.
    void run();
    void readPendingLocked(bool queuedOnly);
    void handleLocked(const union _XEvent &event);
    void keyUpLocked(int keycode);
    bool startHoldLocked();
    void expireLocked();
    void stopHoldLocked();
    KeyboardHold::Press translateLocked(const HeldPress &press) const;
    // Makes the thread read what another thread's requests brought in, and aim its wait anew.
    void wake();

    struct _XDisplay *m_display = nullptr;
    std::thread m_thread;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_lost = false;
    mutable std::mutex m_mutex;
    unsigned int m_lockMask = 0; // Caps, Num and Scroll Lock
    int m_xiOpcode = -1;
    QHash<int, Grab> m_grabs;
    int m_nextId = 1;
    bool m_holdOnPress = false;
    bool m_holding = false;
    Clock::time_point m_holdEnds;
    std::atomic<int> m_holdLongestMs = KeyboardHold::longestMs;
    QList<HeldPress> m_held;
};
