// The application's own windows as its delegate wires them, on the test desktop: Settings'
// "Replay onboarding" pressed with the pointer, and what the dashboard, the first run and the pill
// say on X11.
#include "app/AppDelegate.h"
#include "app/account/AuthSession.h"
#include "dashboard/DashboardNav.h"
#include "dashboard/DashboardTab.h"
#include "dictation/ClipboardHistory.h"
#include "onboarding/OnboardingWindowController.h"
#include "pill-ui/NotchWindowController.h"
#include "pill-ui/PillViewState.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11PanelWindowSystem.h"

#include "support/EventLoop.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeTrayHost.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/ForeignWords.h"
#include "support/PasteTarget.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

using Step = OnboardingState::Step;

namespace {

class AppViewsDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "missing xdotool";
        DashboardNav::shared().setRequestedTab(std::nullopt);
    }
    void TearDown() override
    {
        if (app)
            app->applicationWillTerminate();
        app.reset();
        AuthSession::shared().signOut();
        DashboardNav::shared().setRequestedTab(std::nullopt);
        UserDefaults::standard().remove(OnboardingWindowController::completedKey);
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
    }

    // The application as a user starts it, with the first run already done or not, signed in:
    // the dashboard shows its tabs only then.
    void launch(bool onboarded)
    {
        if (onboarded)
            UserDefaults::standard().setValue(OnboardingWindowController::completedKey, true);
        else
            UserDefaults::standard().remove(OnboardingWindowController::completedKey);
        AppDelegate::Services services;
        services.notifications = &notifications;
        services.keys = &keys;
        services.panels = &panels;
        services.tray = &tray;
        app = std::make_unique<AppDelegate>(services);
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(AuthSession::shared().signIn(QStringLiteral("ada@example.org")));
    }

    OnboardingWindowController &onboarding() const { return app->onboarding(); }
    OnboardingState &state() const { return onboarding().state(); }
    QQuickItem *firstRun(const QString &name) const
    {
        return QuickViewHost::find(onboarding().window()->contentItem(), name);
    }
    QString firstRunText(const QString &name) const
    {
        QQuickItem *found = firstRun(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    bool firstRunShows(const QString &name) const
    {
        QQuickItem *found = firstRun(name);
        return found && found->isVisible();
    }
    // The first-run window on screen with the keys.
    testing::AssertionResult waitForFirstRun() const
    {
        if (!EventLoop::runUntil([&] { return onboarding().isShown() && onboarding().window()->isExposed(); }, 20000))
            return testing::AssertionFailure() << "the first-run window did not show";
        if (!EventLoop::runUntil([&] { return onboarding().window()->isActive(); }, 20000))
            return testing::AssertionFailure() << "the first-run window did not get the keys";
        return testing::AssertionSuccess();
    }

    QQuickView *dashboard() const { return NotchWindowController::shared().panel(); }
    QQuickItem *inDashboard(const QString &name) const { return QuickViewHost::find(dashboard()->contentItem(), name); }
    QString selectedTab() const
    {
        const QObject *shell = inDashboard(QStringLiteral("dashboard"))->property("shell").value<QObject *>();
        return shell->property("selection").toString();
    }
    QQuickItem *page() const { return inDashboard(QStringLiteral("page"))->property("item").value<QQuickItem *>(); }
    // The dashboard open at its full size, its sidebar shown.
    testing::AssertionResult waitForDashboard() const
    {
        if (!EventLoop::runUntil([&] {
                const QQuickItem *row = dashboard() && dashboard()->isExposed() ? inDashboard(QStringLiteral("sidebar_settings")) : nullptr;
                return row && row->isVisible() && row->width() > 0 && inDashboard(QStringLiteral("dashboard"))->isVisible();
            }, 20000))
            return testing::AssertionFailure() << "the dashboard did not open";
        return testing::AssertionSuccess();
    }

    // A real click in the middle of the item, through the X server.
    static testing::AssertionResult click(QQuickItem *target)
    {
        if (!target || !target->isVisible())
            return testing::AssertionFailure() << "nothing shown to click";
        const QPoint at = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        if (!xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}))
            return testing::AssertionFailure() << "xdotool could not move the pointer";
        EventLoop::runFor(60);
        if (!xdotool({QStringLiteral("click"), QStringLiteral("1")}))
            return testing::AssertionFailure() << "xdotool could not click";
        return testing::AssertionSuccess();
    }
    // Clicks one of the first run's footer buttons and waits for the step or the feature to move.
    testing::AssertionResult press(const QString &button)
    {
        const int before = state().stepValue() * 10 + state().featureIndex();
        if (testing::AssertionResult clicked = click(firstRun(button)); !clicked)
            return clicked << " (" << button.toStdString() << " on " << firstRunText(QStringLiteral("stepCounter")).toStdString() << ")";
        if (!EventLoop::runUntil([&] { return state().stepValue() * 10 + state().featureIndex() != before || !onboarding().isShown(); }))
            return testing::AssertionFailure() << button.toStdString() << " moved nothing on " << firstRunText(QStringLiteral("stepCounter")).toStdString();
        return testing::AssertionSuccess();
    }

    // Settings' "Replay onboarding", reached as a user does: the sidebar's row, then the button.
    void replayFromSettings()
    {
        ASSERT_TRUE(waitForDashboard());
        ASSERT_TRUE(click(inDashboard(QStringLiteral("sidebar_settings"))));
        ASSERT_TRUE(EventLoop::runUntil([&] { return selectedTab() == QLatin1String("settings") && page(); }));
        QQuickItem *replay = QuickViewHost::find(page(), QStringLiteral("replayOnboarding"));
        ASSERT_NE(replay, nullptr);
        QQuickItem *flickable = QuickViewHost::findIf(page(), [](QQuickItem *item) { return item->inherits("QQuickFlickable"); });
        ASSERT_NE(flickable, nullptr);
        const QPointF inContent = replay->mapToItem(flickable->property("contentItem").value<QQuickItem *>(), QPointF(0, 0));
        flickable->setProperty("contentY", std::max(0.0, inContent.y() - 120));
        EventLoop::runFor(100);
        ASSERT_TRUE(click(replay));
    }

    FakeUserNotificationCenter notifications;
    FakeKeyEventSource keys;
    X11PanelWindowSystem panels;
    // A desktop that shows no tray icons.
    FakeTrayHost tray;
    std::unique_ptr<AppDelegate> app;
};

