// The session ends under the app: its X server, bus and keyring go at the same moment. The app
// ends by itself with status 1, not a crash, and every store it wrote can be read back.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

TEST(DesktopLossJourney, LosingTheDesktopEndsTheAppAndKeepsItsStores)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Paris is the "), QStringLiteral("capital of France.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    // A question asked in the pill moments before: its conversation may still wait to be saved.
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("What is the capital of France?")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 30000))
        << journey.log().toStdString();

    journey.loseDesktop();
    EXPECT_EQ(journey.waitForExit(), 1) << journey.log().toStdString();
    EXPECT_TRUE(journey.log().contains("Brenvoll: the desktop went away; Parlune saves and ends")) << journey.log().toStdString();

    const auto conversations = journey.storedJson(QStringLiteral("Brenvoll/conversations.json"));
    ASSERT_TRUE(conversations.has_value());
    EXPECT_NE(conversations->dump().find("What is the capital of France?"), std::string::npos);
    EXPECT_EQ(journey.unreadableStores(), QStringList());
}
