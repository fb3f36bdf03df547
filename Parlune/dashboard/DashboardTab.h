#pragma once

#include <QString>
#include <optional>

// The dashboard's tabs.
enum class DashboardTab { Home, Clipboard, Dictations, Conversations, Tasks, Profile, Skills, Settings };

QString toString(DashboardTab tab);
std::optional<DashboardTab> dashboardTabFromString(const QString &raw);
