// The gesture rules of the key watchers, replayed from key scripts with exact times.
#include "support/KeyScript.h"
#include "voice/keys/CommandTapRecognizer.h"
#include "voice/keys/PushToTalkRecognizer.h"
#include "voice/keys/TapHoldRecognizer.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Nothing becomes an empty string, which replay() leaves out of its list, so a step without a
// gesture never shows in a row's expectation. The switch has no default, which lets a compiler
// warn when an enumerator is added; the return after it covers a value outside the enum.
QString name(TapHoldRecognizer::Gesture gesture)
{
    switch (gesture) {
    case TapHoldRecognizer::Gesture::Nothing: return {};
    case TapHoldRecognizer::Gesture::Tap: return QStringLiteral("tap");
    case TapHoldRecognizer::Gesture::HoldStart: return QStringLiteral("hold");
    case TapHoldRecognizer::Gesture::HoldEnd: return QStringLiteral("holdEnd");
    case TapHoldRecognizer::Gesture::HoldCancel: return QStringLiteral("holdCancel");
    case TapHoldRecognizer::Gesture::ShiftHoldCancel: return QStringLiteral("shiftHoldCancel");
    case TapHoldRecognizer::Gesture::ShiftHoldStart: return QStringLiteral("shiftHold");
    case TapHoldRecognizer::Gesture::ShiftHoldEnd: return QStringLiteral("shiftHoldEnd");
    }
    return {};
}

// Replays a script through the recognizer, firing the hold timer the way the event loop would:
// when it is due strictly before the next event (an event at the very deadline comes first).
struct TapHoldRun {
    QStringList gestures;
    QStringList logs;
};

// Runs on the script's own times and never waits, so a row can test the exact millisecond on
// either side of the threshold. Each call builds a new recognizer, so no state passes from one
// script to the next.
TapHoldRun replay(ActivationKey key, const QString &script)
{
    TapHoldRecognizer recognizer;
    recognizer.watchedKey = key;
    TapHoldRun run;
    // The one pending hold timer, empty when none runs. A second Start replaces the first deadline
    // instead of adding another.
    std::optional<qint64> deadline;
    // Does what a step asks for, at the time it happened. The deadline counts from that time: with
    // the 0.3 s threshold, a press at 100 is due at 400.
    auto apply = [&](const TapHoldRecognizer::Step &step, qint64 now) {
        if (step.timer == TapHoldRecognizer::Timer::Start)
            deadline = now + TapHoldRecognizer::holdThresholdMs;
        else if (step.timer == TapHoldRecognizer::Timer::Stop)
            deadline.reset();
        // A step can log without making a gesture, as an ignored release does, so the two lists
        // can differ in length.
        if (!step.log.isEmpty())
            run.logs << step.log;
        if (const QString gesture = name(step.gesture); !gesture.isEmpty())
            run.gestures << gesture;
    };
    auto fireDueTimer = [&](qint64 before) {
        // With fn pressed at 0 the deadline is 300. A release at 300 is handled first and is a
        // tap; a release at 301 finds the timer already fired, which gives a hold and then its
        // end.
        if (deadline && *deadline < before) {
            // The deadline is copied and cleared before the step is applied, because apply() may
            // set a new one, and clearing afterwards would lose it.
            const qint64 at = *deadline;
            deadline.reset();
            apply(recognizer.holdTimerFired(), at);
        }
    };
    for (const KeyEvent &event : KeyScript::parse(script)) {
        // The timer goes first, so the recognizer has already started the hold when it sees an
        // event that came after the deadline.
        fireDueTimer(event.timeMs);
        apply(recognizer.handle(event), event.timeMs);
    }
    // No event follows the last one, so a timer still pending is fired here. Without this, a
    // script that ends with the key down would hide its hold.
    fireDueTimer(std::numeric_limits<qint64>::max());
    return run;
}

// In a script, + is a press and - a release, each after its time in milliseconds. The expected
// gestures are joined by single spaces in the order they came, and an empty string means that
// there must be none.
struct TapHoldCase {
    const char *what;
    ActivationKey key;
    const char *script;
    const char *gestures;
};

class TapHoldTable : public testing::TestWithParam<TapHoldCase> {};

