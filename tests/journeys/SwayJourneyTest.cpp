// A Wayland user's day on sway: Parlune's windows on Xwayland, the focused program a native
// Wayland one, keys sent to the compositor as a keyboard sends them. The compositor's bindings
// are the lines the README gives; Parlune hears them as sway's binding events.
#include "journeys/AppJourney.h"
#include "journeys/ModelPicture.h"
#include "journeys/WaylandHolds.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct Layout {
    const char *name;
    const char *layout;
    const char *variant;
};

void PrintTo(const Layout &layout, std::ostream *out)
{
    *out << layout.name;
}

class SwayLayoutJourney : public testing::TestWithParam<Layout>
{
};

} // namespace

TEST(SwayJourney, DictationWithTheDefaultKeyLandsInANativeWaylandProgram)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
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

// The AI command's key held over a native program, an instruction spoken: the model, shown the
// program's screen, is asked, and its answer is pasted there and stays on the clipboard. The
// journeys' machine has no Whisper weights, so the spoken words themselves reach no model here.
TEST(SwayJourney, TheAICommandsHoldPastesItsAnswerIntoANativeWaylandProgram)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Dear team, "), QStringLiteral("thanks.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    holdAndSpeak(journey, QStringLiteral("Pause"), QStringLiteral("write a short thank you note"));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 90000)) << journey.log().toStdString();
    EXPECT_FALSE(ModelPicture::sent(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).first()).isEmpty());
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("Dear team, thanks."); }, 30000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == QStringLiteral("Dear team, thanks."); }, 10000))
        << journey.clipboard().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The pill's hot key is a binding of the compositor; the pill opens in front of the native
// program and takes the keys typed next, and Escape gives them back.
TEST(SwayJourney, ThePillsHotKeyOpensThePillAndItTakesTheKeys)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Paris is the "), QStringLiteral("capital of France.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"),
                               QStringLiteral("-k"), QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"),
                               QStringLiteral("-m"), QStringLiteral("logo")}));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.wtype({QStringLiteral("-d"), QStringLiteral("20"), QStringLiteral("What is the capital of France?")}));
    ASSERT_TRUE(journey.wtype({QStringLiteral("-k"), QStringLiteral("Return")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 30000)) << journey.log().toStdString();
    // Nothing typed for the pill reached the program behind it.
    EXPECT_EQ(journey.targetText(), QString());

    ASSERT_TRUE(journey.wtype({QStringLiteral("-k"), QStringLiteral("Escape")}));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    // The keys are back in the native program.
    ASSERT_TRUE(journey.wtype({QStringLiteral("back")}));
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("back"); }, 10000))
        << journey.targetText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Another program's X window that names itself as Parlune's keyboard hold does
// (`parlune-pill-keys`) gets none of the keys the pill's lines hand over, also after Parlune died
// with those lines still bound in sway: the next press of the pill's key and what follows it stay
// with the program in front.
TEST(SwayJourney, AWindowCallingItselfParlunesHoldGetsNoKeys)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "needs xterm";
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.waitForLog("Brenvoll KeyboardHold: ready to hold the keys for the pill on sway")) << journey.log().toStdString();

    // The impostor writes down whatever reaches it.
    QTemporaryDir folder;
    const QString typed = folder.filePath(QStringLiteral("typed"));
    QProcess impostor;
    impostor.setProcessEnvironment(journey.environment());
    impostor.start(QStringLiteral("xterm"), {QStringLiteral("-name"), QStringLiteral("parlune-pill-keys"), QStringLiteral("-e"),
                                             QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("stty raw -echo; : > '%1'; exec cat >> '%1'").arg(typed)});
    ASSERT_TRUE(impostor.waitForStarted(10000));
    ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(typed); }, 30000)) << "the impostor did not start";
    const auto cleanUp = qScopeGuard([&] {
        impostor.kill();
        impostor.waitForFinished(5000);
    });

    // Parlune dies as a crash leaves it.
    ::kill(pid_t(journey.app().processId()), SIGKILL);
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.app().state() == QProcess::NotRunning; }, 20000));
    ASSERT_TRUE(journey.wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"),
                               QStringLiteral("-k"), QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"),
                               QStringLiteral("-m"), QStringLiteral("logo")}));
    ASSERT_TRUE(journey.wtype({QStringLiteral("-d"), QStringLiteral("20"), QStringLiteral("secret")}));
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("secret"); }, 20000))
        << journey.targetText().toStdString();
    QFile written(typed);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray());
}

