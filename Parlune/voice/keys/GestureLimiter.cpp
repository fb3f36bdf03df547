/*
 * A token bucket counted in milliseconds: it starts full at 1600, a press or tap costs 400, and
 * elapsed time refills it one for one.
 */
#include "voice/keys/GestureLimiter.h"

#include <algorithm>

bool GestureLimiter::admit(GesturePhase phase, qint64 nowMs)
{
    if (phase == GesturePhase::Release)
        return true;
    // A clock that went back refills nothing.
    if (m_lastMs && nowMs > *m_lastMs)
        m_allowanceMs = std::min(burst * refillMs, m_allowanceMs + (nowMs - *m_lastMs));
    m_lastMs = std::max(nowMs, m_lastMs.value_or(nowMs));
    // After four presses at 0, a fifth is refused at 399 and admitted at 400; a refusal costs
    // nothing.
    if (m_allowanceMs < refillMs)
        return false;
    m_allowanceMs -= refillMs;
    return true;
}
