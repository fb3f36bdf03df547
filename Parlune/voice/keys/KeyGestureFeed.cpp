/*
 * Replays gestures reported by the desktop as modifier presses on the key source. A message enters
 * through handle or handleBinding, has a far-off stamp replaced by now, is matched against a copy
 * from the other road, passes the pace limit and reaches dispatch, which orders it against the
 * last message of the same gesture. press and release then share m_held, the keys down for each
 * gesture, and m_holdBounds, the timers that end a press left open.
 */
#include "voice/keys/KeyGestureFeed.h"

#include "platform/GestureKeyEventSource.h"
#include "platform/Log.h"

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcGestureFeed, "KeyGestureFeed")

QList<quint32> KeyGestureFeed::keysOf(KeyGesture gesture, const GestureKeys &keys)
{
    switch (gesture) {
    case KeyGesture::Dictation:
        return {keyCode(keys.activation)};
    case KeyGesture::AICommand:
        // Sharing the activation key, the AI command is its Shift+hold.
        if (keys.aiCommand)
            return {keyCode(*keys.aiCommand)};
        // Shift goes down first, so the activation key's press already finds it held; in the
        // reverse order the activation key comes up while Shift is still down.
        return {KeyCodes::leftShift, keyCode(keys.activation)};
    case KeyGesture::PushToTalk:
        return {KeyCodes::leftControl, KeyCodes::leftOption};
    case KeyGesture::Notch:
        // Left Command wins when both dashboard settings are present.
        if (keys.dashboardOnLeftCommand)
            return {KeyCodes::leftCommand};
        if (keys.dashboard)
            return {keyCode(*keys.dashboard)};
        return {};
    case KeyGesture::Pill:
        return {};
    }
    return {};
}

KeyGestureFeed::KeyGestureFeed(GestureKeyEventSource *source, Scheduler &scheduler)
    : m_source(source)
    , m_scheduler(scheduler)
{
}

bool KeyGestureFeed::withinPace(const GestureMessage &message)
{
    if (m_limiter.admit(message.phase, arrivalClock()))
        return true;
    Log::line(lcGestureFeed(), QStringLiteral("Brenvoll KeyGestureFeed: the %1 %2 dropped, gestures came faster than %3 a second")
                                   .arg(toString(message.gesture), toString(message.phase))
                                   .arg(1000.0 / double(GestureLimiter::refillMs)));
    return false;
}

std::optional<qint64> KeyGestureFeed::outOfWindow(const GestureMessage &message) const
{
    const qint64 now = GestureMessage::nowMs();
    // Both ends are inclusive: a stamp 5000 ms away is kept, one 5001 ms away is replaced by now.
    if (message.sentAtMs >= now - stampWindowMs && message.sentAtMs <= now + stampWindowMs)
        return std::nullopt;
    Log::line(lcGestureFeed(), QStringLiteral("Brenvoll KeyGestureFeed: the %1 %2 is stamped %3 ms from now; taken as now")
                                   .arg(toString(message.gesture), toString(message.phase))
                                   .arg(message.sentAtMs - now));
    return now;
}

void KeyGestureFeed::handle(GestureMessage message)
{
    const std::optional<qint64> now = outOfWindow(message);
    if (now)
        message.sentAtMs = *now;
    // This runs after the stamp is put right, because waiting copies expire by their stamp, and
    // before the pace check, so a second copy uses up none of the allowed pace.
    if (isCopyOfOneHandled(message, false))
        return;
    // Only bindings that start a sender send a copy this one could stand for.
    if (m_bindingsStartSenders)
        m_unpaired.push_back({message, false});
    // The message was noted above even if it is dropped here, so its copy is swallowed too and
    // cannot slip through as a fresh gesture.
    if (withinPace(message))
        dispatch(message, now.has_value());
}

void KeyGestureFeed::handleBinding(GestureMessage message, bool senderToo)
{
    const std::optional<qint64> now = outOfWindow(message);
    if (now)
        message.sentAtMs = *now;
    // A binding that starts no sender has no second copy to expect, so it is neither matched nor
    // noted.
    if (senderToo) {
        m_bindingsStartSenders = true;
        if (isCopyOfOneHandled(message, true))
            return;
        m_unpaired.push_back({message, true});
    }
    if (withinPace(message))
        dispatch(message, now.has_value());
}

bool KeyGestureFeed::isCopyOfOneHandled(const GestureMessage &message, bool fromBinding)
{
    const qint64 now = GestureMessage::nowMs();
    // Entries older than copyWindowMs go first, so an unpaired message cannot swallow a much later
    // keystroke.
    std::erase_if(m_unpaired, [now](const Copy &copy) { return now - copy.message.sentAtMs > copyWindowMs; });
    for (auto it = m_unpaired.begin(); it != m_unpaired.end(); ++it) {
        // A copy must come from the other road; the same road twice means two keystrokes. Each
        // match uses up one entry, so two quick taps noted from the binding absorb two sender
        // copies, not more.
        if (it->fromBinding != fromBinding && it->message.gesture == message.gesture && it->message.phase == message.phase) {
            m_unpaired.erase(it);
            Log::line(lcGestureFeed(), QStringLiteral("Brenvoll KeyGestureFeed: the %1 %2 came both ways; counted once")
                                           .arg(toString(message.gesture), toString(message.phase)));
            return true;
        }
    }
    return false;
}