// The dashboard's key through its binding lines, over a native program that has the keys: a tap
// of Right Alt opens the dashboard at the top edge, another closes it; where Right Alt is AltGr,
// the key is ISO_Level3_Shift. The open dashboard has the keys, so the second tap reaches Parlune
// both as sway's binding event and from the X server, in either order: it closes it all the same.
TEST(SwayJourney, RightAltOpensAndClosesTheDashboard)
{
    for (const QString &key : {QStringLiteral("Alt_R"), QStringLiteral("ISO_Level3_Shift")}) {
        SCOPED_TRACE(key.toStdString());
        AppJourney journey(AppJourney::onSway());
        if (!journey.unavailableReason().isEmpty())
            GTEST_SKIP() << journey.unavailableReason().toStdString();
        journey.completeOnboardingSignedIn();
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        ASSERT_TRUE(journey.startTarget());
        ASSERT_TRUE(journey.wtype({QStringLiteral("-k"), key}));
        ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"))) << journey.log().toStdString();
        // Opened by its key, the dashboard takes the keys.
        const quint64 dashboard = journey.windows(QStringLiteral("^Parlune Dashboard$")).constFirst();
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.activeWindow() == dashboard; }, 20000)) << journey.log().toStdString();
        ASSERT_TRUE(journey.wtype({QStringLiteral("-k"), key}));
        EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$"))) << journey.log().toStdString();
        // The keys are back with the program in front, and Right Alt typed nothing there.
        ASSERT_TRUE(journey.wtype({QStringLiteral("mine")}));
        EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("mine"); }, 10000))
            << journey.targetText().toStdString();
        EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
    }
}

TEST(SwayJourney, SignedOutAHoldPastesNothingAndKeepsTheClipboard)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboarding();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    expectSignedOutHoldsLeaveAllAlone(journey);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The AI command's tap over a native Wayland program: the model sees that program, not the empty
// root window of Xwayland.
TEST(SwayJourney, TheAICommandShowsTheModelANativeWaylandProgram)
{
    const QColor colour(0x2a, 0x7a, 0xb0);
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Noted.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), colour.name()}));
    ASSERT_TRUE(ModelPicture::waitForTheProgram(journey, colour, AppJourney::Desktop::Sway));

    // A tap: the silent command works from the screen alone (a hold without words asks nothing).
    ASSERT_TRUE(journey.chord(QStringLiteral("Pause")));
    ASSERT_TRUE(journey.waitForLog("Brenvoll AppDelegate: gesture ai-command release")) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 60000)) << journey.log().toStdString();
    EXPECT_TRUE(ModelPicture::showsTheProgram(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).first(), colour,
                                              AppJourney::Desktop::Sway))
        << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForLog("AI Command: pasted at cursor", 30000)) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A tap of the AI command's key on a loaded machine: the GUI thread does not turn for a while
// after the key's press, so its release is handled long after it came. It is a tap all the same,
// by the times sway sent the two, and the silent command runs.
TEST(SwayJourney, ATapHandledLateIsStillATap)
{
    AppJourney::Options options = AppJourney::onSway();
    options.environment.insert(QStringLiteral("PARLUNE_TEST_STALL_AFTER_BINDING_PRESS_MS"), QStringLiteral("1500"));
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Noted.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.waitForLog("Brenvoll SwayBindingEvents: listening to sway's key bindings")) << journey.log().toStdString();

    ASSERT_TRUE(journey.chord(QStringLiteral("Pause")));
    ASSERT_TRUE(journey.waitForLog("Brenvoll AppDelegate: gesture ai-command release")) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForLog("Brenvoll FnTapDetector: TAP")) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 60000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForLog("AI Command: pasted at cursor", 30000)) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// sway gives its keyboards' layout to Parlune's virtual keyboard as well, each time it loads its
// configuration (the user's `swaymsg reload` after adding the binding lines): on Dvorak the key
// that is V on a US keyboard is K, on Bépo it is another letter again. The paste key must be the
// key the layout puts V on, or the program gets Ctrl+K and no words land.
TEST_P(SwayLayoutJourney, DictationAndTheAICommandLandInANativeWaylandProgram)
{
    AppJourney::Options options = AppJourney::onSway();
    options.swayConfig << QStringLiteral("input * xkb_layout %1").arg(QLatin1String(GetParam().layout))
                       << QStringLiteral("input * xkb_variant %1").arg(QLatin1String(GetParam().variant));
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Dear team, "), QStringLiteral("thanks.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll SwayBindingEvents: listening to sway's key bindings")) << journey.log().toStdString();
    ASSERT_TRUE(journey.swayCommand({QStringLiteral("reload")}));
    ASSERT_TRUE(journey.startTarget());

    holdAndSpeak(journey, QStringLiteral("Menu"), QStringLiteral("I would like to order a pizza"));
    ASSERT_TRUE(journey.waitForTargetText([](const QString &text) { return !text.trimmed().isEmpty(); }, 90000))
        << journey.log().toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(journey.targetText(), keyWords), 2) << journey.targetText().toStdString();

    holdAndSpeak(journey, QStringLiteral("Pause"), QStringLiteral("write a short thank you note"));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 90000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text.endsWith(QLatin1String("Dear team, thanks.")); }, 30000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, SwayLayoutJourney,
                         testing::Values(Layout{"Dvorak", "us", "dvorak"}, Layout{"Bepo", "fr", "bepo"}),
                         [](const testing::TestParamInfo<Layout> &info) { return std::string(info.param.name); });