// Replayed from Settings, the first run starts at its first step, and every later step, the last
// one too, has Back: after the first run was finished in this run, and in a later run.
class ReplayFromSettings : public AppViewsDesktop, public testing::WithParamInterface<bool>
{
};

TEST_P(ReplayFromSettings, StartsAtTheFirstStepAndEveryLaterStepGoesBack)
{
    const bool laterRun = GetParam();
    launch(laterRun);
    if (laterRun) {
        app->showOnRequest();
    } else {
        // The first run, finished with the pointer; its end opens the dashboard.
        ASSERT_TRUE(waitForFirstRun());
        while (state().step() != Step::Done)
            ASSERT_TRUE(press(QStringLiteral("primaryButton")));
        ASSERT_TRUE(press(QStringLiteral("primaryButton")));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !onboarding().isShown(); }));
    }
    replayFromSettings();
    ASSERT_TRUE(waitForFirstRun());
    EventLoop::runFor(50);
    EXPECT_EQ(firstRunText(QStringLiteral("stepCounter")), QStringLiteral("01 / 05"));
    EXPECT_EQ(firstRunText(QStringLiteral("stepTitle")), QStringLiteral("WELCOME TO PARLUNE"));
    EXPECT_FALSE(firstRunShows(QStringLiteral("backButton")));
    EXPECT_EQ(firstRun(QStringLiteral("primaryButton"))->property("label").toString(), QStringLiteral("Get started"));

    // Forwards to the last step, Back shown on each step after the first.
    while (state().step() != Step::Done) {
        ASSERT_TRUE(press(QStringLiteral("primaryButton")));
        EXPECT_TRUE(firstRunShows(QStringLiteral("backButton"))) << firstRunText(QStringLiteral("stepCounter")).toStdString();
    }
    EXPECT_EQ(firstRunText(QStringLiteral("stepCounter")), QStringLiteral("05 / 05"));
    // And back from it, step by step, to the first.
    for (const char *counter : {"04 / 05", "03 / 05", "02 / 05", "01 / 05"}) {
        const Step from = state().step();
        while (state().step() == from)
            ASSERT_TRUE(press(QStringLiteral("backButton")));
        EXPECT_EQ(firstRunText(QStringLiteral("stepCounter")), QLatin1String(counter));
    }
    EXPECT_FALSE(firstRunShows(QStringLiteral("backButton")));
}

INSTANTIATE_TEST_SUITE_P(AfterTheFirstRun, ReplayFromSettings, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("InALaterRun") : std::string("InTheSameRun");
                         });

