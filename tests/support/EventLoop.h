/*
 * Drives the Qt event loop from plain test code, for a set time, until a condition holds or until
 * a coroutine finishes. Each await overload wraps its task in a capturing coroutine that writes
 * the outcome into locals and then sets a done flag. The caller pumps events until that flag is
 * set, then returns the value or rethrows the exception.
 */
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace EventLoop {
// Runs the event loop until `done` holds or the time runs out; returns whether it holds.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so a timeout of 0 still succeeds when it
    // already holds.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

inline void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

namespace detail {
template<typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error, bool *done)
{
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace detail

// Runs a coroutine to completion on the event loop and returns its value; rethrows its error.
template<typename T>
T await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The runner starts at once, so a task that never suspends has set the flag before the first
    // check.
    auto runner = detail::capture<T>(std::move(task), &value, &error, &done);
    if (!runUntil([&] { return done; }, timeoutMs))
        throw std::runtime_error("coroutine timed out");
    if (error)
        std::rethrow_exception(error);
    // Done without an error means the value was stored, so the optional is filled here.
    return std::move(*value);
}

inline void await(QCoro::Task<void> task, int timeoutMs = 10000)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::captureVoid(std::move(task), &error, &done);
    if (!runUntil([&] { return done; }, timeoutMs))
        throw std::runtime_error("coroutine timed out");
    if (error)
        std::rethrow_exception(error);
}
} // namespace EventLoop
