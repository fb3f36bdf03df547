// Dictation as a user does it: hold the default activation key over another program's text field,
// speak, release. The words land in that field, the clipboard holds them, and the key does nothing
// in the other program.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <gtest/gtest.h>

TEST(DictationJourney, HoldTheDefaultKeySpeakAndTheWordsLandInAnotherProgram)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Menu")}));
    ASSERT_TRUE(journey.waitForLog("Brenvoll AudioCapture: started")) << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(QStringLiteral("I would like to order a pizza")));
    EventLoop::runFor(400);
    ASSERT_TRUE(journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Menu")}));

    ASSERT_TRUE(journey.waitForTargetText([](const QString &text) { return !text.trimmed().isEmpty(); }, 90000))
        << journey.log().toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(journey.targetText(), keyWords), 2) << journey.targetText().toStdString();
    EXPECT_EQ(journey.targetPopupCount(), 0) << "a menu or popup opened in the other program";
    // The dictated text stays on the clipboard once the paste is done.
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == journey.targetText(); }, 10000)) << journey.clipboard().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