TEST_P(TapHoldTable, Gestures)
{
    const TapHoldCase &row = GetParam();
    const TapHoldRun run = replay(row.key, QString::fromLatin1(row.script));
    // The std::string on the left makes this a comparison of text; two char pointers would be
    // compared by address. The logs are printed on a mismatch because they show how each release
    // was judged.
    EXPECT_EQ(run.gestures.join(QLatin1Char(' ')).toStdString(), row.gestures) << row.what << "\n" << run.logs.join(QLatin1Char('\n')).toStdString();
}

using AK = ActivationKey;
// Shift is read when the timer fires, not when the key goes down. In "Shift released before 0.3 s"
// fn goes down at 10 and Shift up at 200, so at 310 Shift is up and a plain hold starts. A tap is
// stricter: Shift touched at any time during the press spoils it, even when it is up again before
// the release.
INSTANTIATE_TEST_SUITE_P(
    Rows, TapHoldTable,
    testing::Values(
        TapHoldCase{"quick tap", AK::Fn, "0:+fn 120:-fn", "tap"},
        TapHoldCase{"release at exactly 0.3 s is still a tap", AK::Fn, "0:+fn 300:-fn", "tap"},
        TapHoldCase{"held past 0.3 s is a hold", AK::Fn, "0:+fn 301:-fn", "hold holdEnd"},
        TapHoldCase{"held 1 s", AK::Fn, "0:+fn 1000:-fn", "hold holdEnd"},
        TapHoldCase{"Shift down first", AK::Fn, "0:+shiftL 50:+fn 1000:-fn 1100:-shiftL", "shiftHold shiftHoldEnd"},
        TapHoldCase{"Shift after the press, before 0.3 s", AK::Fn, "0:+fn 250:+shiftR 1000:-fn", "shiftHold shiftHoldEnd"},
        TapHoldCase{"Shift released before 0.3 s", AK::Fn, "0:+shiftL 10:+fn 200:-shiftL 900:-fn", "hold holdEnd"},
        TapHoldCase{"Shift after the hold started stays dictation", AK::Fn, "0:+fn 400:+shiftL 1000:-fn", "hold holdEnd"},
        // A tap is the key alone: Ctrl+Shift in any order is a layout switch on many desktops.
        TapHoldCase{"Shift held at the press spoils the tap", AK::Fn, "0:+shiftR 100:+fn 150:-fn", ""},
        TapHoldCase{"Shift pressed and released during a tap", AK::Fn, "0:+fn 50:+shiftL 100:-shiftL 150:-fn", ""},
        TapHoldCase{"Ctrl then Shift, let go in order", AK::LeftControl, "0:+ctrlL 40:+shiftL 90:-ctrlL 120:-shiftL", ""},
        TapHoldCase{"Shift then Ctrl", AK::LeftControl, "0:+shiftL 40:+ctrlL 90:-ctrlL 120:-shiftL", ""},
        TapHoldCase{"Shift let go before Ctrl", AK::LeftControl, "0:+ctrlL 30:+shiftR 60:-shiftR 90:-ctrlL", ""},
        TapHoldCase{"Shift still held when the hold starts chooses it", AK::Fn, "0:+fn 100:+shiftL 200:-shiftL 210:+shiftL 800:-fn", "shiftHold shiftHoldEnd"},
        TapHoldCase{"a letter during the press", AK::Fn, "0:+fn 100:letter 120:letterUp 200:-fn", ""},
        TapHoldCase{"a letter keeps the hold from starting", AK::Fn, "0:+fn 100:letter 1000:-fn", ""},
        // A key joining a started hold makes another gesture of it (a shortcut, push-to-talk).
        TapHoldCase{"a letter during the hold cancels it", AK::Fn, "0:+fn 350:letter 400:letterUp 1000:-fn", "hold holdCancel"},
        TapHoldCase{"Alt joining a Control hold cancels it", AK::LeftControl, "0:+ctrlL 600:+optL 2000:-optL 2100:-ctrlL", "hold holdCancel"},
        TapHoldCase{"Alt joining before the hold keeps it from starting", AK::LeftControl, "0:+ctrlL 50:+optL 2000:-ctrlL 2010:-optL", ""},
        TapHoldCase{"Control joining a Shift+hold cancels it", AK::Fn, "0:+shiftL 10:+fn 500:+ctrlL 900:-fn", "shiftHold shiftHoldCancel"},
        TapHoldCase{"Shift joining a hold leaves it", AK::LeftControl, "0:+ctrlL 500:+shiftL 700:-shiftL 900:-ctrlL", "hold holdEnd"},
        TapHoldCase{"Control before 0.3 s", AK::Fn, "0:+fn 100:+ctrlL 1000:-fn 1100:-ctrlL", ""},
        TapHoldCase{"Control pressed and released before the tap ends", AK::Fn, "0:+fn 100:+ctrlL 150:-ctrlL 200:-fn", ""},
        TapHoldCase{"fn while left Command is held", AK::Fn, "0:+cmdL 100:+fn 200:-fn", ""},
        TapHoldCase{"fn while right Command is held", AK::Fn, "0:+cmdR 100:+fn 1000:-fn", ""},
        TapHoldCase{"Caps Lock locked does not matter", AK::Fn, "0:+caps 10:-caps 100:+fn 200:-fn", "tap"},
        TapHoldCase{"two taps", AK::Fn, "0:+fn 100:-fn 500:+fn 600:-fn", "tap tap"},
        TapHoldCase{"right Command alone taps", AK::RightCommand, "0:+cmdR 100:-cmdR", "tap"},
        TapHoldCase{"right Command alone holds", AK::RightCommand, "0:+cmdR 800:-cmdR", "hold holdEnd"},
        TapHoldCase{"right Command with left Command held", AK::RightCommand, "0:+cmdL 100:+cmdR 200:-cmdR", ""},
        TapHoldCase{"right Command with an Option held", AK::RightCommand, "0:+optL 100:+cmdR 200:-cmdR", ""},
        TapHoldCase{"right Option with Shift+hold", AK::RightOption, "0:+shiftL 10:+optR 700:-optR", "shiftHold shiftHoldEnd"},
        TapHoldCase{"left Control taps", AK::LeftControl, "0:+ctrlL 90:-ctrlL", "tap"},
        TapHoldCase{"left Control with right Control held", AK::LeftControl, "0:+ctrlR 10:+ctrlL 90:-ctrlL", ""},
        TapHoldCase{"other keys are not the watched one", AK::RightControl, "0:+ctrlL 100:-ctrlL 200:+fn 300:-fn", ""}));

