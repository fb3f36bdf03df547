// The session ends Parlune (SIGTERM) while a stream of gestures flows over its socket, at a moment
// drawn at random, run after run: each time the app leaves by its own path, with status 0, and the
// last line of its log says it quit.
#include "journeys/AppJourney.h"
#include "journeys/GestureFlood.h"
#include "support/EventLoop.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>

TEST(SigtermFloodJourney, TheAppQuitsCleanlyWhenEndedDuringAStreamOfGestures)
{
    constexpr int runs = 20;
    AppJourney::Options options;
    // No renderer named, as in a user's session.
    options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
    // Freed memory is overwritten at once, so a read of it on the way out goes wrong at once.
    options.environment.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.perturb=165"));
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Noted.")};

    // The moments are drawn from a seed the failure names, so a failing run can be run again.
    const quint32 seed = qEnvironmentVariableIsSet("PARLUNE_FLOOD_SEED") ? quint32(qEnvironmentVariableIntValue("PARLUNE_FLOOD_SEED"))
                                                                          : QRandomGenerator::global()->generate();
    QRandomGenerator moments(seed);
    for (int run = 1; run <= runs; ++run) {
        GestureFlood flood;
        flood.perSecond = 20;
        flood.seconds = 10;
        flood.terminateAtMs = moments.bounded(100, 6000);
        const std::string which = "run " + std::to_string(run) + " of " + std::to_string(runs) + ", SIGTERM at "
            + std::to_string(flood.terminateAtMs) + " ms (PARLUNE_FLOOD_SEED=" + std::to_string(seed) + ")";
        SCOPED_TRACE(which);
        const qsizetype from = journey.log().size();
        ASSERT_TRUE(journey.launch()) << journey.log().mid(from).right(20000).toStdString();
        if (run == 1) {
            ASSERT_TRUE(journey.startTarget());
        }

        const GestureFlood::Result result = flood.sendTo(journey);
        ASSERT_TRUE(result.terminated) << result.stopped.toStdString();
        const int status = journey.waitForExit();
        const QByteArray log = journey.log().mid(from);
        ASSERT_EQ(status, 0) << journey.appState().toStdString() << " after " << result.sent << " gestures\n"
                             << log.right(20000).toStdString();
        EXPECT_FALSE(log.contains("runtime error:") || log.contains("AddressSanitizer")) << log.right(20000).toStdString();
        const QByteArray last = log.trimmed().split('\n').last();
        ASSERT_TRUE(last.contains("Brenvoll: Parlune quit (status 0)")) << "the last line: " << last.toStdString() << '\n'
                                                                        << log.right(20000).toStdString();
    }
}
