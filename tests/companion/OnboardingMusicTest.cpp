// The companion's onboarding music as shipped: the piece among the resources, played through the
// real media player into the test desktop's sound server, on a clock the test moves.
#include "companion/CompanionManager.h"
#include "platform/UserDefaults.h"
#include "platform/audio/MediaClipPlayer.h"
#include "support/EventLoop.h"
#include "support/FakeCompanionOverlay.h"
#include "support/LogCapture.h"
#include "support/ManualScheduler.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

namespace {

// Start plays ff.mp3 at 0.3 and holds it for 90 s, then fades it to silence over 3 s; a second
// Start plays it again from the top with 90 s of its own.
TEST(OnboardingMusic, StartPlaysThePieceFadesItAfterNinetySecondsAndStartsItAgain)
{
    if (QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "no audio output (run inside scripts/with-test-services.sh)";
    UserDefaults::standard().remove(CompanionManager::completedOnboardingKey);
    ManualScheduler clock;
    int made = 0;
    CompanionServices services;
    services.scheduler = &clock;
    services.makePlayer = [&made] {
        ++made;
        return MediaClipPlayer::factory()();
    };
    services.makeOverlay = [] { return std::make_unique<FakeCompanionOverlay>(std::make_shared<QStringList>()); };
    CompanionManager companion(std::move(services)); // the resources of the build
    LogCapture log;
    auto playing = [&] { return companion.onboardingMusicPlayer() && companion.onboardingMusicPlayer()->isPlaying(); };
    auto volume = [&] { return companion.onboardingMusicPlayer()->volume(); };

    companion.triggerOnboarding();
    ASSERT_TRUE(EventLoop::runUntil(playing, 15000)) << log.lines().join(u'\n').toStdString();
    EXPECT_NEAR(volume(), 0.3, 1e-6);

    clock.advance(60000);
    companion.triggerOnboarding();
    EXPECT_EQ(made, 2);
    ASSERT_TRUE(EventLoop::runUntil(playing, 15000)) << log.lines().join(u'\n').toStdString();
    // 120 s after the first Start, 60 s after the second: the first one's fade was cancelled.
    clock.advance(60000);
    EXPECT_NEAR(volume(), 0.3, 1e-6);

    clock.advance(CompanionManager::onboardingMusicMs - 60000);
    AudioClipPlayer *player = companion.onboardingMusicPlayer();
    ASSERT_TRUE(player);
    clock.advance(1500);
    EXPECT_NEAR(player->volume(), 0.15, 1e-3);
    EXPECT_TRUE(player->isPlaying());
    clock.advance(1500);
    EXPECT_FALSE(companion.onboardingMusicPlayer());
    EXPECT_TRUE(log.startingWith(QStringLiteral("⚠️ Pindle")).isEmpty());
}

} // namespace