TEST(TapHoldRecognizer, LogsNameTheOutcomeBeforeTheCallback)
{
    EXPECT_EQ(replay(AK::Fn, QStringLiteral("0:+fn 300:-fn")).logs,
              QStringList{QStringLiteral("Brenvoll FnTapDetector: TAP (held 300ms)")});
    // 200 ms is short enough for a tap, so key=true is what names the reason here: the letter
    // spoiled the press.
    EXPECT_EQ(replay(AK::Fn, QStringLiteral("0:+fn 100:letter 200:-fn")).logs,
              QStringList{QStringLiteral("Brenvoll FnTapDetector: release ignored (key=true held=200ms)")});
    // The start line comes from the timer at 300 and the end line from the release, so one hold
    // logs twice.
    EXPECT_EQ(replay(AK::Fn, QStringLiteral("0:+fn 1000:-fn")).logs,
              (QStringList{QStringLiteral("Brenvoll FnTapDetector: HOLD start (dictation)"),
                           QStringLiteral("Brenvoll FnTapDetector: HOLD end (held 1000ms)")}));
    // The held time counts from the watched key's press and not from Shift's: 510 - 10 = 500 ms.
    EXPECT_EQ(replay(AK::Fn, QStringLiteral("0:+shiftL 10:+fn 510:-fn")).logs,
              (QStringList{QStringLiteral("Brenvoll FnTapDetector: SHIFT+HOLD start (AI Command)"),
                           QStringLiteral("Brenvoll FnTapDetector: SHIFT+HOLD end (held 500ms)")}));
}

// The events are handed over directly because replay() would fire the timer at 300, before the
// release at 350, and so could never produce this order.
TEST(TapHoldRecognizer, ALateReleaseBeforeTheHoldStartedYieldsNothing)
{
    // The hold timer is queued behind the release: the release is too long for a tap and the
    // timer that fires afterwards finds the key up.
    TapHoldRecognizer recognizer;
    const QList<KeyEvent> events = KeyScript::parse(QStringLiteral("0:+fn 350:-fn"));
    EXPECT_EQ(recognizer.handle(events[0]).timer, TapHoldRecognizer::Timer::Start);
    const TapHoldRecognizer::Step release = recognizer.handle(events[1]);
    EXPECT_EQ(release.gesture, TapHoldRecognizer::Gesture::Nothing);
    // key=false shows that no other key was involved: the 350 ms alone rule out the tap.
    EXPECT_EQ(release.log, QStringLiteral("Brenvoll FnTapDetector: release ignored (key=false held=350ms)"));
    // A timer that fires after the release has to be harmless, or a hold would start with no key
    // down and no release left to end it.
    EXPECT_EQ(recognizer.holdTimerFired().gesture, TapHoldRecognizer::Gesture::Nothing);
}