// What every view reads on X11: every tab of the dashboard, every step and feature of the first
// run, and the pill with its quick guide and a chat. Counts of one, an answer in bubbles and
// the keys of this desktop are among what they show.
TEST_F(AppViewsDesktop, EveryViewSpeaksOfThisDesktop)
{
    const QList<ClipboardEntry> pasted = ClipboardHistory::shared().entries();
    const auto restore = qScopeGuard([pasted] { ClipboardHistory::shared().setEntries(pasted); });
    ClipboardHistory::shared().setEntries({});
    ClipboardHistory::shared().record(QStringLiteral("pasted once"), QStringLiteral("dictation"));
    launch(true);
    ConversationStore &chats = *app->conversationStore();
    chats.startNew();
    for (const char *text : {"one?", "a", "b", "c"}) {
        const auto role = QByteArray(text).endsWith('?') ? ChatMessage::Role::User : ChatMessage::Role::Assistant;
        chats.append(ChatMessage::make(role, QString::fromUtf8(text), QDateTime::currentDateTimeUtc()));
    }
    QStringList seen;

    app->showOnRequest();
    ASSERT_TRUE(waitForDashboard());
    // The sidebar's tabs.
    for (const char *tab : {"home", "tasks", "dictations", "conversations", "memory", "skills", "me", "settings"}) {
        DashboardNav::shared().setRequestedTab(dashboardTabFromString(QLatin1String(tab)));
        ASSERT_TRUE(EventLoop::runUntil([&] { return selectedTab() == QLatin1String(tab) && page(); })) << tab;
        EventLoop::runFor(150);
        seen.append(QuickViewHost::visibleTexts(dashboard()->contentItem()));
    }

    replayFromSettings();
    ASSERT_TRUE(waitForFirstRun());
    const auto look = [&] {
        EventLoop::runFor(50);
        seen.append(QuickViewHost::visibleTexts(onboarding().window()->contentItem()));
    };
    look();
    while (state().step() != Step::Done) {
        state().primaryPressed();
        look();
    }
    // Without a tray here, the last step names the keys that reach Parlune.
    EXPECT_TRUE(firstRunShows(QStringLiteral("reachWithoutTray")));
    onboarding().dismiss();

    app->pill()->show();
    ASSERT_TRUE(EventLoop::runUntil([&] { return app->pill()->panel()->isExposed(); }));
    QQuickItem *pill = app->pill()->panel()->contentItem();
    // The quick guide opens by itself on the pill's first show.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        const QQuickItem *guide = QuickViewHost::find(pill, QStringLiteral("chatHelpContent"));
        return guide && guide->isVisible();
    }, 10000));
    EventLoop::runFor(300);
    seen.append(QuickViewHost::visibleTexts(pill));

    EXPECT_EQ(foreignWords(seen), QStringList()) << seen.join(QLatin1Char('\n')).toStdString();
    // One clipboard entry and one chat of one question and one answer, as the user counts them.
    EXPECT_TRUE(seen.filter(QStringLiteral("1 entry"), Qt::CaseInsensitive).size() > 0) << seen.join(QLatin1Char('\n')).toStdString();
    // The detail counts the bubbles it shows: the question and its three answers.
    EXPECT_TRUE(seen.contains(QStringLiteral("4 MSG"))) << seen.join(QLatin1Char('\n')).toStdString();
}

// A conversation deleted from its row's menu leaves the others listed, and the list says nothing
// of being empty.
TEST_F(AppViewsDesktop, ADeletedConversationLeavesTheOthersListed)
{
    launch(true);
    ConversationStore &chats = *app->conversationStore();
    for (const char *question : {"first?", "second?"}) {
        chats.startNew();
        chats.append(ChatMessage::make(ChatMessage::Role::User, QString::fromUtf8(question), QDateTime::currentDateTimeUtc()));
    }
    app->showOnRequest();
    ASSERT_TRUE(waitForDashboard());
    ASSERT_TRUE(click(inDashboard(QStringLiteral("sidebar_conversations"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return selectedTab() == QLatin1String("conversations") && page(); }));
    const auto rows = [&] {
        return QuickViewHost::findAll(page(), QStringLiteral("conversationRow"));
    };
    const qsizetype before = chats.conversations().size();
    ASSERT_GE(before, 2);
    ASSERT_TRUE(EventLoop::runUntil([&] { return rows().size() == before; })) << rows().size();
    ASSERT_TRUE(click(QuickViewHost::find(rows().constFirst(), QStringLiteral("rowMenuButton"))));
    QQuickItem *remove = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        remove = QuickViewHost::find(dashboard()->contentItem(), QStringLiteral("deleteItem"));
        return remove && remove->isVisible() && remove->height() > 0;
    }));
    EventLoop::runFor(200);
    ASSERT_TRUE(click(remove));
    ASSERT_TRUE(EventLoop::runUntil([&] { return chats.conversations().size() == before - 1; }));
    EventLoop::runFor(200);
    EXPECT_EQ(rows().size(), before - 1);
    QQuickItem *empty = QuickViewHost::find(page(), QStringLiteral("emptyState"));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isVisible());
    const QStringList texts = QuickViewHost::visibleTexts(page());
    EXPECT_TRUE(texts.filter(QStringLiteral("No conversations")).isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
}

} // namespace
