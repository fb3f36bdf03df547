// The AI command from a user's side: a tap of left Control over another program's field. Signed
// in, the answer is pasted there; signed out or before onboarding, nothing happens at all.
#include "journeys/AppJourney.h"
#include "support/AnthropicRequest.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

TEST(AICommandJourney, SignedInATapPastesTheAnswer)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Dear team, "), QStringLiteral("thanks.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.key(QStringLiteral("Control_L")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 30000)) << journey.log().toStdString();
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).first().header("authorization"),
              "Bearer " + journey.proxy.accessToken.toUtf8());
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("Dear team, thanks."); }, 30000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Signed out, before and after onboarding: taps and holds of the key paste nothing, call no model
// and leave the clipboard as it was.
TEST(AICommandJourney, SignedOutNothingIsPastedAndTheClipboardIsKept)
{
    for (const bool onboarded : {false, true}) {
        SCOPED_TRACE(onboarded ? "after onboarding" : "before onboarding");
        AppJourney journey;
        if (!journey.unavailableReason().isEmpty())
            GTEST_SKIP() << journey.unavailableReason().toStdString();
        if (onboarded)
            journey.completeOnboarding();
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        ASSERT_TRUE(journey.startTarget());
        ASSERT_TRUE(journey.setClipboard(QStringLiteral("the user's own clipboard")));

        ASSERT_TRUE(journey.key(QStringLiteral("Control_L")));
        for (const int ms : {500, 1200}) {
            ASSERT_TRUE(journey.activateTarget());
            ASSERT_TRUE(journey.hold({QStringLiteral("Control_L")}, ms));
        }
        EventLoop::runFor(5000);
        EXPECT_EQ(journey.targetText(), QString());
        EXPECT_EQ(journey.clipboard(), QStringLiteral("the user's own clipboard"));
        EXPECT_TRUE(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty());
        EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
    }
}

// A desktop whose session bus has no accessibility bus (no AT-SPI launcher): the command reads no
// window text, yet it asks the model with the screen alone and pastes the answer, each time.
TEST(AICommandJourney, WithoutAnAccessibilityBusATapStillPastesTheAnswer)
{
    AppJourney::Options options;
    options.accessibilityBus = false;
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Noted.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    for (const int count : {1, 2}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(journey.activateTarget());
        ASSERT_TRUE(journey.key(QStringLiteral("Control_L")));
        ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 30000, count)) << journey.log().toStdString();
        EXPECT_TRUE(journey.waitForTargetText([&](const QString &text) { return text.count(QStringLiteral("Noted.")) == count; }, 30000))
            << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    }
    EXPECT_EQ(journey.app().state(), QProcess::Running);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Without the on-device speech model (its hub cannot be reached), a hold of the key with a spoken
// instruction: the simpler recogniser hears it, the model gets the words, and its answer is pasted.
TEST(AICommandJourney, WithoutTheSpeechModelAHoldStillSendsTheSpokenWords)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Noted.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll LocalWhisperClient: load failed")) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L")}));
    ASSERT_TRUE(journey.waitForLog("AI Command: mic capture started")) << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(QStringLiteral("I would like to order a pizza")));
    EventLoop::runFor(400);
    ASSERT_TRUE(journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")}));

    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 90000)) << journey.log().toStdString();
    const QStringList lines = AnthropicRequest::userText(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).first()).split(u'\n');
    ASSERT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("USER SPOKE"))) << lines.join(u'\n').toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(lines.at(1), keyWords), 2) << lines.at(1).toStdString();
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("Noted."); }, 30000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
