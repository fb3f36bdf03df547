// Which one gesture a key timeline runs when every watcher hears it at once: the activation key's
// detector (fn), the AI command's (left Control) and push-to-talk (Control+Alt), on one key
// source, timed by a scheduler the test moves by hand.
#include "support/EventLoop.h"
#include "support/FakeKeyEventSource.h"
#include "support/KeyScript.h"
#include "support/ManualScheduler.h"
#include "voice/keys/FnTapDetector.h"
#include "voice/keys/PushToTalkMonitor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Every callback adds one word to a shared list, so the order between the watchers is kept as
// well. The first character tells what happened: + a start, - an end, x a cancel, and no mark a
// tap. The callbacks capture this, so the object must not be copied or moved.
class Watchers
{
public:
    Watchers()
        : m_activation(&m_source, nullptr, &m_scheduler)
        , m_aiCommand(&m_source, nullptr, &m_scheduler)
        , m_pushToTalk(&m_source)
    {
        m_activation.setWatchedKey(ActivationKey::Fn);
        m_activation.onTap = note("chat");
        m_activation.onHoldStart = note("+dictation");
        m_activation.onHoldEnd = note("-dictation");
        m_activation.onHoldCancel = note("xdictation");
        // The same name as the left Control hold below, since both gestures stand for one action;
        // a row cannot tell which key started it.
        m_activation.onShiftHoldStart = note("+aiCommandHold");
        m_activation.onShiftHoldEnd = note("-aiCommandHold");
        m_activation.onShiftHoldCancel = note("xaiCommandHold");
        m_activation.install();
        m_aiCommand.setWatchedKey(ActivationKey::LeftControl);
        m_aiCommand.onTap = note("aiCommandTap");
        m_aiCommand.onHoldStart = note("+aiCommandHold");
        m_aiCommand.onHoldEnd = note("-aiCommandHold");
        m_aiCommand.onHoldCancel = note("xaiCommandHold");
        // With this off, Shift does not pick another kind of hold for Control but spoils it: in
        // the rows below, Shift joining at 0.25 s or at 0.6 s leaves nothing that ran.
        m_aiCommand.setShiftChoosesHold(false);
        m_aiCommand.install();
        m_pushToTalk.onPress = note("+pushToTalk");
        m_pushToTalk.onRelease = note("-pushToTalk");
        m_pushToTalk.onShortcut = note("xpushToTalk");
        m_pushToTalk.install();
    }

    void play(const QString &script)
    {
        for (const KeyEvent &event : KeyScript::parse(script)) {
            // Script times are absolute while advance() takes a distance, hence the subtraction.
            // The clock moves before the event is sent, so a hold timer due earlier runs first, as
            // it would at a real keyboard.
            m_scheduler.advance(double(event.timeMs) - m_scheduler.nowMs());
            m_source.send(event);
            // Push-to-talk reports on the next turn of the event loop.
            QCoreApplication::processEvents();
        }
        // Runs on well past the hold threshold, so a timer wrongly left behind by the last release
        // shows up in the calls.
        m_scheduler.advance(5000);
        QCoreApplication::processEvents();
    }

    // The gestures that ran to their end: a tap, or a hold that started and ended uncancelled.
    QString ran() const
    {
        // Pairs each start with the next call of the same name and keeps it only if that call is
        // an end. From "+aiCommandHold xaiCommandHold +pushToTalk -pushToTalk" only pushToTalk is
        // left.
        QStringList ran;
        for (qsizetype i = 0; i < m_calls.size(); ++i) {
            const QString &call = m_calls.at(i);
            if (!call.startsWith(QLatin1Char('+'))) {
                // An unmarked call is a tap and is complete by itself. Ends and cancels are
                // skipped because they are read together with their start below; an end without a
                // start is therefore not counted.
                if (!call.startsWith(QLatin1Char('-')) && !call.startsWith(QLatin1Char('x')))
                    ran << call;
                continue;
            }
            const QString name = call.mid(1);
            for (qsizetype j = i + 1; j < m_calls.size(); ++j) {
                // Calls of other watchers may lie in between, so they are passed over rather than
                // taken as the answer.
                if (m_calls.at(j).mid(1) != name)
                    continue;
                if (m_calls.at(j).startsWith(QLatin1Char('-')))
                    ran << name;
                // The first call of that name decides, even when it is a cancel. Searching further
                // could credit a cancelled hold with the end of a later one.
                break;
            }
        }
        return ran.join(QLatin1Char(' '));
    }
    // The whole list, cancelled holds included, for failure messages and for the test that allows
    // no call at all.
    QString calls() const { return m_calls.join(QLatin1Char(' ')); }

private:
    // Only the pointer is captured, so what must outlive the callbacks; the string literals passed
    // in the constructor do.
    std::function<void()> note(const char *what)
    {
        return [this, what] { m_calls << QString::fromLatin1(what); };
    }

