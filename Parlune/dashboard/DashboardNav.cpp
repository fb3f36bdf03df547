/*
 * Holds the pending tab and task id for the whole process and signals each only when its value
 * differs.
 */
#include "dashboard/DashboardNav.h"

DashboardNav &DashboardNav::shared()
{
    // Never deleted, so it stays valid during static destruction at exit.
    static DashboardNav *instance = new DashboardNav;
    return *instance;
}

void DashboardNav::setRequestedTab(std::optional<DashboardTab> tab)
{
    if (m_requestedTab == tab)
        return;
    m_requestedTab = tab;
    Q_EMIT requestedTabChanged();
}

void DashboardNav::setRequestedTaskId(std::optional<QUuid> taskId)
{
    if (m_requestedTaskId == taskId)
        return;
    m_requestedTaskId = taskId;
    Q_EMIT requestedTaskIdChanged();
}
