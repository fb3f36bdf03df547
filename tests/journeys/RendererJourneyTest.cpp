// Parlune started as a user starts it, with no renderer named, on a display where OpenGL would
// draw in software (the test desktop has no graphics card): its windows take Qt Quick's software
// renderer, and the pill opens and answers as usual.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

TEST(RendererJourney, WithoutAGraphicsCardThePillDrawsWithTheSoftwareRenderer)
{
    AppJourney::Options options;
    // What the test desktop names for every program is not what a user's session names.
    options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Drawn by "), QStringLiteral("the processor.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    EXPECT_TRUE(journey.log().contains("Parlune's windows use Qt Quick's software renderer")) << journey.log().toStdString();

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("who draws you")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("the processor."), 30000)) << journey.screenText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
