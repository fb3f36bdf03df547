// What the model sees on KDE Plasma 5.27: Parlune's windows on Xwayland, the program in front a
// native Wayland one, screenshots through KWin's own screenshot service.
#include "journeys/AppJourney.h"
#include "journeys/ModelPicture.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

bool gesture(AppJourney &journey, const QString &name, const QString &phase)
{
    return journey.run(qEnvironmentVariable("PARLUNE_BINARY"), {QStringLiteral("--gesture"), name, phase}) == 0;
}

} // namespace

// The AI command over a native Wayland program: the model is shown that program, not Xwayland's
// empty root window.
TEST(KWinScreenJourney, TheAICommandShowsTheModelANativeWaylandProgram)
{
    const QColor colour(0x2a, 0x7a, 0xb0);
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Noted.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), colour.name()}));
    ASSERT_TRUE(ModelPicture::waitForTheProgram(journey, colour, AppJourney::Desktop::KWin));

    // A tap: the silent command works from the screen alone (a hold without words asks nothing).
    ASSERT_TRUE(gesture(journey, QStringLiteral("ai-command"), QStringLiteral("tap")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 60000)) << journey.log().toStdString();
    EXPECT_TRUE(ModelPicture::showsTheProgram(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).first(), colour,
                                              AppJourney::Desktop::KWin))
        << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForLog("AI Command: pasted at cursor", 30000)) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
