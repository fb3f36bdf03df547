// Parlune on a home whose disk is full: the pill opens, draws with the graphics driver (not the
// test desktop's software renderer) and answers, and the app goes on running.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/SmallDisk.h"

#include <QDir>

#include <string>

#include <gtest/gtest.h>

TEST(FullDiskJourney, ThePillOpensAndAnswersOnAFullHome)
{
    AppJourney::Options options;
    // Qt Quick draws through OpenGL, as on a user's desktop: the driver's shader cache is in play.
    options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
    options.environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    SmallDisk disk("16m", journey.home());
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs over the home needs root";
    for (const char *folder : {".local/share", ".config", ".cache"})
        ASSERT_TRUE(QDir(journey.home()).mkpath(QString::fromLatin1(folder)));
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Still "), QStringLiteral("here")};
    disk.fill();

    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    // A driver that touches its cache mapped from the full disk ends the app by a signal (SIGBUS).
    const auto ended = [&] {
        return journey.app().state() == QProcess::Running
            ? std::string("the app runs")
            : "the app ended: " + std::string(journey.app().exitStatus() == QProcess::CrashExit ? "crashed, signal " : "exit code ")
                + std::to_string(journey.app().exitCode());
    };
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << ended() << '\n' << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << ended() << '\n' << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("are you there")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("are you there"); }, 30000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("Still here"), 30000)) << journey.screenText().toStdString();
    EXPECT_EQ(journey.app().state(), QProcess::Running) << ended() << '\n' << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
