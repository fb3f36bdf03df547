// sway's binding events on a headless sway of the test's own: the binding lines Parlune gives run
// `nop`, and the gestures arrive in the order the keys went, with the lines of the configuration.
#include "platform/wayland/SwayBindingEvents.h"

#include "support/EventLoop.h"
#include "support/PrivateSway.h"
#include "support/QStringPrinter.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

// Googletest finds this by the namespace of its argument's type, so it has to stay outside the
// unnamed namespace; there a failed comparison would print raw bytes instead of the gesture and
// phase.
void PrintTo(const SwayBindingEvents::Command &command, std::ostream *out)
{
    *out << toString(command.gesture).toStdString() << ' ' << toString(command.phase).toStdString()
         << (command.senderToo ? " (sender too)" : "");
}

namespace {
using Command = SwayBindingEvents::Command;
using enum KeyGesture;
using enum GesturePhase;
} // namespace

// The `nop` form gives `senderToo` false and the `exec` form gives it true; whatever is not
// exactly one known gesture with one known phase gives no command.
TEST(SwayBindingEvents, ABindingsCommandNamesItsGestureInEitherForm)
{
    struct Case {
        const char *command;
        std::optional<Command> expected;
    };
    // Blanks around and between words do not count, a program is known by the last part of its
    // path, and an option of `exec` itself is stepped over. In a chain such as `focus; nop
    // parlune-pill tap` the part that names a gesture is found behind the others.
    const Case cases[] = {
        {"nop parlune-dictation press", Command{Dictation, Press, false}},
        {"  nop   parlune-ai-command   release ", Command{AICommand, Release, false}},
        {"nop parlune-pill tap", Command{Pill, Tap, false}},
        {"exec parlune --gesture notch tap", Command{Notch, Tap, true}},
        {"exec /home/u/.local/bin/parlune --gesture push-to-talk press", Command{PushToTalk, Press, true}},
        {"exec --no-startup-id parlune-gesture dictation release", Command{Dictation, Release, true}},
        {"exec_always parlune --gesture pill tap", Command{Pill, Tap, true}},
        // Bound again at run time with the hold window's focus first.
        {"[instance=\"^parlune-pill-keys$\"] focus; nop parlune-pill tap", Command{Pill, Tap, false}},
        {"[instance=\"^parlune-pill-keys$\"] focus", std::nullopt},
        {"nop parlune-dictation hold", std::nullopt},     // no such phase
        {"nop parlune-typing press", std::nullopt},       // no such gesture
        {"nop parlune-dictation press now", std::nullopt}, // more than a gesture
        {"nop dictation press", std::nullopt},
        {"exec parlune --show", std::nullopt},
        {"exec notparlune --gesture pill tap", std::nullopt},
        {"workspace number 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SwayBindingEvents::commandOf(QString::fromLatin1(c.command)), c.expected) << c.command;
}

TEST(SwayBindingEvents, TheConfigurationsBindingLinesAreReadWhereverTheyStand)
{
    // Of these lines three give a gesture. The `exec foot` line is a binding but names none, the
    // `#` line would give a pill tap if comments were read, and the last `bindsym` has a key
    // without a command. The one inside `mode` counts although it is indented and in a block.
    const QString config = QStringLiteral("set $mod Mod4\n"
                                          "bindsym --no-repeat Menu nop parlune-dictation press\n"
                                          "bindsym $mod+Return exec foot\n"
                                          "mode \"resize\" {\n"
                                          "    bindsym --release --locked Pause exec parlune --gesture ai-command release\n"
                                          "}\n"
                                          "# bindsym Mod4+Shift+space nop parlune-pill tap\n"
                                          "bindcode 135 nop parlune-notch tap\n"
                                          "bindsym Menu\n");
    // The result keeps the order of the lines, and only the `exec` line has `senderToo` set.
    EXPECT_EQ(SwayBindingEvents::boundIn(config),
              (QList<Command>{{Dictation, Press, false}, {AICommand, Release, true}, {Notch, Tap, false}}));
    // The lines Parlune gives must be readable by its own parser: one that yielded no gesture
    // would make the count smaller than the number of lines.
    QString given;
    for (const QString &line : swayBindingLines())
        given += line + u'\n';
    EXPECT_EQ(SwayBindingEvents::boundIn(given).size(), swayBindingLines().size());
}

TEST(SwayBindingEventsOnSway, TheKeysOfTheBindingLinesArriveAsGesturesInTheirOrder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty())
        GTEST_SKIP() << "missing wtype";
    PrivateSway sway(swayBindingLines());
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    SwayBindingEvents events(sway.commandSocket());
    QList<Command> heard;
    QString configuration;
    // The time stamp is dropped here, so that what was heard can be compared with a fixed list.
    QObject::connect(&events, &SwayBindingEvents::gesture, [&](const GestureMessage &message, bool senderToo) {
        heard << Command{message.gesture, message.phase, senderToo};
    });
    QObject::connect(&events, &SwayBindingEvents::configurationRead, [&](const QString &text) { configuration = text; });
    // Keys typed before the subscription stands would go unheard, so no key is sent until the
    // events are listening and the configuration has been read.
    ASSERT_TRUE(EventLoop::runUntil([&] { return events.isListening() && !configuration.isEmpty(); }, 10000));
    EXPECT_EQ(SwayBindingEvents::boundIn(configuration).size(), swayBindingLines().size()) << configuration.toStdString();

    // Types keys into the private sway, whose displays are put in the environment, and blocks
    // until `wtype` has ended. One call is over before the next begins, which keeps the order of
    // the keys certain. The event loop does not turn meanwhile, so the gestures are collected by
    // the later wait.
    const auto wtype = [&](const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        sway.addTo(environment);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("wtype"), arguments);
        return process.waitForFinished(20000) && process.exitCode() == 0;
    };
    ASSERT_TRUE(wtype({QStringLiteral("-k"), QStringLiteral("Pause")}));
    // `-M` holds a modifier down, `-k` types the key and `-m` lets the modifier go, so this is one
    // chord: logo, shift and space.
    ASSERT_TRUE(wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"), QStringLiteral("-k"),
                       QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"), QStringLiteral("-m"), QStringLiteral("logo")}));
    ASSERT_TRUE(wtype({QStringLiteral("-k"), QStringLiteral("Menu")}));
    // Pause and Menu give a press and a release each, and the chord gives a single tap: 2 + 1 + 2
    // = 5 gestures.
    const QList<Command> expected{{AICommand, Press, false}, {AICommand, Release, false}, {Pill, Tap, false},
                                  {Dictation, Press, false}, {Dictation, Release, false}};
    // Not an assertion that ends the test: when gestures are missing, the comparison below still
    // runs and prints those that came.
    EXPECT_TRUE(EventLoop::runUntil([&] { return heard.size() >= expected.size(); }, 10000));
    EXPECT_EQ(heard, expected);
}

// A gesture is stamped when sway sent it, not when a busy GUI thread gets to it: the AI command's
// key goes down, and while the GUI thread is stalled it comes up; handled after the stall, its
// release still carries the time it came.
TEST(SwayBindingEventsOnSway, AReleaseHandledAfterAStallCarriesTheTimeItCame)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty())
        GTEST_SKIP() << "missing wtype";
    PrivateSway sway(swayBindingLines());
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    SwayBindingEvents events(sway.commandSocket());
    QList<GestureMessage> heard;
    // The whole message is kept, since the test is about `sentAtMs`.
    QObject::connect(&events, &SwayBindingEvents::gesture, [&](const GestureMessage &message, bool) { heard << message; });
    ASSERT_TRUE(EventLoop::runUntil([&] { return events.isListening(); }, 10000));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    sway.addTo(environment);
    QProcess press;
    press.setProcessEnvironment(environment);
    // `-P` presses the key, `-s 200` waits 200 ms and `-p` releases it. The process is not waited
    // for here, so the event loop can deliver the press while the key is still down.
    press.start(QStringLiteral("wtype"), {QStringLiteral("-P"), QStringLiteral("Pause"), QStringLiteral("-s"), QStringLiteral("200"),
                                          QStringLiteral("-p"), QStringLiteral("Pause")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return !heard.isEmpty(); }, 20000));
    // The GUI thread turns no more until the key is up and a while after.
    ASSERT_TRUE(press.waitForFinished(20000));
    // Leaves the release ample time to arrive while this thread handles nothing, and puts a clear
    // gap between its arrival and its handling.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Has to be read before the event loop turns again. If the key comes up at 200 ms and the
    // stall ends at about 1200 ms, a stamp made on arrival is near 200, while one made on handling
    // would be 1200 or more and fail the comparison below.
    const qint64 resumedAt = GestureMessage::nowMs();
    // Ends the test if the release never comes, as `heard.at(1)` below needs a second entry.
    ASSERT_TRUE(EventLoop::runUntil([&] { return heard.size() >= 2; }, 20000));
    EXPECT_EQ(heard.at(1).phase, GesturePhase::Release);
    EXPECT_LT(heard.at(1).sentAtMs, resumedAt);
    // Equality is allowed because the stamps are whole milliseconds; what must hold is that the
    // release is not stamped before its press.
    EXPECT_GE(heard.at(1).sentAtMs, heard.at(0).sentAtMs);
}
