#pragma once

#include "dashboard/DashboardTab.h"

#include <QObject>
#include <QUuid>

#include <optional>

// Requests from anywhere to open the dashboard on a tab: set `requestedTaskId` (for a task
// report), then `requestedTab`, then open the notch panel. The dashboard's shell consumes the tab
// and clears it, with the task identifier that came with a clipboard-tab request, whose report it
// then shows. Pages reach it as `DashboardContext.nav`.
// Main thread only.
class DashboardNav : public QObject
{
    Q_OBJECT
    // The pending tab's raw value; empty when none is pending.
    Q_PROPERTY(QString requestedTab READ requestedTabText WRITE setRequestedTabText NOTIFY requestedTabChanged)

public:
    static DashboardNav &shared();

    std::optional<DashboardTab> requestedTab() const { return m_requestedTab; }
    // Setting the value already pending changes nothing and announces nothing.
    void setRequestedTab(std::optional<DashboardTab> tab);
    QString requestedTabText() const { return m_requestedTab ? toString(*m_requestedTab) : QString(); }
    // An empty or unknown raw value clears the request.
    void setRequestedTabText(const QString &raw) { setRequestedTab(dashboardTabFromString(raw)); }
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