// The expected number is how many events of the script completed a tap, so a tap reported twice
// fails the row just as a missing one does.
struct CommandTapCase {
    const char *what;
    const char *script;
    int taps;
};

class CommandTapTable : public testing::TestWithParam<CommandTapCase> {};

TEST_P(CommandTapTable, Taps)
{
    // The window is 250 ms and includes its end: a release at 250 counts and one at 260 does not.
    CommandTapRecognizer recognizer(250);
    int taps = 0;
    for (const KeyEvent &event : KeyScript::parse(QString::fromLatin1(GetParam().script)))
        taps += recognizer.handle(event) ? 1 : 0;
    EXPECT_EQ(taps, GetParam().taps) << GetParam().what;
}

// A short press is not enough; what else is down matters as well. In "pressed during a drag"
// Command is held for only 100 ms, but the button pressed at 0 is still down, so nothing counts.
// In the last row the button is up at 50, before Command goes down at 100, and the same 100 ms
// press is a tap.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandTapTable,
    testing::Values(CommandTapCase{"solo tap", "0:+cmdL 200:-cmdL", 1},
                    CommandTapCase{"exactly the window", "0:+cmdL 250:-cmdL", 1},
                    CommandTapCase{"too long", "0:+cmdL 260:-cmdL", 0},
                    CommandTapCase{"Command+C", "0:+cmdL 50:letter 80:letterUp 100:-cmdL", 0},
                    CommandTapCase{"another modifier in between", "0:+cmdL 50:+shiftL 60:-shiftL 100:-cmdL", 0},
                    CommandTapCase{"Shift held at the press", "0:+shiftL 20:+cmdL 100:-cmdL 120:-shiftL", 0},
                    CommandTapCase{"released while right Command is down", "0:+cmdL 10:+cmdR 50:-cmdL 60:-cmdR", 0},
                    CommandTapCase{"right Command alone", "0:+cmdR 50:-cmdR", 0},
                    CommandTapCase{"two taps", "0:+cmdL 100:-cmdL 400:+cmdL 500:-cmdL", 2},
                    CommandTapCase{"Command+click", "0:+cmdL 40:+click 80:-click 120:-cmdL", 0},
                    CommandTapCase{"Command+wheel", "0:+cmdL 60:wheel 120:-cmdL", 0},
                    CommandTapCase{"pressed during a drag", "0:+click 100:+cmdL 200:-cmdL 300:-click", 0},
                    CommandTapCase{"over a window that goes unheard", "0:away 100:+cmdL 200:-cmdL", 0},
                    CommandTapCase{"a click ended before the press", "0:+click 50:-click 100:+cmdL 200:-cmdL", 1}));

// These scripts carry no times, since the outcomes here depend on the order of the events alone.
// The expected logs hold one line for each change, with the modifiers that were down at that
// moment.
struct PushToTalkCase {
    const char *what;
    const char *script;
    QStringList logs;
};

class PushToTalkTable : public testing::TestWithParam<PushToTalkCase> {};

TEST_P(PushToTalkTable, PressesAndReleases)
{
    PushToTalkRecognizer recognizer;
    QStringList logs;
    for (const KeyEvent &event : KeyScript::parse(QString::fromLatin1(GetParam().script))) {
        // Steps that change nothing are left out, so a row also fails when a press or release is
        // reported once too often.
        if (const auto step = recognizer.handle(event); step.change != PushToTalkRecognizer::Change::None)
            logs << step.log;
    }
    EXPECT_EQ(logs, GetParam().logs) << GetParam().what;
}

// The text after flags= is the state after the event: letting go of Option while Control stays
// down logs UP with ctrl, not with ctrl+opt.
const QString kDown = QStringLiteral("Brenvoll PTT: DOWN flags=");
const QString kUp = QStringLiteral("Brenvoll PTT: UP flags=");
const QString kShortcut = QStringLiteral("Brenvoll PTT: SHORTCUT flags=");

