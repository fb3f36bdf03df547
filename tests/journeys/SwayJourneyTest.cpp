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
#include <iostream>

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

namespace {
// What the clipboard's history has newest: the words of the last dictation, as the app keeps them,
// and when they came (a dictation of the same words again only moves that).
struct Dictated {
    QString words;
    QString at;
    friend bool operator==(const Dictated &, const Dictated &) = default;
};

Dictated newestInHistory(const AppJourney &journey)
{
    const auto history = journey.storedJson(QStringLiteral("Parlune/clipboard-history.json"));
    if (!history || !history->is_array() || history->empty() || !history->front().contains("text")
        || !history->front().contains("timestamp"))
        return {};
    return {QString::fromStdString(history->front()["text"].get<std::string>()),
            QString::fromStdString(history->front()["timestamp"].get<std::string>())};
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// A day on sway with an X program in front (xterm, through Xwayland), after two dictations into a
// native one: Parlune's clipboard is up on the Wayland seat, and the compositor's bridge to Xwayland
// carries it to X programs. Ten dictations land in xterm once each, Parlune never takes the
// clipboard back from its own copy, the compositor keeps no transfer open (its descriptors stay
// where they were), Xwayland and every X program stay up, and the clipboard holds the last words
// for native programs and X ones alike.
TEST(SwayJourney, DictationsIntoAnXProgramLandOnceEachAndLeaveTheDesktopWhole)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    for (const char *tool : {"xterm", "xclip", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs " << tool;
    }
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.setClipboard(QStringLiteral("the user's own clipboard")));

    const QStringList phrases = {QStringLiteral("I would like to order a pizza"), QStringLiteral("write a short thank you note"),
                                 QStringLiteral("hello world please write this line"), QStringLiteral("the weather is nice today"),
                                 QStringLiteral("please send me the report")};
    for (int i = 0; i < 2; ++i) {
        const Dictated last = newestInHistory(journey);
        holdAndSpeak(journey, QStringLiteral("Menu"), phrases.at(i));
        ASSERT_TRUE(EventLoop::runUntil([&] { return newestInHistory(journey) != last; }, 90000)) << journey.log().toStdString();
        EXPECT_TRUE(journey.waitForTargetText([&](const QString &text) { return text.endsWith(newestInHistory(journey).words); }, 20000))
            << journey.targetText().toStdString();
    }

    // xterm writes down what reaches it, byte for byte.
    QTemporaryDir folder;
    const QString typed = folder.filePath(QStringLiteral("typed"));
    QProcess xterm;
    xterm.setProcessEnvironment(journey.environment());
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("journey-xterm"), QStringLiteral("-e"), QStringLiteral("sh"),
                                          QStringLiteral("-c"), QStringLiteral("stty raw -echo; : > '%1'; exec cat >> '%1'").arg(typed)});
    ASSERT_TRUE(xterm.waitForStarted(10000));
    const auto cleanUp = qScopeGuard([&] {
        xterm.kill();
        xterm.waitForFinished(5000);
    });
    ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(typed); }, 30000)) << "xterm did not start";
    ASSERT_TRUE(journey.swayCommand({QStringLiteral("[title=\"journey-xterm\"] focus")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.focusedWindowClass() == QLatin1String("XTerm"); }, 20000))
        << journey.focusedWindowClass().toStdString();

    const int before = journey.compositorDescriptors();
    ASSERT_GT(before, 0);
    // A compositor filling up with transfers that never end is stopped well before its limit.
    const auto leaking = [&] {
        const int now = journey.compositorDescriptors();
        return now < 0 || now > before + 1000;
    };
    const qint64 logFrom = journey.log().size();
    QString expected;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const Dictated last = newestInHistory(journey);
        holdAndSpeak(journey, QStringLiteral("Menu"), phrases.at(i % phrases.size()));
        ASSERT_TRUE(EventLoop::runUntil([&] { return newestInHistory(journey) != last || leaking(); }, 90000))
            << journey.log().toStdString();
        ASSERT_FALSE(leaking()) << "sway holds " << journey.compositorDescriptors() << " descriptors, " << before << " before";
        const QString words = newestInHistory(journey).words;
        ASSERT_FALSE(words.isEmpty()) << journey.log().toStdString();
        // Words after the first go on the line after a space, typed as a key.
        expected += (i > 0 ? QStringLiteral(" ") : QString()) + words;
        EXPECT_TRUE(EventLoop::runUntil([&] { return fileText(typed) == expected || leaking(); }, 20000))
            << "xterm got: " << fileText(typed).toStdString() << "\nexpected: " << expected.toStdString();
    }
    EXPECT_EQ(journey.logCount("took the clipboard", logFrom), 0) << journey.log().toStdString();
    const int after = journey.compositorDescriptors();
    EXPECT_LE(after, before + 50) << "sway held " << before << " descriptors before the dictations into xterm";
    std::cout << "sway's descriptors: " << before << " before ten dictations into xterm, " << after << " after" << std::endl;
    // Xwayland, xterm and Parlune are all still up, and the words came once each.
    EXPECT_EQ(xterm.state(), QProcess::Running);
    EXPECT_EQ(journey.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}), 0);
    EXPECT_EQ(fileText(typed), expected);
    // The last words stay on the clipboard, for a native program's paste and for an X program's.
    const QString lastWords = newestInHistory(journey).words;
    EXPECT_EQ(journey.clipboard(), lastWords);
    QString xClipboard;
    EXPECT_EQ(journey.run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
                          &xClipboard, 10000),
              0);
    EXPECT_EQ(xClipboard, lastWords);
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
