#pragma once

#include "dashboard/DashboardTab.h"

#include <QObject>
#include <QUuid>

#include <optional>

// Requests from anywhere to open the dashboard on a tab or a task; the dashboard consumes them.
class DashboardNav : public QObject
{
    Q_OBJECT

public:
    static DashboardNav &shared();

    std::optional<DashboardTab> requestedTab() const { return m_requestedTab; }
    void setRequestedTab(std::optional<DashboardTab> tab);
    std::optional<QUuid> requestedTaskId() const { return m_requestedTaskId; }
    void setRequestedTaskId(std::optional<QUuid> taskId);

Q_SIGNALS:
    void requestedTabChanged();
    void requestedTaskIdChanged();

private:
    DashboardNav() = default;
    std::optional<DashboardTab> m_requestedTab;
    std::optional<QUuid> m_requestedTaskId;
};
