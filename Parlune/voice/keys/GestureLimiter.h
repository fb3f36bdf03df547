#pragma once

#include "platform/KeyGesture.h"

#include <QtGlobal>

#include <optional>

// Keeps the desktop's gestures to the pace of a hand. A binding left on key repeat, or a program
// writing to the instance's socket in a loop, would otherwise start a command, with a screenshot
// sent to the model, for each line. Presses and taps draw on a small allowance that refills at a
// steady rate; releases draw nothing, so a hold that began always ends.
class GestureLimiter
{
public:
    // Gestures that may come at once (a double tap, a press on each of two keys).
    static constexpr qint64 burst = 4;
    // Then one every this long: two and a half a second.
    static constexpr qint64 refillMs = 400;

    // Whether a gesture in `phase` that arrives at `nowMs` (any monotonic clock) goes on.
    bool admit(GesturePhase phase, qint64 nowMs);

private:
    // The allowance in milliseconds of refill: one gesture is refillMs of it.
    qint64 m_allowanceMs = burst * refillMs;
    std::optional<qint64> m_lastMs;
};