// The set has to be exactly Control and Option. Shift joining it logs UP with ctrl+opt+shift, and
// Shift leaving logs DOWN again; that script ends with the keys still held, so no last UP follows.
// In "a key while held" the first letter ends the press as SHORTCUT, after which the second letter
// and both releases log nothing. Caps Lock and fn neither prevent a press nor end one.
INSTANTIATE_TEST_SUITE_P(
    Rows, PushToTalkTable,
    testing::Values(
        PushToTalkCase{"Control then Option, Option released", "+ctrlL +optL -optL -ctrlL", {kDown + "ctrl+opt", kUp + "ctrl"}},
        PushToTalkCase{"Control released first", "+optR +ctrlR -ctrlR -optR", {kDown + "ctrl+opt", kUp + "opt"}},
        PushToTalkCase{"Shift pressed and released while held", "+ctrlL +optL +shiftL -shiftL",
                       {kDown + "ctrl+opt", kUp + "ctrl+opt+shift", kDown + "ctrl+opt"}},
        PushToTalkCase{"Command first: never a press", "+cmdL +ctrlL +optL -optL", {}},
        // Ctrl+Alt+T, Ctrl+Alt+arrows: the chord went on into a desktop shortcut; no release follows.
        PushToTalkCase{"a key while held", "+ctrlL +optL letter letterUp letter -optL -ctrlL", {kDown + "ctrl+opt", kShortcut + "ctrl+opt"}},
        PushToTalkCase{"held again after a shortcut", "+ctrlL +optL letter letterUp -optL +optL -optL",
                       {kDown + "ctrl+opt", kShortcut + "ctrl+opt", kDown + "ctrl+opt", kUp + "ctrl"}},
        PushToTalkCase{"Caps Lock locked", "+caps -caps +ctrlL +optL -ctrlL", {kDown + "ctrl+opt", kUp + "opt"}},
        PushToTalkCase{"fn held", "+fn +ctrlL +optL -fn -optL", {kDown + "ctrl+opt", kUp + "ctrl"}},
        // Control+Alt+drag moves a window on many desktops; Control+Alt+wheel zooms.
        PushToTalkCase{"a click while held", "+ctrlL +optL +click -click -optL -ctrlL", {kDown + "ctrl+opt", kShortcut + "ctrl+opt"}},
        PushToTalkCase{"a wheel step while held", "+ctrlL +optL wheel -optL -ctrlL", {kDown + "ctrl+opt", kShortcut + "ctrl+opt"}},
        PushToTalkCase{"pressed during a drag", "+click +ctrlL +optL -optL -ctrlL -click", {}},
        PushToTalkCase{"over a window that goes unheard", "away +ctrlL +optL -optL -ctrlL", {}},
        PushToTalkCase{"the focus goes to such a window while held", "+ctrlL +optL away -optL -ctrlL",
                       {kDown + "ctrl+opt", kShortcut + "ctrl+opt"}}));

// The names come out as cmd, ctrl, opt, shift whatever order the flags are combined in. fn is set
// in the second case but gets no name, and no flags at all give "(none)" rather than an empty
// text.
TEST(PushToTalkRecognizer, DescribesFlagsInAFixedOrder)
{
    using namespace KeyCodes;
    EXPECT_EQ(PushToTalkRecognizer::describe(0), QStringLiteral("(none)"));
    EXPECT_EQ(PushToTalkRecognizer::describe(shiftFlag | commandFlag | optionFlag | controlFlag | fnFlag),
              QStringLiteral("cmd+ctrl+opt+shift"));
}

TEST(PushToTalkRecognizer, ResetForgetsAHeldSetWithoutARelease)
{
    PushToTalkRecognizer recognizer;
    const QList<KeyEvent> events = KeyScript::parse(QStringLiteral("+ctrlL +optL"));
    recognizer.handle(events[0]);
    EXPECT_EQ(recognizer.handle(events[1]).change, PushToTalkRecognizer::Change::Press);
    recognizer.reset();
    EXPECT_FALSE(recognizer.isHeld());
    // The same event that pressed before the reset presses again. Had the held state survived, the
    // set would look unchanged and no Press would be reported.
    EXPECT_EQ(recognizer.handle(events[1]).change, PushToTalkRecognizer::Change::Press);
}

} // namespace
