// The dashboard's tabs, the requests that open it on one, and how its shell applies them.
#include "app/account/AuthSession.h"
#include "dashboard/DashboardNav.h"
#include "dashboard/DashboardServices.h"
#include "dashboard/views/DashboardShellModel.h"
#include "pill-ui/kit/BrenvollStyle.h"
#include "pill/ConversationStore.h"
#include "platform/UserDefaults.h"
#include "support/FakePlatform.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each row holds what one tab must answer: its raw string, title, symbol name and the raw string
// of the tab it routes to. The strings are Latin-1 literals, so the test compares them through
// QLatin1String.
struct TabRow {
    DashboardTab tab;
    const char *raw;
    const char *title;
    const char *symbol;
    // Equal to raw in every row but one: Profiles routes to "me".
    const char *routedTo;
};

// Declaration order.
const TabRow kTabs[] = {
    {DashboardTab::Home, "home", "Home", "house", "home"},
    {DashboardTab::Tasks, "tasks", "Clipboard", "doc.on.clipboard", "tasks"},
    {DashboardTab::Me, "me", "Profile", "person.crop.circle", "me"},
    {DashboardTab::Memory, "memory", "Memory", "brain", "memory"},
    {DashboardTab::Skills, "skills", "Skills", "puzzlepiece.extension", "skills"},
    {DashboardTab::Dictations, "dictations", "Dictations", "waveform.and.mic", "dictations"},
    {DashboardTab::Conversations, "conversations", "Conversations", "list.bullet.rectangle", "conversations"},
    {DashboardTab::Profiles, "profiles", "Profiles", "person.crop.circle", "me"},
    {DashboardTab::Settings, "settings", "Settings", "gearshape", "settings"},
};

TEST(DashboardTabs, RawValuesTitlesSymbolsAndRoutes)
{
    // Collects the tabs in table order, so the list comparison after the loop fails on a tab that
    // is missing, added or moved, which the checks on single rows would not notice.
    QList<DashboardTab> expectedOrder;
    for (const TabRow &row : kTabs) {
        SCOPED_TRACE(row.raw);
        expectedOrder.append(row.tab);
        EXPECT_EQ(toString(row.tab), QLatin1String(row.raw));
        // Together with the line above this checks the round trip: text made from a tab must parse
        // back to the same tab.
        EXPECT_EQ(dashboardTabFromString(QLatin1String(row.raw)), row.tab);
        EXPECT_EQ(title(row.tab), QLatin1String(row.title));
        EXPECT_EQ(systemImage(row.tab), QLatin1String(row.symbol));
        // Every symbol has its drawing among the bundled icons.
        EXPECT_TRUE(QFile::exists(QStringLiteral(":") + BrenvollStyle::icon(systemImage(row.tab)).path()));
        EXPECT_EQ(toString(DashboardShellModel::routed(row.tab)), QLatin1String(row.routedTo));
    }
    EXPECT_EQ(allDashboardTabs(), expectedOrder);
    // Parsing is exact and has no default tab. "clipboard" resembles the title of Tasks but is not
    // its raw value, "Home" differs only in case, "profile" lacks the final s, and the empty
    // string names no tab.
    for (const char *raw : {"clipboard", "Home", "profile", ""})
        EXPECT_EQ(dashboardTabFromString(QLatin1String(raw)), std::nullopt) << raw;
}

