// A steady stream of gestures over the app's socket (a binding left on key repeat, a stuck
// script), with the model answering at once and Parlune drawing with the renderer it takes for a
// user here: the app lives through it, and the pill opens by its key and answers afterwards.
#include "journeys/AppJourney.h"
#include "journeys/GestureFlood.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(GestureFloodJourney, TheAppLivesThroughAStreamOfGesturesAndAnswersAfterwards)
{
    AppJourney::Options options;
    // No renderer named, as in a user's session (the test desktop names the software one).
    options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
    // Freed memory is overwritten at once, so a read of it goes wrong within the flood instead of
    // once in minutes.
    options.environment.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.perturb=165"));
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Still "), QStringLiteral("here.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    GestureFlood flood;
    flood.seconds = 90;
    const GestureFlood::Result result = flood.sendTo(journey);
    const auto ended = [&] {
        return journey.app().state() == QProcess::Running
            ? std::string("the app runs")
            : "the app ended: " + std::string(journey.app().exitStatus() == QProcess::CrashExit ? "crashed, signal " : "exit code ")
                + std::to_string(journey.app().exitCode());
    };
    ASSERT_TRUE(result.appRan) << result.stopped.toStdString() << " (" << result.sent << " gestures sent); " << ended() << '\n'
                               << journey.log().right(20000).toStdString();
    ASSERT_TRUE(result.stopped.isEmpty()) << result.stopped.toStdString();

    // A pill the last gestures left open is closed by its key first; then opened by it. A pill the
    // flood left under the dashboard comes forward at the first press and closes at the next.
    for (int press = 0; press < 3 && !journey.waitForNoWindow(QStringLiteral("^Parlune Pill$"), 3000); ++press)
        ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().right(20000).toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << ended() << '\n' << journey.log().right(20000).toStdString();
    const auto pillHasTheKeys = [&] {
        const std::optional<quint64> active = journey.activeWindow();
        return active && journey.windows(QStringLiteral("^Parlune Pill$")).contains(*active);
    };
    ASSERT_TRUE(EventLoop::runUntil(pillHasTheKeys, 20000)) << journey.log().right(20000).toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("are you there")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("are you there"); }, 30000)) << journey.log().right(20000).toStdString();
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("Still here."), 30000)) << journey.screenText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << ended() << '\n' << journey.log().right(20000).toStdString();
}
