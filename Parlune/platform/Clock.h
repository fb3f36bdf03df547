#pragma once

#include <QDateTime>

// Source of "now" for every timing rule, so tests can move time by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds, for durations that must not jump with the wall clock.
    virtual qint64 monotonicMs() const = 0;

    static Clock &system();
};
