// Dictation as a user does it: hold the default activation key over another program's text field,
// speak, release. The words land in that field, the clipboard holds them, and the key does nothing
// in the other program.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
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

// People press a chord one key at a time: Control, then Alt a moment later, is push-to-talk and
// nothing else. The AI command that Control alone would start sends no screenshot and no request,
// and only the dictated words land in the field.
TEST(DictationJourney, ControlThenAltAMomentLaterDictatesAndRunsNoAICommand)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("AN ANSWER NOBODY ASKED FOR")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L")}));
    // Past the moment a Control press alone becomes a hold.
    ASSERT_TRUE(journey.waitForLog("FnTapDetector: HOLD start")) << journey.log().toStdString();
    EventLoop::runFor(300);
    ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
    ASSERT_TRUE(journey.waitForLog("Brenvoll VoiceSession: capture.start succeeded")) << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(QStringLiteral("I would like to order a pizza")));
    EventLoop::runFor(400);
    ASSERT_TRUE(journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L")}));

    ASSERT_TRUE(journey.waitForTargetText([](const QString &text) { return !text.trimmed().isEmpty(); }, 90000))
        << journey.log().toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(journey.targetText(), keyWords), 2) << journey.targetText().toStdString();
    // The command's hold either ended with nothing sent, or (the fault) asked the model.
    EXPECT_TRUE(EventLoop::runUntil([&] {
        return journey.log().contains("AI Command: hold cancelled, nothing sent")
               || !journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty();
    }, 60000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty()) << "the AI command asked the model";
    EXPECT_FALSE(journey.targetText().contains(QLatin1String("NOBODY"))) << journey.targetText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Without the on-device speech model (its hub cannot be reached), dictation falls back to the
// simpler recogniser: the first dictation says so once, with why and what to do; the next says
// nothing more.
TEST(DictationJourney, WithoutTheSpeechModelTheFirstDictationSaysSoOnce)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    FakeNotificationServer server({QStringLiteral("body")}, journey.busAddress());
    ASSERT_TRUE(server.isRegistered());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll LocalWhisperClient: load failed")) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    const auto notices = [&] {
        QList<FakeNotificationServer::Shown> found;
        for (const auto &shown : server.shown) {
            if (shown.summary == QLatin1String("Dictation used the simpler recogniser"))
                found << shown;
        }
        return found;
    };

    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE(dictation);
        const QByteArray delivered = QByteArrayLiteral("apple fallback len=");
        const QByteArray started = QByteArrayLiteral("Brenvoll AudioCapture: started");
        const qsizetype before = journey.log().count(delivered);
        const qsizetype starts = journey.log().count(started);
        ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Menu")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().count(started) > starts; }, 20000)) << journey.log().toStdString();
        EXPECT_TRUE(journey.speak(QStringLiteral("I would like to order a pizza")));
        EventLoop::runFor(400);
        ASSERT_TRUE(journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Menu")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().count(delivered) > before; }, 90000)) << journey.log().toStdString();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !notices().isEmpty(); }, 20000)) << journey.log().toStdString();
    }
    ASSERT_EQ(notices().size(), 1);
    const QString body = notices().first().body;
    EXPECT_TRUE(body.contains(QStringLiteral("could not download its speech model"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("check the internet connection"))) << body.toStdString();
    // Nothing of the loader's own error: the repository, its reason in brackets, the retry's time.
    EXPECT_FALSE(body.contains(u'/') || body.contains(QStringLiteral("(config")) || body.contains(QStringLiteral("tried again after")))
        << body.toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Words dictated into the pill are no start of a chain: a dictation into the field beneath it a
// moment later, an empty one, gets no space before its words.
TEST(DictationJourney, AfterWordsIntoThePillTheNextDictationStartsWithoutASpace)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    const auto dictate = [&](int dictation) {
        ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Menu")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().count("Brenvoll AudioCapture: started") >= dictation; }, 20000))
            << journey.log().toStdString();
        EXPECT_TRUE(journey.speak(QStringLiteral("I would like to order a pizza")));
        EventLoop::runFor(400);
        ASSERT_TRUE(journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Menu")}));
    };

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_NO_FATAL_FAILURE(dictate(1));
    ASSERT_TRUE(journey.waitForLog("Brenvoll VoiceSession: pill is key -- direct inject", 90000)) << journey.log().toStdString();
    // Escape closes the pill (its quick guide first, where it is still up).
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            if (journey.windows(QStringLiteral("^Parlune Pill$")).isEmpty())
                return true;
            journey.key(QStringLiteral("Escape"));
            return journey.waitForNoWindow(QStringLiteral("^Parlune Pill$"), 3000);
        },
        30000));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.targetIsActive(); }, 10000)) << "the keys did not go back to the field";
    EXPECT_TRUE(journey.targetText().isEmpty()) << journey.targetText().toStdString();

    ASSERT_NO_FATAL_FAILURE(dictate(2));
    ASSERT_TRUE(journey.waitForTargetText([](const QString &text) { return !text.trimmed().isEmpty(); }, 90000))
        << journey.log().toStdString();
    EXPECT_FALSE(journey.targetText().startsWith(u' ')) << "a space before the first words: [" << journey.targetText().toStdString() << "]";
    EXPECT_FALSE(journey.log().contains("chained paste")) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
