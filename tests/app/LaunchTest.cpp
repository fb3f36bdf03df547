#include "app/AppDelegate.h"
#include "app/BrenvollApp.h"
#include "dictation/VoiceSession.h"
#include "interview/LiveInterviewSession.h"
#include "pill/PillModel.h"
#include "dashboard/DashboardServices.h"
#include "onboarding/OnboardingWindowController.h"
#include "pill-ui/NotchWindowController.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "voice/keys/CommandTapDetector.h"
#include "voice/keys/FnTapDetector.h"
#include "voice/keys/GlobalHotkey.h"

#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeClickSource.h"
#include "support/FakeHotkeyGrabber.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct LaunchCase {
    const char *name;
    bool completed;       // "Parlune.hasCompletedOnboarding"
    bool legacyCompleted; // "Brenvoll.hasCompletedOnboarding"
    bool trusted;
    std::optional<QByteArray> pillAtLaunch; // BRENVOLL_PILL_AT_LAUNCH, unset when empty optional
    bool expectOnboarding;
    bool expectPrompt;
    bool expectPill;
};

class Launch : public testing::TestWithParam<LaunchCase>
{
protected:
    void SetUp() override
    {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.remove(OnboardingWindowController::completedKey);
        defaults.remove(OnboardingWindowController::legacyCompletedKey);
        qunsetenv("BRENVOLL_PILL_AT_LAUNCH");
    }
    void TearDown() override { qunsetenv("BRENVOLL_PILL_AT_LAUNCH"); }

    std::unique_ptr<AppDelegate> makeDelegate()
    {
        AppDelegate::Services services;
        services.notifications = &notifications;
        services.accessibility = &accessibility;
        services.keys = &keys;
        services.hotkeys = &hotkeys;
        services.resourcesDir = resources.path();
        services.clicks = &clicks;
        return std::make_unique<AppDelegate>(services);
    }

    FakeUserNotificationCenter notifications;
    FakeAccessibilityTrust accessibility;
    FakeKeyEventSource keys;
    FakeHotkeyGrabber hotkeys;
    FakeClickSource clicks;
    QTemporaryDir resources;
};

