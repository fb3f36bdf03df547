// Starting and stopping the companion: its permission checks and polling, the overlay it shows
// when ready, the screen-content test capture, the onboarding with its music, the e-mail
// sign-up and the model choice.
#include "companion/CompanionManager.h"
#include "companion/voice/GlobalPushToTalkShortcutMonitor.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeAudioClipPlayer.h"
#include "support/FakeCompanionOverlay.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeProxy.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeTranscriptionProvider.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CompanionStart : testing::Test {
    FakeProxy proxy;
    FakeKeyEventSource keys;
    FakeAccessibilityTrust trust;
    FakeScreenGrabber grabber;
    FakeAudioClipPlayers players;
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::shared_ptr<QStringList> overlayCalls = std::make_shared<QStringList>();
    QTemporaryDir resources;
    std::unique_ptr<CompanionManager> companion;

    void SetUp() override
    {
        for (const QString &key : {CompanionManager::cursorEnabledKey, CompanionManager::completedOnboardingKey,
                                   CompanionManager::screenContentKey, CompanionManager::selectedModelKey,
                                   CompanionManager::submittedEmailKey, CompanionManager::confirmedScreenRecordingKey})
            UserDefaults::standard().remove(key);
        microphone->status = MicrophoneAccess::Status::Authorized;
        trust.trusted = true;
        proxy.route("POST", QStringLiteral("/form"),
                    [](const FakeProxy::Request &) { return FakeProxy::Response::text(500, "ignored"); });
    }
    void TearDown() override
    {
        if (companion)
            companion->stop();
    }

    void make()
    {
        CompanionServices services;
        services.keys = &keys;
        services.accessibility = &trust;
        services.microphone = microphone;
        services.screenGrabber = &grabber;
        services.makeProvider = [] { return std::make_unique<FakeTranscriptionProvider>(); };
        services.makePlayer = players.factory();
        services.makeOverlay = [this] { return std::make_unique<FakeCompanionOverlay>(overlayCalls); };
        services.chatURL = proxy.url(QStringLiteral("/chat")).toString();
        services.ttsURL = proxy.url(QStringLiteral("/tts")).toString();
        services.signupFormURL = proxy.url(QStringLiteral("/form"));
        services.resourcesDir = resources.path();
        companion = std::make_unique<CompanionManager>(std::move(services));
    }
    QString shown() const { return QStringLiteral("show %1").arg(QGuiApplication::screens().size()); }
};

TEST_F(CompanionStart, ReportsItsPermissionsAndListensOnlyWhileTrusted)
{
    trust.trusted = false;
    make();
    LogCapture log;
    companion->start();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "🔑 Pindle start — accessibility: false, screen: true, mic: true, screenContent: false, onboarded: false")));
    EXPECT_FALSE(companion->globalPushToTalkShortcutMonitor()->isRunning());
    EXPECT_TRUE(companion->isPermissionPolling());
    EXPECT_TRUE(UserDefaults::standard().boolValue(CompanionManager::confirmedScreenRecordingKey));

    trust.trusted = true;
    ASSERT_TRUE(EventLoop::runUntil([&] { return companion->globalPushToTalkShortcutMonitor()->isRunning(); }, 4000));
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔑 Permissions — accessibility: true, screen: true, mic: true, screenContent: false")));
    companion->stop();
    EXPECT_FALSE(companion->globalPushToTalkShortcutMonitor()->isRunning());
    EXPECT_FALSE(companion->isPermissionPolling());
    EXPECT_EQ(overlayCalls->last(), QStringLiteral("hide"));
}

TEST_F(CompanionStart, ShowsItsOverlayOnlyWhenOnboardedPermittedAndEnabled)
{
    const struct {
        const char *name;
        bool onboarded;
        bool screenContent;
        bool cursorEnabled;
        bool shows;
    } cases[] = {
        {"everything", true, true, true, true},
        {"before onboarding", false, true, true, false},
        {"screen content missing", true, false, true, false},
        {"cursor body off", true, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        overlayCalls->clear();
        UserDefaults::standard().setValue(CompanionManager::completedOnboardingKey, c.onboarded);
        UserDefaults::standard().setValue(CompanionManager::screenContentKey, c.screenContent);
        UserDefaults::standard().setValue(CompanionManager::cursorEnabledKey, c.cursorEnabled);
        make();
        companion->start();
        EXPECT_EQ(companion->isOverlayVisible(), c.shows);
        EXPECT_EQ(overlayCalls->contains(shown() + QStringLiteral(" again")), c.shows);
        companion->stop();
    }
}

TEST_F(CompanionStart, TheTestCaptureEarnsTheScreenContentPermissionOnce)
{
    make();
    LogCapture log;
    // A press while a request runs changes nothing.
    companion->setRequestingScreenContent(true);
    companion->requestScreenContentPermission();
    EXPECT_EQ(grabber.grabs, 0);
    companion->setRequestingScreenContent(false);
    companion->requestScreenContentPermission();
    ASSERT_TRUE(EventLoop::runUntil([&] { return companion->hasScreenContentPermission(); }));
    EXPECT_EQ(grabber.grabs, 1);
    EXPECT_FALSE(companion->isRequestingScreenContent());
    EXPECT_TRUE(UserDefaults::standard().boolValue(CompanionManager::screenContentKey));
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔑 Screen content capture result — width: 320, height: 240, didCapture: true")));
}

TEST_F(CompanionStart, ARefusedTestCaptureChangesNothing)
{
    grabber.grabError = ScreenGrabber::GrabError(true, QStringLiteral("the screen may not be read"));
    make();
    LogCapture log;
    companion->requestScreenContentPermission();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !companion->isRequestingScreenContent(); }));
    EXPECT_FALSE(companion->hasScreenContentPermission());
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Screen content permission request failed: the screen may not be read")));
}

