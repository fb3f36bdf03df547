/*
 * Tells a tap of one watched key from a hold, with Shift choosing between two holds. It runs no
 * timer itself: press returns a step that asks for one to start, holdTimerFired handles its end,
 * and release asks for it to stop. m_seenKeyWhileFn marks a press spoiled by another key, which
 * blocks both the tap and a hold not yet begun. At most one hold is open at a time, and
 * m_currentHoldMode remembers which, so that its end or cancel matches its start.
 */
#include "voice/keys/TapHoldRecognizer.h"

#include <utility>

using Step = TapHoldRecognizer::Step;

TapHoldRecognizer::Step TapHoldRecognizer::handle(const KeyEvent &event)
{
    if (event.kind == KeyEvent::Kind::FlagsChanged)
        return handleFlags(event);
    // A pointer button spoils the gesture only when the watched key is a modifier; with another
    // key a click is ignored.
    if (m_fnDown && event.joinsChord() && (event.kind != KeyEvent::Kind::PointerButton || isModifier()))
        return otherKeyJoined();
    return {};
}

Step TapHoldRecognizer::handleFlags(const KeyEvent &event)
{
    // Refreshed on every modifier change, the watched key's or not, because holdTimerFired reads
    // it later: Shift added after the press still picks the Shift hold.
    m_isShiftActive = (event.flags & KeyCodes::shiftFlag) != 0;
    if (event.key != keyCode(watchedKey)) {
        if (!m_fnDown || !bit(watchedKey, event.flags))
            return {};
        // Shift only chooses the hold (and spoils the tap) where it has a hold of its own to choose,
        // and any other modifier spoils the gesture.
        if ((event.key == KeyCodes::leftShift || event.key == KeyCodes::rightShift) && shiftChoosesHold) {
            m_shiftTouched = true;
            return {};
        }
        // Letting another modifier go ends up here as well as pressing one.
        return otherKeyJoined();
    }
    if (!bit(watchedKey, event.flags))
        return release(event.timeMs);
    if (isOnlyDeviceBitAllowingShift(watchedKey, event.flags))
        return press(event);
    // The watched key changed with other modifiers down. If no press was under way, m_fnDown stays
    // false and the coming release yields nothing.
    m_seenKeyWhileFn = true;
    return {};
}

Step TapHoldRecognizer::press(const KeyEvent &event)
{
    if (m_fnDown)
        return {};
    const qint64 timeMs = event.timeMs;
    m_fnDown = true;
    // Pressed during a drag, over a window whose other keys go unheard, or (where Shift chooses
    // nothing) with Shift: already part of a chord.
    const quint64 chordFlags = isModifier() ? event.flags : event.flags & ~KeyCodes::pointerButtonHeldFlag;
    // A watched key that is no modifier has the pointer bit taken out first, in line with handle,
    // where a click does not spoil it.
    m_seenKeyWhileFn = KeyEvent::pressIsChord(chordFlags) || (!shiftChoosesHold && m_isShiftActive);
    m_shiftTouched = m_isShiftActive;
    m_holdFired = false;
    m_currentHoldMode = HoldMode::None;
    m_fnDownAt = timeMs;
    // The timer starts even for a spoiled press; holdTimerFired then does nothing.
    return {Gesture::Nothing, Timer::Start, {}};
}

Step TapHoldRecognizer::otherKeyJoined()
{
    m_seenKeyWhileFn = true;
    // Before the hold begins the mark alone is enough: there is nothing to cancel yet.
    if (!m_holdFired)
        return {};
    // The hold already started: what it began is called off, and its release yields nothing.
    const HoldMode mode = std::exchange(m_currentHoldMode, HoldMode::None);
    // With this cleared and m_seenKeyWhileFn set, release takes its ignored branch, so no end
    // follows the cancel.
    m_holdFired = false;
    switch (mode) {
    case HoldMode::None:
        return {};
    case HoldMode::Dictation:
        return {Gesture::HoldCancel, Timer::Keep, QStringLiteral("Brenvoll FnTapDetector: HOLD cancelled (another key joined)")};
    case HoldMode::AiCommand:
        return {Gesture::ShiftHoldCancel, Timer::Keep,
                QStringLiteral("Brenvoll FnTapDetector: SHIFT+HOLD cancelled (another key joined)")};
    }
    return {};
}

Step TapHoldRecognizer::holdTimerFired()
{
    // A timer that fires after the release, or after another key joined, starts no hold.
    if (!m_fnDown || m_seenKeyWhileFn)
        return {};
    m_holdFired = true;
    if (m_isShiftActive) {
        m_currentHoldMode = HoldMode::AiCommand;
        return {Gesture::ShiftHoldStart, Timer::Keep, QStringLiteral("Brenvoll FnTapDetector: SHIFT+HOLD start (AI Command)")};
    }
    m_currentHoldMode = HoldMode::Dictation;
    return {Gesture::HoldStart, Timer::Keep, QStringLiteral("Brenvoll FnTapDetector: HOLD start (dictation)")};
}

Step TapHoldRecognizer::release(qint64 timeMs)
{
    if (!m_fnDown)
        return {};
    const qint64 heldMs = m_fnDownAt ? timeMs - *m_fnDownAt : 0;
    const QString held = QString::number(heldMs);
    m_fnDown = false;

    Step step{Gesture::Nothing, Timer::Stop, {}};
    if (m_holdFired) {
        // The mode set at the start decides, not Shift as it is now: letting Shift go before the
        // watched key still gives ShiftHoldEnd.
        switch (m_currentHoldMode) {
        case HoldMode::None:
            step.log = QStringLiteral("Brenvoll FnTapDetector: HOLD end with no mode set (race?)");
            break;
        case HoldMode::Dictation:
            step.log = QStringLiteral("Brenvoll FnTapDetector: HOLD end (held ") + held + QStringLiteral("ms)");
            step.gesture = Gesture::HoldEnd;
            break;
        case HoldMode::AiCommand:
            step.log = QStringLiteral("Brenvoll FnTapDetector: SHIFT+HOLD end (held ") + held + QStringLiteral("ms)");
            step.gesture = Gesture::ShiftHoldEnd;
            break;
        }
    } else if (m_seenKeyWhileFn || m_shiftTouched || heldMs > tapMaxDurationMs) {
        // A press longer than tapMaxDurationMs with no hold begun is neither tap nor hold. Shift
        // pressed and let go in between also rules out the tap, and "key=true" in the log covers
        // that case.
        step.log = QStringLiteral("Brenvoll FnTapDetector: release ignored (key=")
            + (m_seenKeyWhileFn || m_shiftTouched ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" held=") + held
            + QStringLiteral("ms)");
    } else {
        step.log = QStringLiteral("Brenvoll FnTapDetector: TAP (held ") + held + QStringLiteral("ms)");
        step.gesture = Gesture::Tap;
    }
    // m_isShiftActive is left out of this reset, since it mirrors the keyboard and Shift may still
    // be down.
    m_seenKeyWhileFn = false;
    m_shiftTouched = false;
    m_fnDownAt.reset();
    m_holdFired = false;
    m_currentHoldMode = HoldMode::None;
    return step;
}