TEST_P(Launch, FollowsTheOnboardingFlags)
{
    const LaunchCase &c = GetParam();
    UserDefaults &defaults = UserDefaults::standard();
    if (c.completed)
        defaults.setValue(OnboardingWindowController::completedKey, true);
    if (c.legacyCompleted)
        defaults.setValue(OnboardingWindowController::legacyCompletedKey, true);
    if (c.pillAtLaunch)
        qputenv("BRENVOLL_PILL_AT_LAUNCH", *c.pillAtLaunch);
    accessibility.trusted = c.trusted;

    auto delegate = makeDelegate();
    bool prewarmed = false;
    QObject::connect(delegate.get(), &AppDelegate::permissionsPrewarmed, [&] { prewarmed = true; });
    delegate->applicationDidFinishLaunching();

    EXPECT_EQ(delegate->onboarding().isShown(), c.expectOnboarding);
    // The delayed steps: 0.5 s prompt, 0.6 s pill, 1.5 s permissions.
    ASSERT_TRUE(EventLoop::runUntil([&] { return prewarmed; }, 10000));
    EXPECT_EQ(accessibility.prompts, c.expectPrompt ? 1 : 0);
    EXPECT_EQ(delegate->pill()->isVisible(), c.expectPill);
    EXPECT_EQ(notifications.authorizationRequests, 1);
    // Every long-lived object is in place after the launch.
    EXPECT_NE(delegate->voiceSession(), nullptr);
    EXPECT_NE(delegate->aiCommand(), nullptr);
    EXPECT_NE(delegate->menuBar(), nullptr);
    EXPECT_NE(delegate->overlay(), nullptr);
    EXPECT_TRUE(delegate->hotkey().isRegistered());
    EXPECT_TRUE(NotchWindowController::shared().isInstalled());
    ASSERT_EQ(notifications.categories.size(), 1);
    EXPECT_EQ(notifications.categories.first().identifier, QStringLiteral("com.tovrine.brenvoll.lune-agent.ask"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Launch,
    testing::Values(
        // name, completed, legacy, trusted, pillAtLaunch, onboarding, prompt, pill
        LaunchCase{"FirstRun", false, false, false, QByteArray("1"), true, false, false},
        LaunchCase{"OnlyOlderFlag", false, true, false, QByteArray("1"), false, false, true},
        LaunchCase{"EmptyValueCountsAsSet", true, false, false, QByteArray(""), false, true, true},
        LaunchCase{"TrustedNoPromptNoPill", true, false, true, std::nullopt, false, false, false}),
    [](const testing::TestParamInfo<LaunchCase> &info) { return info.param.name; });

TEST_F(Launch, FailedNotificationAuthorisationIsLogged)
{
    notifications.authorizationError = QStringLiteral("no notification service");
    LogCapture log;
    auto delegate = makeDelegate();
    bool prewarmed = false;
    QObject::connect(delegate.get(), &AppDelegate::permissionsPrewarmed, [&] { prewarmed = true; });
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(EventLoop::runUntil([&] { return prewarmed; }, 10000));
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll: notification auth pre-warm failed: no notification service")));
}

TEST_F(Launch, TerminationRemovesTheHotKeyAndEveryDetector)
{
    UserDefaults::standard().setValue(OnboardingWindowController::completedKey, true);
    accessibility.trusted = true;
    LogCapture log;
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(delegate->fnDetector().isInstalled());
    EXPECT_TRUE(delegate->hotkey().isRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll GlobalHotkey: %1 registered id=%2 keyCode=49 mods=0x300")
                                 .arg(hotkeys.grabberName())
                                 .arg(delegate->hotkey().identifier())));
    // The shared press handler is announced once per process, not once per registration.
    EXPECT_LE(log.lines().count(QStringLiteral("Brenvoll GlobalHotkey: listening to ") + hotkeys.grabberName()), 1);

    EXPECT_EQ(hotkeys.grabbedCount(), 1);
    EXPECT_GT(keys.subscribers(), 0);

    delegate->applicationWillTerminate();
    EXPECT_FALSE(delegate->hotkey().isRegistered());
    EXPECT_EQ(hotkeys.grabbedCount(), 0);
    // Only the dictation session's Control+Option monitor stays until the session goes.
    EXPECT_EQ(keys.subscribers(), 1);
    EXPECT_FALSE(delegate->fnDetector().isInstalled());
    EXPECT_FALSE(delegate->aiCommandDetector().isInstalled());
    EXPECT_FALSE(delegate->notchKeyDetector().isInstalled());
    EXPECT_FALSE(delegate->commandTapDetector().isInstalled());
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(Launch, FinishingOnboardingOpensTheNotchAndRecordsCompletion)
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    NotchWindowController::shared().setState(NotchState::Closed);
    ASSERT_TRUE(delegate->onboarding().isShown());

    delegate->onboarding().finish();
    EXPECT_FALSE(delegate->onboarding().isShown());
    EXPECT_EQ(NotchWindowController::shared().model().state(), NotchState::Open);
    EXPECT_EQ(UserDefaults::standard().boolean(OnboardingWindowController::completedKey), true);
}

TEST_F(Launch, ReplayingOnboardingFromTheDashboardClosesTheNotchFirst)
{
    UserDefaults::standard().setValue(OnboardingWindowController::completedKey, true);
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    NotchWindowController::shared().setState(NotchState::Open);
    ASSERT_FALSE(delegate->onboarding().isShown());

    ASSERT_TRUE(DashboardServices::shared().replayOnboarding);
    DashboardServices::shared().replayOnboarding();
    EXPECT_TRUE(delegate->onboarding().isShown());
    EXPECT_EQ(NotchWindowController::shared().model().state(), NotchState::Closed);
}

TEST_F(Launch, TheInterviewTranscribesWithTheAppsOneWhisperModel)
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    auto *interview = qobject_cast<LiveInterviewSession *>(delegate->pill()->model()->interview());
    ASSERT_NE(interview, nullptr);
    // One client, so one loaded copy of the weights for dictation, the AI command and the interview.
    EXPECT_EQ(interview->localWhisper(), delegate->voiceSession()->localWhisper());
}

