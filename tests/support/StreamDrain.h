/*
 * Runs an asynchronous reply stream to completion and hands back its pieces together with the
 * exception that ended it, if one did. `drain` blocks on the coroutine through the test event
 * loop, and `errorAs` then picks the stored exception apart by type.
 */
#pragma once

#include "app/cloud/ReplyStream.h"
#include "support/EventLoop.h"

#include <QStringList>

#include <optional>

// Reads a reply stream to its end through its generator view, as a consumer would.
struct StreamOutcome {
    QStringList pieces;
    std::exception_ptr error;

    template<typename E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        // An exception_ptr can be inspected only by rethrowing it; a type other than `E` is
        // swallowed and gives nullopt.
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

namespace StreamDrain {
inline QCoro::Task<StreamOutcome> drainTask(ReplyStreamPtr stream)
{
    StreamOutcome outcome;
    try {
        auto generator = ReplyStream::pieces(stream);
        auto it = co_await generator.begin();
        while (it != generator.end()) {
            outcome.pieces.append(*it);
            co_await ++it;
        }
    } catch (...) {
        // Pieces read before the failure stay in `outcome`.
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline StreamOutcome drain(ReplyStreamPtr stream, int timeoutMs = 30000)
{
    return EventLoop::await(drainTask(std::move(stream)), timeoutMs);
}
} // namespace StreamDrain