    // The source and the scheduler stand before the watchers because members are built in this
    // order and destroyed in reverse: the watchers are given pointers to both.
    FakeKeyEventSource m_source;
    ManualScheduler m_scheduler;
    FnTapDetector m_activation;
    FnTapDetector m_aiCommand;
    PushToTalkMonitor m_pushToTalk;
    QStringList m_calls;
};

// An empty runs means that no gesture reached its end. A hold that started and was cancelled still
// passes such a row.
struct Timeline {
    const char *what;
    const char *script;
    const char *runs;
};

class GestureTimeline : public testing::TestWithParam<Timeline> {};

TEST_P(GestureTimeline, OneGestureRuns)
{
    const Timeline &row = GetParam();
    Watchers watchers;
    watchers.play(QString::fromLatin1(row.script));
    EXPECT_EQ(watchers.ran().toStdString(), row.runs) << row.what << "\ncalls: " << watchers.calls().toStdString();
}

// The rows at 299 and 301 stand on either side of the 0.3 s threshold. At 299 Alt arrives before
// the Control hold starts; at 301 the hold has begun and has to be cancelled. Both must leave
// push-to-talk as the one gesture that ran. A click cancels a Control hold but not an fn hold,
// which goes on as dictation.
INSTANTIATE_TEST_SUITE_P(
    Rows, GestureTimeline,
    testing::Values(
        Timeline{"Control tapped", "0:+ctrlL 120:-ctrlL", "aiCommandTap"},
        Timeline{"Control held", "0:+ctrlL 1500:-ctrlL", "aiCommandHold"},
        // One key at a time, as people press chords: whatever the gap, Alt makes it push-to-talk.
        Timeline{"Control and Alt together", "0:+ctrlL 5:+optL 2000:-optL 2005:-ctrlL", "pushToTalk"},
        Timeline{"Alt 50 ms after Control", "0:+ctrlL 50:+optL 2000:-optL 2010:-ctrlL", "pushToTalk"},
        Timeline{"Alt just before the hold", "0:+ctrlL 299:+optL 2000:-ctrlL 2010:-optL", "pushToTalk"},
        Timeline{"Alt just after the hold started", "0:+ctrlL 301:+optL 2000:-optL 2010:-ctrlL", "pushToTalk"},
        Timeline{"Alt 0.6 s after Control", "0:+ctrlL 600:+optL 3000:-optL 3010:-ctrlL", "pushToTalk"},
        Timeline{"Alt 1 s after Control", "0:+ctrlL 1000:+optL 3000:-ctrlL 3300:-optL", "pushToTalk"},
        Timeline{"Control 0.6 s after Alt", "0:+optL 600:+ctrlL 3000:-ctrlL 3010:-optL", "pushToTalk"},
        Timeline{"Alt let go long before Control", "0:+ctrlL 600:+optL 2000:-optL 4000:-ctrlL", "pushToTalk"},
        Timeline{"Control+Alt+T is a desktop shortcut", "0:+ctrlL 400:+optL 700:letter 750:letterUp 800:-optL 810:-ctrlL", ""},
        Timeline{"Control+C quickly", "0:+ctrlL 100:letter 150:letterUp 200:-ctrlL", ""},
        Timeline{"Control+C after the hold started", "0:+ctrlL 500:letter 550:letterUp 700:-ctrlL", ""},
        // A tap is the key alone: Ctrl+Shift switches the layout.
        Timeline{"Ctrl, Shift, let go in order", "0:+ctrlL 60:+shiftL 120:-ctrlL 150:-shiftL", ""},
        Timeline{"Shift, Ctrl", "0:+shiftL 60:+ctrlL 120:-ctrlL 150:-shiftL", ""},
        Timeline{"Ctrl, Shift tapped inside", "0:+ctrlL 30:+shiftR 70:-shiftR 110:-ctrlL", ""},
        Timeline{"Ctrl+Shift held", "0:+ctrlL 40:+shiftL 1200:-shiftL 1210:-ctrlL", ""},
        Timeline{"fn tapped", "0:+fn 100:-fn", "chat"},
        Timeline{"fn held", "0:+fn 1200:-fn", "dictation"},
        Timeline{"Shift still held when the fn hold starts", "0:+fn 100:+shiftL 1200:-fn 1300:-shiftL", "aiCommandHold"},
        Timeline{"Shift down first, fn held", "0:+shiftL 50:+fn 1200:-fn 1300:-shiftL", "aiCommandHold"},
        Timeline{"Shift tapped inside an fn tap", "0:+fn 40:+shiftL 80:-shiftL 120:-fn", ""},
        Timeline{"a letter inside the fn hold", "0:+fn 600:letter 650:letterUp 1200:-fn", ""},
        Timeline{"Control joins the Shift+fn hold", "0:+shiftL 10:+fn 600:+ctrlL 700:-ctrlL 1200:-fn 1300:-shiftL", ""},
        Timeline{"Shift after the fn hold started", "0:+fn 600:+shiftL 700:-shiftL 1200:-fn", "dictation"},
        // Control with the pointer is daily work: a new tab, a selection, zoom, copy by drag.
        Timeline{"Ctrl+click, Control 50 ms either side", "0:+ctrlL 50:+click 80:-click 130:-ctrlL", ""},
        Timeline{"Ctrl+click after 0.7 s", "0:+ctrlL 700:+click 760:-click 900:-ctrlL", ""},
        Timeline{"Control held, three wheel steps", "0:+ctrlL 600:wheel 650:wheel 700:wheel 900:-ctrlL", ""},
        Timeline{"Control held, then a drag", "0:+ctrlL 600:+click 1200:-click 1300:-ctrlL", ""},
        Timeline{"Control pressed during a drag", "0:+click 200:+ctrlL 900:-ctrlL 950:-click", ""},
        Timeline{"Control tapped right after a click", "0:+click 40:-click 100:+ctrlL 200:-ctrlL", "aiCommandTap"},
        Timeline{"Control, then Shift at 0.25 s", "0:+ctrlL 250:+shiftL 400:-shiftL 500:-ctrlL", ""},
        Timeline{"Control, then Shift at 0.6 s", "0:+ctrlL 600:+shiftL 700:-shiftL 800:-ctrlL", ""},
        Timeline{"Control+Alt, then a drag", "0:+ctrlL 50:+optL 600:+click 900:-click 1000:-optL 1010:-ctrlL", ""},
        Timeline{"Control+Alt pressed during a drag", "0:+click 100:+ctrlL 150:+optL 900:-optL 950:-ctrlL 1000:-click", ""},
        Timeline{"fn held while clicking where the words go", "0:+fn 600:+click 650:-click 1200:-fn", "dictation"},
        // On Wayland the X server hears a native window's modifiers but not the keys and clicks
        // that join them.
        Timeline{"Control tapped over a native window", "0:away 100:+ctrlL 200:-ctrlL", ""},
        Timeline{"Control held over a native window", "0:away 100:+ctrlL 1400:-ctrlL", ""},
        Timeline{"the focus goes to a native window during the hold", "0:+ctrlL 600:away 1200:-ctrlL", ""},
        Timeline{"Control tapped back over an X window", "0:away 100:back 200:+ctrlL 320:-ctrlL", "aiCommandTap"}));