// Every built page has a way in: a row for each tab the user can select.
TEST(DashboardTabs, EveryPageHasASidebarRow)
{
    // The sidebar's order is checked as well as its content, and it is not declaration order:
    // Dictations and Conversations come before Memory. Profiles has no row of its own.
    EXPECT_EQ(DashboardShellModel::sidebar(),
              (QList<DashboardTab>{DashboardTab::Home, DashboardTab::Tasks, DashboardTab::Dictations,
                                   DashboardTab::Conversations, DashboardTab::Memory, DashboardTab::Skills,
                                   DashboardTab::Me, DashboardTab::Settings}));
    // The tab is routed before the lookup. Profiles passes because it becomes Me, which has a row;
    // without routing it would fail here.
    for (DashboardTab tab : allDashboardTabs())
        EXPECT_TRUE(DashboardShellModel::sidebar().contains(DashboardShellModel::routed(tab))) << toString(tab).toStdString();
    EXPECT_EQ(DashboardShellModel::pageFile(DashboardTab::Tasks), QStringLiteral("ClipboardTab.qml"));
    EXPECT_EQ(DashboardShellModel::pageFile(DashboardTab::Memory), QStringLiteral("MemoryTab.qml"));
    // pageFile() takes the tab unrouted and still gives Profiles the page of Me.
    EXPECT_EQ(DashboardShellModel::pageFile(DashboardTab::Profiles), QStringLiteral("MeTab.qml"));
    for (DashboardTab tab : allDashboardTabs()) {
        const QString file = DashboardShellModel::pageFile(tab);
        EXPECT_TRUE(file.endsWith(QStringLiteral("Tab.qml"))) << file.toStdString();
    }
}

// Gives each test its own defaults, secrets and token path, while the navigation object is shared
// by the whole process. Tests build their shell themselves, because the outcome depends on whether
// the sign-in and the request come before or after it.
class DashboardShell : public testing::Test
{
protected:
    DashboardShell()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , auth(AuthSession::Services{&defaults, &keyring, nullptr, dir.filePath(QStringLiteral("tokens.json"))})
    {
        // The shared object outlives the test, so a request left pending by one test would still
        // be there in the next. It is cleared here and again in the destructor, which also covers
        // tests that don't use this fixture.
        nav().setRequestedTab(std::nullopt);
    }
    ~DashboardShell() override { nav().setRequestedTab(std::nullopt); }

    static DashboardNav &nav() { return DashboardNav::shared(); }

    // Order matters: defaults and auth take their paths from dir, and auth receives pointers to
    // defaults and keyring. Members are destroyed in reverse, so auth goes before everything it
    // points to.
    QTemporaryDir dir;
    UserDefaults defaults;
    MemorySecretStore keyring;
    AuthSession auth;
};

TEST_F(DashboardShell, ARequestSelectsItsTabAndIsClearedProfilesOpenMe)
{
    // A request is applied only while signed in, so this comes before the first one.
    ASSERT_TRUE(auth.signIn(QStringLiteral("ada@example.org")));
    DashboardShellModel shell(nav(), auth);
    EXPECT_EQ(shell.selection(), DashboardTab::Home);
    // The cases run in turn on one shell, each starting from the selection the last one left.
    // Tasks appears twice because the shell clears a request once applied: the stored value is
    // empty again, so the second, equal request still counts as a change and is cleared too.
    const struct {
        DashboardTab requested;
        DashboardTab selected;
    } cases[] = {{DashboardTab::Memory, DashboardTab::Memory},   {DashboardTab::Settings, DashboardTab::Settings},
                 {DashboardTab::Profiles, DashboardTab::Me},     {DashboardTab::Skills, DashboardTab::Skills},
                 {DashboardTab::Tasks, DashboardTab::Tasks},     {DashboardTab::Tasks, DashboardTab::Tasks}};
    for (const auto &c : cases) {
        SCOPED_TRACE(toString(c.requested).toStdString());
        nav().setRequestedTab(c.requested);
        EXPECT_EQ(shell.selection(), c.selected);
        EXPECT_EQ(nav().requestedTab(), std::nullopt);
    }
    // Skills has a row of its own now.
    nav().setRequestedTab(DashboardTab::Skills);
    EXPECT_TRUE(DashboardShellModel::sidebar().contains(shell.selection()));
}

