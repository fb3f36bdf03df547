#pragma once

#include "platform/KeyEvent.h"
#include "voice/keys/ActivationKey.h"

#include <QString>

#include <optional>

// Tells a tap, a hold and a Shift+hold of one modifier key apart, from key events alone: the
// owner feeds events and the firing of a hold timer, and carries out the returned step (log line,
// timer, gesture). No clock and no timer of its own, so every case can be replayed exactly.
class TapHoldRecognizer
{
public:
    enum class HoldMode { None, Dictation, AiCommand };
    enum class Gesture { Nothing, Tap, HoldStart, HoldEnd, ShiftHoldStart, ShiftHoldEnd };
    enum class Timer { Keep, Start, Stop };

    struct Step {
        Gesture gesture = Gesture::Nothing;
        Timer timer = Timer::Keep;
        QString log; // written before the gesture's callback runs; empty for none
    };

    static constexpr qint64 tapMaxDurationMs = 300;
    static constexpr qint64 holdThresholdMs = 300;

    ActivationKey watchedKey = ActivationKey::Fn;

    // Modifier changes and key presses; other kinds are not watched.
    Step handle(const KeyEvent &event);
    // The hold timer started by an earlier step has run out.
    Step holdTimerFired();

    bool isDown() const { return m_fnDown; }
    bool seenKeyWhileDown() const { return m_seenKeyWhileFn; }
    HoldMode holdMode() const { return m_currentHoldMode; }

private:
    Step handleFlags(const KeyEvent &event);
    Step press(qint64 timeMs);
    Step release(qint64 timeMs);

    bool m_fnDown = false;
    bool m_seenKeyWhileFn = false;
    std::optional<qint64> m_fnDownAt;
    bool m_holdFired = false;
    bool m_isShiftActive = false;
    HoldMode m_currentHoldMode = HoldMode::None;
};