void KeyGestureFeed::dispatch(GestureMessage message, bool retimed)
{
    const KeyGesture gesture = message.gesture;
    const auto last = m_last.constFind(gesture);
    // A press taken as now may be newer than its own release, whose stamp is still its own: that
    // release ends it, as it goes.
    if (m_retimed.contains(gesture) && message.phase == GesturePhase::Release && last != m_last.cend()
        && last->phase == GesturePhase::Press)
        message.sentAtMs = std::max(message.sentAtMs, last->sentAtMs);
    // Equal stamps pass, so a press and release within one millisecond both count.
    if (last != m_last.cend() && message.sentAtMs < last->sentAtMs) {
        // The binding's two commands raced and the release came first (it found nothing down):
        // the press it overtook was a short tap. Any other overtaken message is stale.
        if (message.phase == GesturePhase::Press && last->phase == GesturePhase::Release) {
            // For example, a release stamped 140 arrives first and the press stamped 100 follows:
            // the keys go down at 100 and up at 140, a 40 ms tap. m_last keeps the release as the
            // newest message.
            press(gesture, message.sentAtMs);
            release(gesture, last->sentAtMs);
        }
        return;
    }
    m_last.insert(gesture, message);
    // The mark lasts for one message: a release that goes by its own stamp clears it, and later
    // messages are again judged by their stamps alone.
    if (retimed)
        m_retimed.insert(gesture);
    else
        m_retimed.remove(gesture);
    switch (message.phase) {
    case GesturePhase::Press:
        press(gesture, message.sentAtMs);
        break;
    case GesturePhase::Release:
        release(gesture, message.sentAtMs);
        break;
    case GesturePhase::Tap:
    {
        const QList<quint32> keys = keysOf(gesture, currentKeys ? currentKeys() : GestureKeys{});
        // Every key was heard already, so pressing them again would count one keystroke twice.
        if (heardByTheWindowSystem(gesture, message.sentAtMs)) {
            Log::line(lcGestureFeed(), QStringLiteral("Brenvoll KeyGestureFeed: the %1 tap was heard from the keyboard already")
                                           .arg(toString(gesture)));
            for (const quint32 key : keys)
                m_source->forgetWindowSystemKeystroke(key);
            break;
        }
        // Both carry the tap's stamp, so the hold is 0 ms long, and the release also cancels the
        // timer that press set. For the pill, press runs onPill and release finds nothing held.
        press(gesture, message.sentAtMs);
        release(gesture, message.sentAtMs);
        // The compositor may tell of a keystroke before the window system does.
        for (const quint32 key : keys)
            m_source->expectWindowSystemCopy(key);
        break;
    }
    }
}

bool KeyGestureFeed::heardByTheWindowSystem(KeyGesture gesture, qint64 atMs) const
{
    const QList<quint32> keys = keysOf(gesture, currentKeys ? currentKeys() : GestureKeys{});
    // Without this the loop below would have nothing to refuse and return true, and a pill tap,
    // which has no keys, would pass as already heard.
    if (keys.isEmpty())
        return false;
    for (const quint32 key : keys) {
        if (!m_source->windowSystemHeard(key, atMs))
            return false;
    }
    return true;
}

void KeyGestureFeed::press(KeyGesture gesture, qint64 atMs)
{
    if (gesture == KeyGesture::Pill) {
        if (onPill)
            onPill();
        return;
    }
    // A repeated press changes nothing: the first one's keys and timer stay in force.
    if (m_held.contains(gesture))
        return;
    const QList<quint32> keys = keysOf(gesture, currentKeys ? currentKeys() : GestureKeys{});
    if (keys.isEmpty()) {
        Log::line(lcGestureFeed(), QStringLiteral("Brenvoll KeyGestureFeed: the %1 gesture has no key with the current bindings")
                                       .arg(toString(gesture)));
        return;
    }
    // The keys are kept as they were at the press, so the release lifts the same ones even if the
    // bindings change in between.
    m_held.insert(gesture, keys);
    for (const quint32 key : keys)
        m_source->pressModifier(key, true, atMs);
    m_holdBounds.insert(gesture, m_scheduler.after(maxHoldMs, &m_context, [this, gesture, atMs] {
        // The timer has run, so its entry goes before release could try to cancel it. A press
        // stamped 1000 is released with the stamp 121000.
        m_holdBounds.remove(gesture);
        Log::line(lcGestureFeed(), QStringLiteral("Brenvoll KeyGestureFeed: the %1 press had no release within %2 s; released")
                                       .arg(toString(gesture))
                                       .arg(maxHoldMs / 1000));
        release(gesture, atMs + maxHoldMs);
    }));
}

void KeyGestureFeed::release(KeyGesture gesture, qint64 atMs)
{
    if (const auto bound = m_holdBounds.constFind(gesture); bound != m_holdBounds.cend()) {
        m_scheduler.cancel(*bound);
        m_holdBounds.erase(bound);
    }
    // take empties the entry and gives an empty list for a gesture that is not held, so a stray or
    // second release lifts nothing.
    const QList<quint32> keys = m_held.take(gesture);
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        m_source->pressModifier(*it, false, atMs);
}
