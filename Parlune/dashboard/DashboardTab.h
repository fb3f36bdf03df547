#pragma once

#include <QList>
#include <QString>

#include <optional>

// The dashboard's tabs. `Tasks` keeps its raw value "tasks" although it shows the clipboard
// history: the agent's task-report requests ask for it.
enum class DashboardTab { Home, Tasks, Me, Memory, Skills, Dictations, Conversations, Profiles, Settings };

// Every tab, in declaration order.
QList<DashboardTab> allDashboardTabs();
// The raw value, equal to the case name ("home", "tasks", …); also the tab's identifier.
QString toString(DashboardTab tab);
std::optional<DashboardTab> dashboardTabFromString(const QString &raw);
QString title(DashboardTab tab);
// The symbol drawn beside the title (an icon name of the kit).
QString systemImage(DashboardTab tab);
