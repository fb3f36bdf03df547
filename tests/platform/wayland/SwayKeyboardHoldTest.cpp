// The pill's key on a real sway, with a native Wayland program in front that prints what it is
// typed: the keys that follow the key are held for the pill only while the pill is hidden, are
// given back to the program when the hold ends, and are given back after the longest hold also
// while the GUI thread is stalled.
#include "platform/wayland/SwayKeyboardHold.h"

#include "platform/KeyGesture.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/PasteTarget.h"
#include "support/PrivateSway.h"
#include "support/QStringPrinter.h"

#include <QProcess>
#include <QScopeGuard>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

class SwayKeyboardHoldOnSway : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty())
            GTEST_SKIP() << "missing wtype";
        m_sway = std::make_unique<PrivateSway>(swayBindingLines());
        if (!m_sway->isRunning())
            GTEST_SKIP() << m_sway->error().toStdString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        m_sway->addTo(environment);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        m_target.setProcessEnvironment(environment);
        m_target.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
        ASSERT_TRUE(EventLoop::runUntil([&] { return read().contains("READY"); }, 20000)) << "the native program to start";
        // The hold's window lives on sway's Xwayland, which the hold finds as every X client does.
        EnvironmentGuard display("DISPLAY", m_sway->display());
        m_hold = std::make_unique<SwayKeyboardHold>(m_sway->commandSocket());
        ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->isReady(); }, 20000)) << "the hold's window in sway's scratchpad";
    }

    QByteArray read()
    {
        m_output += m_target.readAllStandardOutput();
        return m_output;
    }
    QString targetText() { return lastReportedText(read()); }
    bool waitForTargetText(const QString &text)
    {
        return EventLoop::runUntil([&] { return targetText() == text; }, 20000);
    }

    // Runs one of the desktop's tools as a program of the session does; whether it succeeded.
    bool tool(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        m_sway->addTo(environment);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // Each wtype is a keyboard of its own whose keymap the programs read first.
    bool wtype(const QStringList &arguments) const
    {
        return tool(QStringLiteral("wtype"), QStringList{QStringLiteral("-s"), QStringLiteral("500")} + arguments);
    }
    // The pill's key as sway binds it.
    bool pillKey() const
    {
        return wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"), QStringLiteral("-k"),
                      QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"), QStringLiteral("-m"), QStringLiteral("logo")});
    }
    // Whether sway has given the keys to the hold's window.
    bool holdHasTheKeys() const
    {
        return tool(QStringLiteral("swaymsg"), {QStringLiteral("[id=%1 con_id=__focused__] nop").arg(m_hold->window())});
    }

    // Whether an X client holds the keyboard (the hold's grab).
    bool keyboardHeld() const
    {
        Display *display = XOpenDisplay(m_sway->display().toLocal8Bit().constData());
        if (!display)
            return false;
        const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess)
            XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
        return status == AlreadyGrabbed;
    }

    // Puts the X server's focus on no window, where it stands until sway's request to focus one
    // reaches it.
    bool focusNowhere() const
    {
        Display *display = XOpenDisplay(m_sway->display().toLocal8Bit().constData());
        if (!display)
            return false;
        XSetInputFocus(display, None, RevertToNone, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
        return true;
    }

    static QString typed(const QList<KeyboardHold::Press> &presses)
    {
        QString text;
        for (const KeyboardHold::Press &press : presses)
            text += press.text;
        return text;
    }

    // A hold this test lets run out.
    static constexpr int shortHoldMs = 3000;

    std::unique_ptr<PrivateSway> m_sway;
    QProcess m_target;
    QByteArray m_output;
    std::unique_ptr<SwayKeyboardHold> m_hold;
};

} // namespace

