// A Wayland user's day on KDE Plasma 5.27: Parlune's windows on Xwayland, the focused program a
// native Wayland one, keys typed through KWin's own input stack. Parlune asks the desktop portal's
// shortcut service for its keys and the portal's remote-control keyboard for the paste key; where
// the desktop binds no key, the keys card's advice (`parlune --gesture`, run from a shortcut of the
// desktop's own) carries the gestures, and a paste the desktop does not type ends with the words
// copied for Ctrl+V.
#include "journeys/AppJourney.h"
#include "journeys/WaylandHolds.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <QRegularExpression>
#include <QSet>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Launched signed in, once the desktop has answered for its shortcuts.
void launchSignedIn(AppJourney &journey)
{
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll GlobalShortcutsPortal: bound", 30000)) << journey.log().toStdString();
}

// What a shortcut of the desktop's own runs: the gesture command of the keys card.
bool gesture(AppJourney &journey, const QString &name, const QString &phase)
{
    return journey.run(qEnvironmentVariable("PARLUNE_BINARY"), {QStringLiteral("--gesture"), name, phase}) == 0;
}

// Calls the desktop's shortcut service (KDE's kglobalaccel) as System Settings does; its answer.
std::optional<QString> desktopShortcuts(AppJourney &journey, const QString &method, const QStringList &arguments = {})
{
    QString out;
    if (journey.run(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                                         QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("--object-path"),
                                                         QStringLiteral("/kglobalaccel"), QStringLiteral("--method"),
                                                         QStringLiteral("org.kde.KGlobalAccel.") + method, QStringLiteral("--")}
                                                 + arguments,
                    &out)
        != 0)
        return std::nullopt;
    return out;
}

// Parlune's entries among the desktop's shortcut components, as System Settings lists them.
QStringList parluneComponents(AppJourney &journey)
{
    QSet<QString> components;
    static const QRegularExpression parlune(QStringLiteral("'(com\\.tovrine\\.parlune[^']*)'"));
    for (auto it = parlune.globalMatch(desktopShortcuts(journey, QStringLiteral("allMainComponents")).value_or(QString())); it.hasNext();)
        components.insert(it.next().captured(1));
    return components.values();
}

} // namespace

