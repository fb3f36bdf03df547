#pragma once

#include "platform/CancellationToken.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// Opened once the awaited work settles or its token is cancelled.
class CancellableGate : public QObject
{
    Q_OBJECT

public:
    void open() { Q_EMIT opened(); }

Q_SIGNALS:
    void opened();
};

namespace Cancellable {
namespace detail {
template<typename T>
struct State {
    std::optional<T> value;
    bool settled = false;
    std::unique_ptr<CancellableGate> gate = std::make_unique<CancellableGate>();
};

template<typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    state->value = co_await std::move(task);
    state->settled = true;
    state->gate->open();
}
} // namespace detail

// Awaits `task` unless `cancel` fires first: then nothing comes back at once and the task runs
// on to its own end unobserved. Call on a thread with an event loop.
template<typename T>
QCoro::Task<std::optional<T>> unlessCancelled(QCoro::Task<T> task, CancellationToken cancel)
{
    auto state = std::make_shared<detail::State<T>>();
    // Started at once; it holds the state for as long as the task runs.
    auto running = detail::settle<T>(std::move(task), state);
    if (!state->settled) {
        QPointer<CancellableGate> gate = state->gate.get();
        // cancel() may come from any thread: the gate opens on its own.
        const int handler = cancel.onCancel([gate] {
            if (gate)
                QMetaObject::invokeMethod(gate.data(), &CancellableGate::open, Qt::QueuedConnection);
        });
        if (!state->settled && !cancel.isCancelled())
            co_await qCoro(state->gate.get(), &CancellableGate::opened);
        cancel.removeHandler(handler);
    }
    if (!state->settled)
        co_return std::nullopt;
    co_return std::move(state->value);
}
} // namespace Cancellable
