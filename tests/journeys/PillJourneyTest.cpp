// The pill as a new user meets it: signed in, first open, a typed question reaches the model, the
// streamed reply is on the screen and stored, and Escape hands the keys back.
#include "journeys/AppJourney.h"
#include "support/QStringPrinter.h"

#include "platform/KeyboardHold.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {
QString storedText(const nlohmann::json &value)
{
    return QString::fromStdString(value.dump());
}

// The question typed before the pill had the keys is in its field, but the Return typed with it,
// before the user could see it, sent nothing: the user's own Return, once the pill is there, asks
// it. (A Return that reaches the pill before the held question is in its field sends nothing
// either: the user presses it again.)
// `heldWhole`: the whole question and its Return were typed before the pill could show (the app
// was stopped); otherwise the Return may have come after it showed, and sent it.
void sendWhatThePillHolds(AppJourney &journey, const char *question, bool heldWhole)
{
    ASSERT_TRUE(journey.waitForLog("keys typed before the pill had the keys go to it", 30000)) << journey.log().toStdString();
    EventLoop::runFor(1000);
    if (heldWhole) {
        EXPECT_FALSE(journey.chatAsked(question)) << "a Return typed before the pill showed sent the question";
    }
    bool asked = journey.chatAsked(question);
    for (int press = 0; press < 6 && !asked; ++press) {
        ASSERT_TRUE(journey.key(QStringLiteral("Return")));
        asked = EventLoop::runUntil([&] { return journey.chatAsked(question); }, 5000);
    }
    EXPECT_TRUE(asked) << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
}
} // namespace

TEST(PillJourney, FirstQuestionIsAnsweredStoredAndEscapeHandsTheKeysBack)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Paris is the "), QStringLiteral("capital of France.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("What is the capital of France?")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));

    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 30000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("capital of France."), 30000)) << journey.screenText().toStdString();
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            const auto stored = journey.storedJson(QStringLiteral("Brenvoll/conversations.json"));
            return stored && storedText(*stored).contains(QLatin1String("Paris is the capital of France."));
        },
        10000));

    ASSERT_TRUE(journey.key(QStringLiteral("Escape")));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Pill$")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.targetIsActive(); }, 5000)) << "the keys went back to the field";
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The keys belong to the pill from the press of its key on: a question typed at once, before the
// pill has shown, reaches the pill whole and nothing of it lands in the program beneath; the user
// sends it once they see it.
TEST(PillJourney, AQuestionTypedRightAfterTheKeyGoesWholeToThePill)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Madrid.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    // Typing starts the moment the app has the key, long before its window can show (what a
    // loaded machine makes of a quick typist).
    ASSERT_TRUE(journey.waitForLog("GlobalHotkey: fired")) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("What is the capital of Spain?")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));

    ASSERT_NO_FATAL_FAILURE(sendWhatThePillHolds(journey, "What is the capital of Spain?", false));
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.targetReturns(), 0);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

namespace {
// The app stopped whole, as a machine under load or a stalled GUI thread leaves it for a while.
void pause(AppJourney &journey, bool stop)
{
    ::kill(pid_t(journey.app().processId()), stop ? SIGSTOP : SIGCONT);
}
} // namespace

// The app has not read its key yet when the question is typed (stopped, as heavy swapping or a
// busy main thread leaves it): the keyboard waits for it, and the whole question reaches the
// pill's field, none of it the program beneath; nothing goes to the model until the user, who
// now sees it, sends it.
TEST(PillJourney, AQuestionTypedBeforeTheAppHasReadItsKeyGoesWholeToThePill)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Lisbon.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    pause(journey, true);
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.type(QStringLiteral("What is the capital of Portugal?")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    pause(journey, false);

    ASSERT_NO_FATAL_FAILURE(sendWhatThePillHolds(journey, "What is the capital of Portugal?", true));
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.targetReturns(), 0);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The app stalls while it holds the keys for the pill: the hold ends on time all the same, and
// what the user typed meanwhile for another program never reaches the model.
TEST(PillJourney, KeysTypedWhileTheAppStallsDuringItsHoldNeverReachTheModel)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Done.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    // Stopped at once, before the pill can take the keys.
    ASSERT_TRUE(journey.waitForLog("GlobalHotkey: fired")) << journey.log().toStdString();
    pause(journey, true);
    // Long past the hold's time, the user gives up on the pill and types on in their program.
    EventLoop::runFor(KeyboardHold::longestMs + 1000);
    ASSERT_TRUE(journey.type(QStringLiteral("delete all my files")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    pause(journey, false);

    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    // The hold either ran out without the keys, or (the fault) handed them to the pill, which asks.
    EXPECT_TRUE(EventLoop::runUntil([&] {
        return journey.log().contains("KeyboardHold: the hold ran out") || journey.chatAsked("delete all my files");
    }, 30000)) << journey.log().toStdString();
    EventLoop::runUntil([&] { return journey.chatAsked("delete all my files"); }, 3000);
    EXPECT_FALSE(journey.chatAsked("delete all my files")) << journey.log().toStdString();
    EXPECT_TRUE(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty());
    const QString typed = journey.targetText();
    EXPECT_TRUE(typed.isEmpty() || typed == QLatin1String("delete all my files")) << typed.toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
