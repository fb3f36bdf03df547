#pragma once

#include <QObject>

#include <functional>

// Delayed and repeating steps on the event loop, injectable so that animations and phases can be
// driven step by step in tests. Every step belongs to a context object and dies with it.
class Scheduler
{
public:
    using Id = quint64;
    virtual ~Scheduler() = default;

    // Runs `step` once after `delayMs`, unless cancelled first.
    virtual Id after(double delayMs, QObject *context, std::function<void()> step) = 0;
    // Runs `step` every `periodMs` (fractions kept: each firing is due at start + k × period).
    virtual Id every(double periodMs, QObject *context, std::function<void()> step) = 0;
    // Cancelling an unknown or finished step does nothing.
    virtual void cancel(Id id) = 0;

    // The event loop's own scheduler.
    static Scheduler &real();
};
