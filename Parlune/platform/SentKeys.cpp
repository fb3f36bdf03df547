/*
 * Remembers sent keys in two records under one mutex: a list of events not yet heard back, and a
 * table of keys held down. Hearing an event crosses it off the list but leaves the held table
 * alone, which only a sent release or old age clears.
 */
#include "platform/SentKeys.h"

#include "platform/Clock.h"

#include <algorithm>

SentKeys &SentKeys::shared()
{
    static SentKeys keys;
    return keys;
}

void SentKeys::sending(int x11Keycode, bool down)
{
    sending(x11Keycode, down, Clock::system().monotonicMs());
}

bool SentKeys::takeSent(int x11Keycode, bool down)
{
    return takeSent(x11Keycode, down, Clock::system().monotonicMs());
}

void SentKeys::sending(int x11Keycode, bool down, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    forgetOld(nowMs);
    m_sent.append(Sent{x11Keycode, down, nowMs});
    if (down)
        m_held.insert(x11Keycode, nowMs);
    else
        m_held.remove(x11Keycode);
}

bool SentKeys::isOurs(int x11Keycode)
{
    return isOurs(x11Keycode, Clock::system().monotonicMs());
}

bool SentKeys::isOurs(int x11Keycode, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    forgetOld(nowMs);
    return m_held.contains(x11Keycode)
        || std::any_of(m_sent.cbegin(), m_sent.cend(), [x11Keycode](const Sent &sent) { return sent.keycode == x11Keycode; });
}

bool SentKeys::takeSent(int x11Keycode, bool down, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    forgetOld(nowMs);
    for (auto it = m_sent.begin(); it != m_sent.end(); ++it) {
        if (it->keycode == x11Keycode && it->down == down) {
            // Only the first match goes, so a key sent twice can be crossed off twice.
            m_sent.erase(it);
            return true;
        }
    }
    return false;
}

// Callers must hold the mutex. An event noted at 1000 ms is still matched at 4000 and forgotten at
// 4001.
void SentKeys::forgetOld(qint64 nowMs)
{
    m_sent.removeIf([nowMs](const Sent &sent) { return nowMs - sent.atMs > heardWithinMs; });
    m_held.removeIf([nowMs](const auto &held) { return nowMs - held.value() > heldAtMostMs; });
}
