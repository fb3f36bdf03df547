// A Wayland user's day on sway: Parlune's windows on Xwayland, the focused program a native
// Wayland one, keys sent to the compositor as a keyboard sends them. The compositor's bindings
// are the lines the README gives; they start `parlune --gesture`.
#include "journeys/AppJourney.h"
#include "platform/KeyGesture.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <gtest/gtest.h>

namespace {

AppJourney::Options onSway()
{
    AppJourney::Options options;
    options.desktop = AppJourney::Desktop::Sway;
    options.swayConfig = swayBindingLines();
    return options;
}

// Holds `key` on the compositor while `speech` is spoken, once recording has started.
void holdAndSpeak(AppJourney &journey, const QString &key, const QString &speech)
{
    ASSERT_TRUE(journey.pressKey(key));
    ASSERT_TRUE(journey.waitForLog("Brenvoll AudioCapture: started", 30000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(speech));
    EventLoop::runFor(400);
    ASSERT_TRUE(journey.releaseKey());
}

} // namespace

// Disabled until the frontmost application is known on Wayland (issue 51): with a native Wayland
// program in front the app sees no frontmost window, takes itself for being on the desktop and
// hands the words to the pill instead of pasting them. Everything before that works here: the
// binding's hold, the recording, the transcription.
TEST(SwayJourney, DISABLED_DictationWithTheDefaultKeyLandsInANativeWaylandProgram)
{
    AppJourney journey(onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboarding();
    journey.signIn(QStringLiteral("user@example.com"), journey.proxy.accessToken, journey.proxy.refreshToken);
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    holdAndSpeak(journey, QStringLiteral("Menu"), QStringLiteral("I would like to order a pizza"));
    ASSERT_TRUE(journey.waitForTargetText([](const QString &text) { return !text.trimmed().isEmpty(); }, 90000))
        << journey.log().toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(journey.targetText(), keyWords), 2) << journey.targetText().toStdString();
    // The field holds the words alone (no stray key), and a native program's paste finds them
    // on the clipboard afterwards, as on X11.
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == journey.targetText(); }, 10000))
        << journey.clipboard().toStdString() << " / " << journey.targetText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

TEST(SwayJourney, SignedOutAHoldPastesNothingAndKeepsTheClipboard)
{
    AppJourney journey(onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboarding();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.setClipboard(QStringLiteral("the user's own clipboard")));

    for (const QString &key : {QStringLiteral("Pause"), QStringLiteral("Menu")}) {
        ASSERT_TRUE(journey.pressKey(key));
        EventLoop::runFor(1200);
        ASSERT_TRUE(journey.releaseKey());
    }
    ASSERT_TRUE(journey.waitForLog("Brenvoll AppDelegate: gesture dictation release")) << journey.log().toStdString();
    EventLoop::runFor(5000);
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.clipboard(), QStringLiteral("the user's own clipboard"));
    EXPECT_TRUE(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
