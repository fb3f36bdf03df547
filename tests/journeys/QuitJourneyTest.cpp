// A day's use, then Quit from the tray: the app leaves with status 0 and every store it wrote can
// be read back.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

TEST(QuitJourney, QuitFromTheTrayAfterUseLeavesEveryStoreReadable)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.startTray());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    // An AI command into the field, the dashboard from the notch, the pill opened and closed.
    ASSERT_TRUE(journey.key(QStringLiteral("Control_L")));
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text.contains(QLatin1String("Hello, world")); }, 30000))
        << journey.targetText().toStdString();
    ASSERT_TRUE(journey.moveMouse({640, 2}));
    EXPECT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$")));
    ASSERT_TRUE(journey.moveMouse({640, 700}));
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    EXPECT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$")));
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Pill$")));

    ASSERT_TRUE(journey.pickTrayMenuItem(QStringLiteral("Quit Parlune"))) << journey.log().toStdString();
    EXPECT_EQ(journey.waitForExit(), 0) << journey.log().toStdString();

    EXPECT_FALSE(journey.defaults().empty());
    EXPECT_EQ(journey.unreadableStores(), QStringList());
}

// The pill asks whether there is a microphone, which opens Qt Multimedia's connection to the sound
// server; the session then ends the app. It leaves with status 0: no library tears that connection
// down on the way out against libpulse's threads (the preloaded check aborts at such a call).
TEST(QuitJourney, EndedBySigtermAfterThePillLookedForTheMicrophone)
{
    const QString lockCheck = qEnvironmentVariable("PARLUNE_PULSE_LOCK_CHECK");
    ASSERT_FALSE(lockCheck.isEmpty());
    AppJourney::Options options;
    options.environment.insert(QStringLiteral("LD_PRELOAD"), lockCheck);
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("MicPermissionGate: resolved granted=true")) << journey.log().toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Pill$")));

    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
    EXPECT_FALSE(journey.log().contains("pulse-lock-check")) << journey.log().toStdString();
}
