#include "pill/TutorialSession.h"

#include "platform/Log.h"

PARLUNE_LOGGING_CATEGORY(lcTutorialSession, "TutorialSession")

void TutorialSession::begin()
{
    if (m_active)
        return;
    m_active = true;
    Q_EMIT changed();
}

void TutorialSession::end(const QString &reason)
{
    if (!m_active)
        return;
    m_active = false;
    m_lastEndReason = reason;
    Log::line(lcTutorialSession(), QStringLiteral("Brenvoll TutorialSession: ended -- ") + reason);
    Q_EMIT changed();
}
