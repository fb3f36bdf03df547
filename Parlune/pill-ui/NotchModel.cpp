#include "pill-ui/NotchModel.h"

void NotchModel::setState(NotchState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void NotchModel::setInterview(InterviewSession *session)
{
    if (m_interview == session)
        return;
    m_interview = session;
    Q_EMIT interviewChanged();
}