// The pill's lines of the user's configuration, bound again with the window's focus first: their
// keys and flags as written, the variables put in (sway knows none at run time), never run again
// by a held key's repeats, quoted whole.
TEST(SwayKeyboardHold, ThePillsLinesAreBoundAgainWithTheWindowsFocus)
{
    const QString config = QStringLiteral("set $mod Mod4\n"
                                          "set $mod2 Mod1\n"
                                          "bindsym $mod+Shift+space nop parlune-pill tap\n"
                                          "bindsym --locked --no-warn $mod2+p exec parlune --gesture pill tap\n"
                                          "bindsym --no-repeat Menu nop parlune-dictation press\n"
                                          "mode \"resize\" {\n"
                                          "    bindsym Mod4+space nop parlune-pill tap\n"
                                          "}\n"
                                          "# bindsym Mod4+x nop parlune-pill tap\n"
                                          "bindcode 65 nop parlune-pill tap\n"
                                          "bindsym Mod4+y exec foo 'parlune-pill'; nop parlune-pill tap\n");
    using Binding = SwayKeyboardHold::PillBinding;
    const QList<Binding> expected{{"bindsym --no-warn --no-repeat Mod4+Shift+space", "nop parlune-pill tap"},
                                  {"bindsym --no-warn --locked --no-repeat Mod1+p", "exec parlune --gesture pill tap"},
                                  {"bindcode --no-warn --no-repeat 65", "nop parlune-pill tap"}};
    const QList<Binding> found = SwayKeyboardHold::pillBindingsIn(config);
    ASSERT_EQ(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found.at(i).head, expected.at(i).head);
        EXPECT_EQ(found.at(i).command, expected.at(i).command);
    }
    // The focus goes by the container's id, which no other program's window can take (a window
    // of another program may carry any instance name).
    EXPECT_EQ(SwayKeyboardHold::bindCommand(found.first(), 42),
              QByteArray("bindsym --no-warn --no-repeat Mod4+Shift+space '[con_id=42] focus; nop parlune-pill tap'"));
    EXPECT_EQ(SwayKeyboardHold::bindCommand(found.first(), 0), QByteArray("bindsym --no-warn --no-repeat Mod4+Shift+space 'nop parlune-pill tap'"));
    const QByteArray tree = R"({"id": 1, "nodes": [{"id": 4, "window": 77, "nodes": []}], "floating_nodes": []})";
    EXPECT_EQ(SwayKeyboardHold::containerOf(tree, 77), 4);
    EXPECT_EQ(SwayKeyboardHold::containerOf(R"({"id": 1, "nodes": [{"id": 2, "floating_nodes": [{"id": 9, "window": 5}]}]})", 5), 9);
    EXPECT_EQ(SwayKeyboardHold::containerOf(tree, 78), 0);
    EXPECT_EQ(SwayKeyboardHold::containerOf("not json", 77), 0);
}

namespace {
std::mutex loggedMutex;
QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::lock_guard lock(loggedMutex);
    logged.append(message);
}
} // namespace

// The pill's key gives the window the keys inside sway's handling of the key: keys typed at once
// after it, before anyone has heard of it, are the hold's and never the program's. What was typed
// is nobody's business in the log: the keys held are not written there unless asked for.
TEST_F(SwayKeyboardHoldOnSway, KeysTypedAtOnceAfterThePillsKeyAreHeld)
{
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
    m_hold->holdOnHotKey(true);
    // Bound with the window's focus once the hold has read sway's configuration.
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->bindsWithFocus(); }, 20000)) << "the pill's line bound with the window's focus";
    ASSERT_TRUE(wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"), QStringLiteral("-k"),
                       QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"), QStringLiteral("-m"), QStringLiteral("logo"),
                       QStringLiteral("What")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 4; }, 20000)) << m_hold->heldCount();
    ASSERT_TRUE(m_hold->begin());
    EXPECT_EQ(typed(m_hold->end()), QStringLiteral("What"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !holdHasTheKeys(); }, 20000)) << "sway to take the keys from the hold";
    ASSERT_TRUE(wtype({QStringLiteral("mine")}));
    EXPECT_TRUE(waitForTargetText(QStringLiteral("mine"))) << targetText().toStdString();
    std::lock_guard lock(loggedMutex);
    for (const QString &message : std::as_const(logged))
        EXPECT_FALSE(message.contains(QLatin1String("X time"))) << message.toStdString();
}