// Checks calls() and not ran(), so even a hold that starts and is then cancelled fails here.
TEST(GestureTimeline, TwentyLayoutSwitchesRunNothing)
{
    Watchers watchers;
    QStringList script;
    for (int i = 0; i < 20; ++i) {
        // Each round has its own second. The last release comes at most 220 + 20 = 240 ms after
        // its start, below the hold threshold and long before the next round.
        const int t = i * 1000;
        // Both orders of pressing, both orders of letting go, quick and slow.
        const bool controlFirst = i % 2 == 0;
        // Together with controlFirst this gives all four orders in four rounds: rounds 0 and 1 let
        // Control go first, rounds 2 and 3 Shift.
        const bool controlUpFirst = i % 4 < 2;
        // Cycles through 60, 100, 140, 180 and 220 ms. Five lengths against four orders meet once
        // each in 20 rounds.
        const int hold = 60 + (i % 5) * 40;
        // Round 1 becomes "1000:+shiftL 1030:+ctrlL" and then "1100:-ctrlL 1120:-shiftL". The
        // second key goes down at 30 ms, before the shortest hold of 60 ends, so both keys are
        // down together in every round.
        script << QStringLiteral("%1:+%2 %3:+%4").arg(t).arg(controlFirst ? "ctrlL" : "shiftL").arg(t + 30).arg(controlFirst ? "shiftL" : "ctrlL");
        script << QStringLiteral("%1:-%2 %3:-%4").arg(t + hold).arg(controlUpFirst ? "ctrlL" : "shiftL").arg(t + hold + 20).arg(controlUpFirst ? "shiftL" : "ctrlL");
    }
    watchers.play(script.join(QLatin1Char(' ')));
    EXPECT_EQ(watchers.calls(), QString());
}

} // namespace