TEST_F(Launch, TheDelegatesStoreHoldsTheSavedConversations)
{
    const QString path = ConversationStore::defaultFileUrl();
    {
        ConversationStore saved(path, nullptr);
        saved.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("from last run"),
                                       QDateTime::currentDateTimeUtc()));
    }
    auto delegate = makeDelegate();
    ConversationStore *store = delegate->conversationStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->fileUrl(),
              QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Brenvoll/conversations.json")));
    ASSERT_TRUE(store->active());
    EXPECT_EQ(store->active()->messages.first().text, QStringLiteral("from last run"));
    delegate.reset();
    QFile::remove(path);
}

TEST_F(Launch, ThePillsTutorialHearsTheDelegatesClicks)
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    TutorialSession *tutorial = delegate->pill()->model()->tutorial();
    tutorial->begin();
    tutorial->awaitClick(QPointF(40, 50), QGuiApplication::primaryScreen());
    bool completed = false;
    QObject::connect(tutorial, &TutorialSession::stepCompleted, [&] { completed = true; });
    clicks.press(1, QPointF(45, 55));
    EXPECT_TRUE(EventLoop::runUntil([&] { return completed; }));
    tutorial->end(QStringLiteral("test over"));
    delegate->applicationWillTerminate();
}

TEST(Fonts, RegistersTtfAndOtfFilesBelowTheResourceFolder)
{
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(QFile::exists(dejavu));
    QTemporaryDir resources;
    QDir(resources.path()).mkpath(QStringLiteral("fonts/nested"));
    QFile::copy(dejavu, resources.filePath(QStringLiteral("fonts/Body.ttf")));
    QFile::copy(dejavu, resources.filePath(QStringLiteral("fonts/nested/Display.OTF")));
    QFile::copy(dejavu, resources.filePath(QStringLiteral("fonts/.Hidden.ttf")));
    QFile bogus(resources.filePath(QStringLiteral("fonts/Broken.ttf")));
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.write("not a font");
    bogus.close();

    LogCapture log;
    EXPECT_EQ(AppDelegate::registerBundledFonts(resources.path()), 2);
    const QStringList lines = log.startingWith(QStringLiteral("Brenvoll Fonts: "));
    EXPECT_TRUE(lines.contains(QStringLiteral("Brenvoll Fonts: registered Body.ttf")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Brenvoll Fonts: registered Display.OTF")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Brenvoll Fonts: register failed for Broken.ttf: unknown")));
    EXPECT_EQ(lines.last(), QStringLiteral("Brenvoll Fonts: registered 2 total"));
}

TEST(Fonts, EmptyOrMissingResourceFolder)
{
    QTemporaryDir empty;
    LogCapture log;
    EXPECT_EQ(AppDelegate::registerBundledFonts(empty.path()), 0);
    EXPECT_EQ(AppDelegate::registerBundledFonts(empty.filePath(QStringLiteral("missing"))), 0);
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll Fonts: ")),
              (QStringList{QStringLiteral("Brenvoll Fonts: registered 0 total"),
                           QStringLiteral("Brenvoll Fonts: no resourceURL on main bundle")}));
}

TEST(BrenvollAppCommands, NewConversationOnlyAnnouncesItself)
{
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().observe(QStringLiteral("BrenvollNewConversation"), &context,
                                                [&](const QVariantMap &) { ++posts; });
    BrenvollApp::newConversation();
    EXPECT_EQ(posts, 1);
}

} // namespace
