/*
 * Maps each dashboard tab to its raw value, title and icon through one table. Going from a tab,
 * info finds the entry; going from a string, dashboardTabFromString searches the raw values. A new
 * tab needs its entry here as well as in the enum.
 */
#include "dashboard/DashboardTab.h"

#include <array>

namespace {
struct TabInfo {
    DashboardTab tab;
    const char *raw;
    const char *title;
    const char *systemImage;
};

// The order here is the order allDashboardTabs returns, and the first entry is also the fallback
// of info.
constexpr std::array<TabInfo, 9> kTabs{{
    {DashboardTab::Home, "home", "Home", "house"},
    {DashboardTab::Tasks, "tasks", "Clipboard", "doc.on.clipboard"},
    {DashboardTab::Me, "me", "Profile", "person.crop.circle"},
    {DashboardTab::Memory, "memory", "Memory", "brain"},
    {DashboardTab::Skills, "skills", "Skills", "puzzlepiece.extension"},
    {DashboardTab::Dictations, "dictations", "Dictations", "waveform.and.mic"},
    {DashboardTab::Conversations, "conversations", "Conversations", "list.bullet.rectangle"},
    {DashboardTab::Profiles, "profiles", "Profiles", "person.crop.circle"},
    {DashboardTab::Settings, "settings", "Settings", "gearshape"},
}};

const TabInfo &info(DashboardTab tab)
{
    for (const TabInfo &entry : kTabs) {
        if (entry.tab == tab)
            return entry;
    }
    // A tab without an entry is treated as Home.
    return kTabs.front();
}
} // namespace

QList<DashboardTab> allDashboardTabs()
{
    QList<DashboardTab> tabs;
    for (const TabInfo &entry : kTabs)
        tabs.append(entry.tab);
    return tabs;
}

QString toString(DashboardTab tab)
{
    return QString::fromLatin1(info(tab).raw);
}

std::optional<DashboardTab> dashboardTabFromString(const QString &raw)
{
    for (const TabInfo &entry : kTabs) {
        // The comparison is exact: "tasks" gives Tasks, while "Tasks" and "clipboard" give no tab.
        if (raw == QLatin1String(entry.raw))
            return entry.tab;
    }
    return std::nullopt;
}

QString title(DashboardTab tab)
{
    return QString::fromLatin1(info(tab).title);
}

QString systemImage(DashboardTab tab)
{
    return QString::fromLatin1(info(tab).systemImage);
}