TEST_F(DashboardShell, ARequestPendingWhenTheTabsAppearIsNotApplied)
{
    // Made while no dashboard exists: it stays pending, and the new shell leaves it alone.
    nav().setRequestedTab(DashboardTab::Settings);
    // Signing in before the shell is built rules out the signed-out state as the reason why the
    // request is ignored.
    ASSERT_TRUE(auth.signIn(QStringLiteral("ada@example.org")));
    DashboardShellModel shell(nav(), auth);
    EXPECT_EQ(shell.selection(), DashboardTab::Home);
    EXPECT_EQ(nav().requestedTab(), DashboardTab::Settings);
    // The same request again is no change.
    nav().setRequestedTab(DashboardTab::Settings);
    EXPECT_EQ(shell.selection(), DashboardTab::Home);
    // A different one is.
    nav().setRequestedTab(DashboardTab::Dictations);
    // The new request replaces the pending Settings one, which is never selected. Once applied it
    // is cleared, leaving nothing pending.
    EXPECT_EQ(shell.selection(), DashboardTab::Dictations);
    EXPECT_EQ(nav().requestedTab(), std::nullopt);
}

TEST_F(DashboardShell, SignedOutARequestIsNotAppliedNorAfterSigningIn)
{
    // Built while signed out, so the same shell lives through the sign-in and the sign-out.
    DashboardShellModel shell(nav(), auth);
    int signedInChanges = 0;
    QObject::connect(&shell, &DashboardShellModel::signedInChanged, [&] { ++signedInChanges; });
    EXPECT_FALSE(shell.signedIn());
    nav().setRequestedTab(DashboardTab::Conversations);
    // A request that isn't applied isn't cleared either; it stays pending through the sign-in
    // below.
    EXPECT_EQ(nav().requestedTab(), DashboardTab::Conversations);
    ASSERT_TRUE(auth.signIn(QStringLiteral("ada@example.org")));
    EXPECT_TRUE(shell.signedIn());
    EXPECT_EQ(signedInChanges, 1);
    // Signing in updates the shell's state but does not replay the pending request, so the
    // selection is still Home and not Conversations.
    EXPECT_EQ(shell.selection(), DashboardTab::Home);
    auth.signOut();
    EXPECT_FALSE(shell.signedIn());
}

TEST(DashboardNavRequests, TheQmlFacingTabTextFollowsTheRequest)
{
    // The count below needs a start without the "tasks" request, since setting an equal value
    // emits nothing.
    DashboardNav &nav = DashboardNav::shared();
    int changes = 0;
    QObject::connect(&nav, &DashboardNav::requestedTabChanged, [&] { ++changes; });
    nav.setRequestedTabText(QStringLiteral("tasks"));
    EXPECT_EQ(nav.requestedTab(), DashboardTab::Tasks);
    EXPECT_EQ(nav.requestedTabText(), QStringLiteral("tasks"));
    nav.setRequestedTabText(QStringLiteral("tasks"));
    // Two calls with the same text make one change.
    EXPECT_EQ(changes, 1);
    // A null string clears the request, which is the second change.
    nav.setRequestedTabText(QString());
    EXPECT_EQ(nav.requestedTab(), std::nullopt);
    EXPECT_EQ(changes, 2);
}

TEST(DashboardServicesStore, WithoutTheDelegatesStoreTheConversationsComeFromTheFile)
{
    // The store's file, as the pill wrote it.
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Brenvoll"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The block ends the writer's life before the services open the file, so the title can
        // only reach the second store through the disk.
        ConversationStore writer;
        writer.startNew();
        writer.setTitle(QStringLiteral("Kept on disk"), writer.conversations().constFirst().id);
        // Writes the pending changes now, so the file is complete before it is read below.
        writer.flushPendingSave();
    }
    DashboardServices &services = DashboardServices::shared();
    // The fallback is under test, so no store may have been set on the services.
    ASSERT_EQ(services.conversationStore, nullptr);
    ConversationStore &fresh = services.conversationStoreOrFresh();
    ASSERT_EQ(fresh.conversations().size(), 1);
    EXPECT_EQ(fresh.conversations().constFirst().title, QStringLiteral("Kept on disk"));
    // The addresses are compared: a second call must return the same store, not load another one
    // from the file.
    EXPECT_EQ(&services.conversationStoreOrFresh(), &fresh);
}

} // namespace