// The desktop binds the shortcuts Parlune asks for with their preferred keys, and the pill's key
// typed on KWin opens the pill over the native program.
TEST(KWinJourney, ThePillsShortcutOpensThePill)
{
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    launchSignedIn(journey);
    EXPECT_TRUE(journey.log().contains("dictation=Menu ai-command=Pause")) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.chord(QStringLiteral("Super_L+Shift_L+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The pill's key held down for a while (the keyboard repeats it) opens the pill once; it stays open
// after the key comes up.
TEST(KWinJourney, ThePillsShortcutHeldDownOpensThePillOnce)
{
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    launchSignedIn(journey);
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.pressKey(QStringLiteral("Super_L+Shift_L+space")));
    EventLoop::runFor(2000);
    ASSERT_TRUE(journey.releaseKey());
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    EventLoop::runFor(1000);
    EXPECT_FALSE(journey.windows(QStringLiteral("^Parlune Pill$")).isEmpty()) << journey.log().toStdString();
    EXPECT_EQ(journey.log().count("gesture pill press"), 1) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The gesture command, as a shortcut of the desktop's own runs it, opens the pill over the native
// program, and the keys typed next on KWin go to the pill, not to the program behind it.
TEST(KWinJourney, TheGestureCommandOpensThePillAndItTakesTheKeys)
{
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.proxy.replyPieces = {QStringLiteral("Paris is the "), QStringLiteral("capital of France.")};
    launchSignedIn(journey);
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(gesture(journey, QStringLiteral("pill"), QStringLiteral("tap")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.typeOnDesktop(QStringLiteral("What is the capital of France?")));
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 30000)) << journey.log().toStdString();
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A dictation held through the gesture command: the desktop types no paste key for Parlune, so
// the words wait on the clipboard with a notice, and the user's Ctrl+V lands them in the native
// Wayland program.
// KWin lists its windows to no one and the journey's native program keeps its accessibility off,
// so nothing is known in front: the words are still delivered, not asked of the pill.
TEST(KWinJourney, DictationEndsCopiedAndCtrlVLandsItInANativeWaylandProgram)
{
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    launchSignedIn(journey);
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(gesture(journey, QStringLiteral("dictation"), QStringLiteral("press")));
    ASSERT_TRUE(journey.waitForLog("Brenvoll AudioCapture: started", 30000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(QStringLiteral("I would like to order a pizza")));
    EventLoop::runFor(400);
    ASSERT_TRUE(gesture(journey, QStringLiteral("dictation"), QStringLiteral("release")));

    ASSERT_TRUE(journey.waitForLog("the text stays on the clipboard", 90000)) << journey.log().toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    QString copied;
    EXPECT_TRUE(EventLoop::runUntil([&] { return SpeechClip::wordsHeard(copied = journey.clipboard(), keyWords) >= 2; }, 10000))
        << copied.toStdString();
    EXPECT_EQ(journey.targetText(), QString());

    ASSERT_TRUE(journey.chord(QStringLiteral("Control_L+v")));
    EXPECT_TRUE(journey.waitForTargetText([&](const QString &text) { return !text.isEmpty() && text == copied; }, 10000))
        << journey.targetText().toStdString() << " / " << copied.toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The user gives the pill another key in the desktop's settings (System Settings, Shortcuts). After
// Parlune restarts, the desktop still lists one entry for it, the changed key opens the pill, and
// the keys Parlune reports name that key.
TEST(KWinJourney, AKeyChangedInTheDesktopsSettingsStillOpensThePillAfterARestart)
{
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    launchSignedIn(journey);
    const QStringList components = parluneComponents(journey);
    ASSERT_EQ(components.size(), 1) << components.join(u' ').toStdString();
    const QString component = components.first();
    // Ctrl+Alt+K in Qt's key code, set the way System Settings sets another program's shortcut.
    const int ctrlAltK = 0x04000000 | 0x08000000 | 0x4b;
    ASSERT_TRUE(desktopShortcuts(journey, QStringLiteral("setForeignShortcutKeys"),
                                 {QStringLiteral("['%1', 'pill', '%1', 'Open the pill']").arg(component),
                                  QStringLiteral("[([%1, 0, 0, 0],)]").arg(ctrlAltK)}));
    ASSERT_TRUE(journey.waitForLog("pill=Ctrl+Alt+K")) << journey.log().toStdString();
    ASSERT_EQ(journey.terminate(), 0) << journey.log().toStdString();

    const qsizetype relaunched = journey.log().size();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().indexOf("GlobalShortcutsPortal: bound", relaunched) >= 0; }, 30000))
        << journey.log().mid(relaunched).toStdString();
    EXPECT_GE(journey.log().indexOf("pill=Ctrl+Alt+K", relaunched), 0) << journey.log().mid(relaunched).toStdString();
    EXPECT_EQ(parluneComponents(journey), components);

    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.chord(QStringLiteral("Control_L+Alt_L+k")));
    EXPECT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().mid(relaunched).toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The AI command's key held on KWin over a native Wayland program, an instruction spoken: the model
// is asked, and as the desktop types no paste key for Parlune, its answer waits on the clipboard
// and the user's Ctrl+V lands it in the program.
TEST(KWinJourney, TheAICommandsHoldEndsCopiedAndCtrlVLandsItsAnswerInANativeWaylandProgram)
{
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.proxy.replyPieces = {QStringLiteral("Dear team, "), QStringLiteral("thanks.")};
    launchSignedIn(journey);
    ASSERT_TRUE(journey.startTarget());

    holdAndSpeak(journey, QStringLiteral("Pause"), QStringLiteral("write a short thank you note"));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 90000)) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("the text stays on the clipboard", 30000)) << journey.log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == QStringLiteral("Dear team, thanks."); }, 10000))
        << journey.clipboard().toStdString();
    EXPECT_EQ(journey.targetText(), QString());

    ASSERT_TRUE(journey.chord(QStringLiteral("Control_L+v")));
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("Dear team, thanks."); }, 10000))
        << journey.targetText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Signed out, holding the AI command's key and then the dictation key on KWin pastes nothing, asks
// no model, and leaves the user's clipboard as it was.
TEST(KWinJourney, SignedOutAHoldPastesNothingAndKeepsTheClipboard)
{
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboarding();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll GlobalShortcutsPortal: bound", 30000)) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    expectSignedOutHoldsLeaveAllAlone(journey);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A dictation held on KWin while an X program (on Xwayland) has the keys: both the desktop's
// shortcut and Xwayland hear the key, yet one recording starts, and the words land in that program.
TEST(KWinJourney, DictationIntoAnXwaylandProgramStartsOnceAndItsWordsLand)
{
    AppJourney journey(AppJourney::onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    launchSignedIn(journey);
    ASSERT_TRUE(journey.startXwaylandTarget());

    holdAndSpeak(journey, QStringLiteral("Menu"), QStringLiteral("I would like to order a pizza"));
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_TRUE(journey.waitForTargetText([&](const QString &text) { return SpeechClip::wordsHeard(text, keyWords) >= 2; }, 90000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    // The field holds the words alone, and they stay on the clipboard, as on X11.
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == journey.targetText(); }, 10000))
        << journey.clipboard().toStdString() << " / " << journey.targetText().toStdString();
    EXPECT_EQ(journey.log().count("Brenvoll AudioCapture: started"), 1) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