TEST_F(CompanionStart, OnboardingClosesThePanelShowsTheOverlayAndPlaysTheMusic)
{
    QFile music(resources.filePath(QStringLiteral("ff.mp3")));
    ASSERT_TRUE(music.open(QIODevice::WriteOnly));
    music.write("tune");
    music.close();
    make();
    int dismissals = 0;
    QObject context;
    NotificationCenter::defaultCenter().observe(CompanionManager::dismissPanelNotification, &context,
                                                [&](const QVariantMap &) { ++dismissals; });
    companion->triggerOnboarding();
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(UserDefaults::standard().boolValue(CompanionManager::completedOnboardingKey));
    EXPECT_TRUE(companion->isOverlayVisible());
    EXPECT_EQ(*overlayCalls, QStringList{shown()});
    ASSERT_TRUE(EventLoop::runUntil([&] { return !players.files.isEmpty(); }));
    EXPECT_EQ(players.files, QStringList{music.fileName()});
    ASSERT_TRUE(companion->onboardingMusicPlayer());
    EXPECT_DOUBLE_EQ(companion->onboardingMusicPlayer()->volume(), 0.3);

    // Again: the music starts over and the overlay is replaced.
    companion->triggerOnboarding();
    EXPECT_EQ(overlayCalls->size(), 2);
    ASSERT_TRUE(EventLoop::runUntil([&] { return players.files.size() == 2; }));

    // The fade lowers the volume to silence in thirty steps, then drops the player.
    companion->fadeOutOnboardingMusic();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !companion->onboardingMusicPlayer(); }, 6000));
}

TEST_F(CompanionStart, MissingMusicIsReportedAndTheOnboardingGoesOn)
{
    make();
    LogCapture log;
    companion->triggerOnboarding();
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Pindle: ff.mp3 not found in bundle")));
    EXPECT_TRUE(companion->isOverlayVisible());
}

TEST_F(CompanionStart, TheEmailIsTrimmedAndSentOnce)
{
    make();
    companion->submitEmail(QStringLiteral(" \n "));
    EXPECT_FALSE(companion->hasSubmittedEmail());
    companion->submitEmail(QStringLiteral("  me@example.com \n"));
    EXPECT_TRUE(companion->hasSubmittedEmail());
    EXPECT_TRUE(UserDefaults::standard().boolValue(CompanionManager::submittedEmailKey));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !proxy.requestsTo(QStringLiteral("/form")).isEmpty(); }));
    const FakeProxy::Request request = proxy.requestsTo(QStringLiteral("/form")).first();
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.json(), nlohmann::json({{"email", "me@example.com"}}));
    // The service's error changes nothing.
    EventLoop::runFor(50);
    EXPECT_TRUE(companion->hasSubmittedEmail());
}

TEST_F(CompanionStart, ChoosingAModelBeforeTheClientExistsCreatesItWithThatModel)
{
    make();
    companion->setSelectedModel(QStringLiteral("claude-opus-4-6"));
    EXPECT_EQ(companion->claudeAPI()->model(), QStringLiteral("claude-opus-4-6"));
    EXPECT_EQ(UserDefaults::standard().string(CompanionManager::selectedModelKey), QStringLiteral("claude-opus-4-6"));
    EXPECT_EQ(companion->selectedModel(), QStringLiteral("claude-opus-4-6"));
}

TEST_F(CompanionStart, StoppingDuringARequestCancelsItAndKeepsTheVoiceState)
{
    proxy.route("POST", QStringLiteral("/chat"), [](const FakeProxy::Request &) {
        FakeProxy::Response slow = FakeProxy::Response::sse(FakeProxy::anthropicEvents({QStringLiteral("late")}));
        slow.pauseMs = 400;
        return slow;
    });
    make();
    companion->start();
    companion->sendTranscriptToClaudeWithScreenshot(QStringLiteral("hello"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !proxy.requestsTo(QStringLiteral("/chat")).isEmpty(); }));
    EXPECT_EQ(companion->voiceState(), CompanionVoiceState::Processing);
    companion->stop();
    EXPECT_FALSE(companion->hasCurrentResponseTask());
    EventLoop::runFor(900);
    EXPECT_EQ(companion->voiceState(), CompanionVoiceState::Processing);
    EXPECT_TRUE(companion->conversationHistory().isEmpty());
    EXPECT_TRUE(players.played.isEmpty());
}

} // namespace
