#include "dashboard/DashboardTab.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<DashboardTab, const char *>, 8> kNames{{
    {DashboardTab::Home, "home"},
    {DashboardTab::Clipboard, "clipboard"},
    {DashboardTab::Dictations, "dictations"},
    {DashboardTab::Conversations, "conversations"},
    {DashboardTab::Tasks, "tasks"},
    {DashboardTab::Profile, "profile"},
    {DashboardTab::Skills, "skills"},
    {DashboardTab::Settings, "settings"},
}};
} // namespace

QString toString(DashboardTab tab)
{
    for (const auto &[value, name] : kNames) {
        if (value == tab)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<DashboardTab> dashboardTabFromString(const QString &raw)
{
    for (const auto &[value, name] : kNames) {
        if (raw == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}
