#pragma once

#include <functional>
#include <memory>

// A request to stop work that is under way, shared by the one who cancels and the work.
// Copies share one state. Handlers run on the thread that calls cancel(), outside any lock.
class CancellationToken
{
public:
    CancellationToken();

    void cancel();
    bool isCancelled() const;

    // Runs `handler` once when the token is cancelled, at once when it already is. Returns an
    // id for removeHandler(); 0 when the handler already ran.
    int onCancel(std::function<void()> handler);
    void removeHandler(int id);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
