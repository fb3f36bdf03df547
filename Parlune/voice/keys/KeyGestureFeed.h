#pragma once

#include "platform/KeyGesture.h"
#include "platform/Scheduler.h"
#include "voice/keys/GestureKeys.h"
#include "voice/keys/GestureLimiter.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

#include <deque>
#include <functional>
#include <optional>

class GestureKeyEventSource;

// Turns the gestures of the desktop's key bindings into the keys the watchers wait for, so that
// a binding goes through the same tap and hold recognisers as the keyboard: dictation is the
// activation key, the AI command its own key (or Shift with the activation key), push-to-talk
// Control+Option, the notch the dashboard's key. The pill's gesture is the pill's hot key.
// Presses and taps beyond the pace of a hand are dropped, and a press whose release never comes
// is released after maxHoldMs.
class KeyGestureFeed
{
public:
    // The keys a gesture holds, in the order they go down (they come up in reverse); empty when
    // the gesture has no key of its own with these bindings (the pill's, or a notch key taken by
    // the activation key).
    static QList<quint32> keysOf(KeyGesture gesture, const GestureKeys &keys);

    explicit KeyGestureFeed(GestureKeyEventSource *source, Scheduler &scheduler = Scheduler::real());

    // The bindings' keys as they are now; read at each press.
    std::function<GestureKeys()> currentKeys = &GestureKeys::current;
    // When a gesture arrives, for the pace of gestures (monotonic milliseconds).
    std::function<qint64()> arrivalClock = &GestureMessage::nowMs;
    // The pill's hot key.
    std::function<void()> onPill;

    // A gesture a sender handed over (`parlune --gesture`, the desktop's shortcut service).
    void handle(GestureMessage message);
    // A gesture the compositor reported as its binding ran. Where that binding also started a
    // sender (`senderToo`), the sender's copy, whichever of the two comes first, is the same
    // keystroke and counts once.
    void handleBinding(GestureMessage message, bool senderToo);
    // How far apart the two copies of one keystroke may arrive; a sender that starts the whole
    // application binary takes about two seconds on a busy machine.
    static constexpr qint64 copyWindowMs = 5000;
    // A gesture reaches the instance well within this of its stamp; a stamp further from now (a
    // sender's clock gone wrong, a forged line) is taken as now, so one far ahead cannot make every
    // later gesture of that binding look overtaken.
    static constexpr qint64 stampWindowMs = 5000;
    // A held gesture whose release has not come by then (a binding that lost it, a sender that
    // died) is released: no recording runs on unseen. Longer than any dictation in one breath.
    static constexpr qint64 maxHoldMs = 120000;

private:
    struct Copy {
        GestureMessage message;
        bool fromBinding = false;
    };
    // Whether `message` is the other road's copy of a keystroke already handled (which it then
    // takes out of the waiting list).
    bool isCopyOfOneHandled(const GestureMessage &message, bool fromBinding);
    // Now, when the stamp of `message` is outside the window around it.
    std::optional<qint64> outOfWindow(const GestureMessage &message) const;
    // Whether the pace of gestures lets `message` go on; logs the drop.
    bool withinPace(const GestureMessage &message);
    void dispatch(GestureMessage message, bool retimed);
    // Every key of the gesture was heard from the keyboard around `atMs`: a tap the compositor
    // reports as the key comes up is that keystroke again.
    bool heardByTheWindowSystem(KeyGesture gesture, qint64 atMs) const;
    void press(KeyGesture gesture, qint64 atMs);
    void release(KeyGesture gesture, qint64 atMs);

    GestureKeyEventSource *m_source;
    Scheduler &m_scheduler;
    QObject m_context; // the hold bounds' steps die with the feed
    GestureLimiter m_limiter;
    QMap<KeyGesture, QList<quint32>> m_held;
    QMap<KeyGesture, Scheduler::Id> m_holdBounds;
    QMap<KeyGesture, GestureMessage> m_last;
    // Gestures whose last message was retimed: the release of a press retimed that way is no
    // stale one, whatever its own stamp says.
    QSet<KeyGesture> m_retimed;
    std::deque<Copy> m_unpaired; // handled from one road, its copy from the other awaited
    bool m_bindingsStartSenders = false;
};
