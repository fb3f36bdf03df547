#include "voice/keys/TapHoldRecognizer.h"

using Step = TapHoldRecognizer::Step;

TapHoldRecognizer::Step TapHoldRecognizer::handle(const KeyEvent &event)
{
    switch (event.kind) {
    case KeyEvent::Kind::FlagsChanged:
        return handleFlags(event);
    case KeyEvent::Kind::KeyDown:
        if (m_fnDown)
            m_seenKeyWhileFn = true;
        return {};
    case KeyEvent::Kind::KeyUp:
        return {};
    }
    return {};
}

Step TapHoldRecognizer::handleFlags(const KeyEvent &event)
{
    m_isShiftActive = (event.flags & KeyCodes::shiftFlag) != 0;
    if (event.key != keyCode(watchedKey)) {
        // Any other modifier changing meanwhile spoils the gesture; Shift only chooses the hold.
        if (m_fnDown && bit(watchedKey, event.flags) && event.key != KeyCodes::leftShift
            && event.key != KeyCodes::rightShift)
            m_seenKeyWhileFn = true;
        return {};
    }
    if (!bit(watchedKey, event.flags))
        return release(event.timeMs);
    if (isOnlyDeviceBitAllowingShift(watchedKey, event.flags))
        return press(event.timeMs);
    m_seenKeyWhileFn = true;
    return {};
}

Step TapHoldRecognizer::press(qint64 timeMs)
{
    if (m_fnDown)
        return {};
    m_fnDown = true;
    m_seenKeyWhileFn = false;
    m_holdFired = false;
    m_currentHoldMode = HoldMode::None;
    m_fnDownAt = timeMs;
    return {Gesture::Nothing, Timer::Start, {}};
}

Step TapHoldRecognizer::holdTimerFired()
{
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
    } else if (m_seenKeyWhileFn || heldMs > tapMaxDurationMs) {
        step.log = QStringLiteral("Brenvoll FnTapDetector: release ignored (key=") + (m_seenKeyWhileFn ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(" held=") + held + QStringLiteral("ms)");
    } else {
        step.log = QStringLiteral("Brenvoll FnTapDetector: TAP (held ") + held + QStringLiteral("ms)");
        step.gesture = Gesture::Tap;
    }
    m_seenKeyWhileFn = false;
    m_fnDownAt.reset();
    m_holdFired = false;
    m_currentHoldMode = HoldMode::None;
    return step;
}
