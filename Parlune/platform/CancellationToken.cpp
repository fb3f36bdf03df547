/*
 * Keeps a cancelled flag and the pending handlers in one mutex-guarded state; the first cancel()
 * sets the flag and takes the handlers out, later calls do nothing.
 */
#include "platform/CancellationToken.h"

#include <map>
#include <mutex>

struct CancellationToken::State {
    std::mutex mutex;
    bool cancelled = false;
    int nextId = 1;
    std::map<int, std::function<void()>> handlers;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

void CancellationToken::cancel()
{
    std::map<int, std::function<void()>> handlers;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // Taken out under the lock and run after it, so a handler may call back into the token
        // without deadlock. From here on removeHandler() can no longer stop them.
        handlers.swap(m_state->handlers);
    }
    for (auto &[id, handler] : handlers)
        handler();
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

int CancellationToken::onCancel(std::function<void()> handler)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const int id = m_state->nextId++;
            m_state->handlers.emplace(id, std::move(handler));
            return id;
        }
    }
    // Ids start at 1, so the 0 returned here matches no stored handler.
    handler();
    return 0;
}

void CancellationToken::removeHandler(int id)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handlers.erase(id);
}