// A loaded machine stalls the hold at any step while the keys typed after the pill's key come in;
// whichever step it is at, they are the hold's, in order, and none reaches the program in front.
namespace {
struct StalledHold
{
    const char *name;
    const char *stall; // the hold's test hook that stalls it, 6 s
    enum Step {
        SwayGaveTheKeys, // the binding gave the window the keys: the hold awaits its grab's answer, and
                         // Xlib reads the keys off the connection meanwhile
        GrabHeld, // the grab holds: keys come through it before the hold has read sway's word
        KeyHeard, // the hold read of the key but holds no grab yet, and the X server gives the
                  // keys to no window (Xwayland applied them before sway's focus request)
    } keysComeAt;
};

class StalledSwayKeyboardHold : public SwayKeyboardHoldOnSway, public testing::WithParamInterface<StalledHold>
{
};
} // namespace

TEST_P(StalledSwayKeyboardHold, KeysTypedWhileTheHoldIsStalledAreHeld)
{
    const StalledHold stalled = GetParam();
    m_hold->holdOnHotKey(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->bindsWithFocus(); }, 20000)) << "the pill's line bound with the window's focus";
    EnvironmentGuard stall(stalled.stall, "6000");
    ASSERT_TRUE(pillKey());
    switch (stalled.keysComeAt) {
    case StalledHold::SwayGaveTheKeys:
        ASSERT_TRUE(EventLoop::runUntil([&] { return holdHasTheKeys(); }, 20000)) << "the pill's binding to give the window the keys";
        break;
    case StalledHold::GrabHeld:
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboardHeld(); }, 20000)) << "the hold to hold the keyboard";
        break;
    case StalledHold::KeyHeard:
        ASSERT_TRUE(EventLoop::runUntil([&] { return holdHasTheKeys() && m_hold->hearsKeys(); }, 20000)) << "the hold to read of the key";
        ASSERT_TRUE(focusNowhere());
        break;
    }
    ASSERT_TRUE(wtype({QStringLiteral("What")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 4; }, 20000)) << m_hold->heldCount();
    ASSERT_TRUE(m_hold->begin());
    EXPECT_EQ(typed(m_hold->end()), QStringLiteral("What"));
    EXPECT_EQ(targetText(), QString());
}

INSTANTIATE_TEST_SUITE_P(OnSway, StalledSwayKeyboardHold,
                         testing::Values(StalledHold{"AwaitingItsGrab", "PARLUNE_TEST_STALL_KEYBOARD_GRAB_MS", StalledHold::SwayGaveTheKeys},
                                         StalledHold{"BeforeReadingSwaysWord", "PARLUNE_TEST_STALL_AFTER_KEYBOARD_GRAB_MS", StalledHold::GrabHeld},
                                         StalledHold{"WithTheKeysGivenToNoWindow", "PARLUNE_TEST_STALL_KEYBOARD_GRAB_MS", StalledHold::KeyHeard}),
                         [](const testing::TestParamInfo<StalledHold> &info) { return std::string(info.param.name); });

// Keys typed while the hold hands the keyboard back reach the hold until the X server has it back:
// they are the hold's, and none is lost between the two.
TEST_F(SwayKeyboardHoldOnSway, KeysTypedWhileTheHoldEndsAreHeld)
{
    m_hold->holdOnHotKey(true);
    ASSERT_TRUE(pillKey());
    ASSERT_TRUE(EventLoop::runUntil([&] { return holdHasTheKeys(); }, 20000)) << "sway to give the keys to the hold";
    ASSERT_TRUE(wtype({QStringLiteral("What")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 4; }, 20000)) << m_hold->heldCount();
    ASSERT_TRUE(m_hold->begin());
    // The user types on as the hold ends (the keys come half a second after the program starts).
    QProcess typing;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    m_sway->addTo(environment);
    typing.setProcessEnvironment(environment);
    EnvironmentGuard stall("PARLUNE_TEST_STALL_KEYBOARD_GIVE_BACK_MS", "4000");
    typing.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("500"), QStringLiteral("ever")});
    ASSERT_TRUE(typing.waitForStarted(20000));
    const QString held = typed(m_hold->end());
    ASSERT_TRUE(typing.waitForFinished(20000));
    EXPECT_EQ(held, QStringLiteral("Whatever"));
}

