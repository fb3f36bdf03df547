#include "pill-ui/NotchModel.h"

void NotchModel::setState(NotchState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}
