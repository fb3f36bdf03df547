#pragma once

#include <QHash>
#include <QList>
#include <QMutex>

// The keys this process types itself: the paste chord, through XTest, the compositor's virtual
// keyboard or the desktop's remote-control portal. The window system reports them to our key
// sources like any other key, and a portal may deliver them out of order (Control down and up
// before V), which would read as a tap of Control. Every sender notes each key it is about to
// send; a key source that hears it crosses it off and passes nothing on, so no watcher takes a
// key Parlune sent for the user's own gesture.
//
// Keys are named by the X keycode they arrive as (on Xwayland, the evdev code plus 8). Sent keys
// are matched by key and direction, not by device: the user's own XTest keys (xdotool) count.
class SentKeys
{
public:
    // A key sent but not heard back within this time (the compositor gave it to a native program
    // only) is forgotten, so that it cannot swallow a later key of the user's.
    static constexpr qint64 heardWithinMs = 3000;
    // A key a sender pressed and never released (its desktop session ended first) is ours no
    // longer after this time.
    static constexpr qint64 heldAtMostMs = 30000;
    // Xwayland's keycode of an evdev key (what Wayland keyboards and the portal send).
    static constexpr int evdevToX11 = 8;

    static SentKeys &shared();

    // A sender is about to press (`down`) or release the key that reaches X as `x11Keycode`.
    void sending(int x11Keycode, bool down);
    // A key source heard `x11Keycode` go down or up: whether it is one we sent (then crossed off).
    bool takeSent(int x11Keycode, bool down);

    // Whether the key stands where it does because of us: a sender holds it down, or a press or
    // release of it we sent has not been heard yet. A key reader catching up with the keyboard
    // leaves such a key as it was.
    bool isOurs(int x11Keycode);

    // The same, at `nowMs` on the monotonic clock (for tests).
    void sending(int x11Keycode, bool down, qint64 nowMs);
    bool takeSent(int x11Keycode, bool down, qint64 nowMs);
    bool isOurs(int x11Keycode, qint64 nowMs);

private:
    struct Sent {
        int keycode = 0;
        bool down = false;
        qint64 atMs = 0;
    };
    void forgetOld(qint64 nowMs);

    QMutex m_mutex;
    QList<Sent> m_sent;
    // The keys our senders have pressed and not yet released, and when.
    QHash<int, qint64> m_held;
};