TEST_F(SwayKeyboardHoldOnSway, KeysAfterThePillsKeyAreHeldAndTheProgramGetsTheKeysBackAtTheEnd)
{
    m_hold->holdOnHotKey(true);
    ASSERT_TRUE(pillKey());
    ASSERT_TRUE(EventLoop::runUntil([&] { return holdHasTheKeys(); }, 20000)) << "sway to give the keys to the hold";
    EXPECT_TRUE(m_hold->isHolding());
    ASSERT_TRUE(wtype({QStringLiteral("What")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 4; }, 20000)) << m_hold->heldCount();
    ASSERT_TRUE(m_hold->begin());
    EXPECT_EQ(typed(m_hold->end()), QStringLiteral("What"));
    EXPECT_FALSE(m_hold->isHolding());
    // Back in the program's hands: what is typed next is its own.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !holdHasTheKeys(); }, 20000)) << "sway to take the keys from the hold";
    ASSERT_TRUE(wtype({QStringLiteral("mine")}));
    EXPECT_TRUE(waitForTargetText(QStringLiteral("mine"))) << targetText().toStdString();
    std::lock_guard lock(loggedMutex);
    for (const QString &message : std::as_const(logged))
        EXPECT_FALSE(message.contains(QLatin1String("X time"))) << message.toStdString();
}

// On a loaded machine the pill shows and takes the keys before the hold's thread has read of its
// key: the hold the pill began never takes the keys back from it.
TEST_F(SwayKeyboardHoldOnSway, AHoldThatReadsOfTheKeyLateLeavesTheKeysWhereTheyWent)
{
    m_hold->holdOnHotKey(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->bindsWithFocus(); }, 20000)) << "the pill's line bound with the window's focus";
    EnvironmentGuard stall("PARLUNE_TEST_STALL_KEYBOARD_HOLD_MS", "3000");
    ASSERT_TRUE(pillKey());
    ASSERT_TRUE(EventLoop::runUntil([&] { return holdHasTheKeys(); }, 20000)) << "the pill's binding to give the window the keys";
    // The pill maps and sway gives it the keys (the program stands in for it), and the pill's hold begins.
    ASSERT_TRUE(tool(QStringLiteral("swaymsg"), {QStringLiteral("[pid=%1] focus").arg(m_target.processId())}));
    ASSERT_TRUE(m_hold->begin());
    m_hold->holdOnHotKey(false);
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->hasTheKeys(); }, 20000)) << "the hold's thread to read of the key";
    EXPECT_FALSE(holdHasTheKeys());
    ASSERT_TRUE(wtype({QStringLiteral("mine")}));
    EXPECT_TRUE(waitForTargetText(QStringLiteral("mine"))) << targetText().toStdString();
    EXPECT_EQ(typed(m_hold->end()), QString());
}

TEST_F(SwayKeyboardHoldOnSway, WhileThePillShowsItsKeyTakesNoKeys)
{
    m_hold->holdOnHotKey(false);
    ASSERT_TRUE(pillKey());
    ASSERT_TRUE(wtype({QStringLiteral("mine")}));
    EXPECT_TRUE(waitForTargetText(QStringLiteral("mine"))) << targetText().toStdString();
    EXPECT_FALSE(m_hold->isHolding());
}

TEST_F(SwayKeyboardHoldOnSway, AStalledGuiThreadGetsTheKeysBackAfterTheLongestHold)
{
    m_hold->setLongestMs(shortHoldMs);
    m_hold->holdOnHotKey(true);
    ASSERT_TRUE(pillKey());
    ASSERT_TRUE(EventLoop::runUntil([&] { return holdHasTheKeys(); }, 20000)) << "sway to give the keys to the hold";
    ASSERT_TRUE(wtype({QStringLiteral("What")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 4; }, 20000)) << m_hold->heldCount();
    // The GUI thread does nothing for longer than this hold may last; the user then types on.
    std::this_thread::sleep_for(std::chrono::milliseconds(shortHoldMs + 500));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !holdHasTheKeys(); }, 20000)) << "sway to take the keys from the hold";
    ASSERT_TRUE(wtype({QStringLiteral("mine")}));
    EXPECT_TRUE(waitForTargetText(QStringLiteral("mine"))) << targetText().toStdString();
    // What was held is still there for the pill to judge, and nothing after it.
    EXPECT_EQ(typed(m_hold->end()), QStringLiteral("What"));
}
