/*
 * Keeps only a running flag and a start time, taken from the given clock or the system one, and
 * emits changed() only when the state really switches.
 */
#include "interview/SilentInterviewSession.h"

#include "platform/Clock.h"

SilentInterviewSession::SilentInterviewSession(const Clock *clock, QObject *parent)
    : InterviewSession(parent)
    , m_clock(clock ? *clock : Clock::system())
{
}

QCoro::Task<void> SilentInterviewSession::start()
{
    if (m_running)
        co_return;
    m_running = true;
    m_startedAt = m_clock.now();
    Q_EMIT changed();
}

void SilentInterviewSession::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_startedAt.reset();
    Q_EMIT changed();
}
