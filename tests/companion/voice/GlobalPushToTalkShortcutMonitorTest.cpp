// The Control+Option chord's edges from the session's key events.
#include "companion/voice/GlobalPushToTalkShortcutMonitor.h"
#include "platform/KeyEvent.h"
#include "support/FakeKeyEventSource.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Transition = RerozPushToTalkShortcut::ShortcutTransition;
using Kind = KeyEvent::Kind;
// ctrl and opt pair the general modifier flag with the bit of the left-hand key, while shift and
// cmd carry the general flag alone. The right-hand case below swaps the left bit for the right one
// and still expects a press, so the chord may not depend on the side.
constexpr quint64 ctrl = KeyCodes::controlFlag | KeyCodes::leftControlBit;
constexpr quint64 opt = KeyCodes::optionFlag | KeyCodes::leftOptionBit;
constexpr quint64 shift = KeyCodes::shiftFlag;
constexpr quint64 cmd = KeyCodes::commandFlag;

// The source is declared before the monitor because the monitor is given its address, and reverse
// destruction takes the monitor down first. SetUp connects the recorder before start(), so each
// test begins with a running monitor and an empty list of edges.
struct Monitor : testing::Test {
    FakeKeyEventSource source;
    GlobalPushToTalkShortcutMonitor monitor{&source};
    QList<Transition> seen;

    void SetUp() override
    {
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransition,
                         [this](Transition t) { seen << t; });
        monitor.start();
    }
    // The key code stays left Control by default, even when the value changes Option, so these
    // tests rest on the flags value alone.
    void flags(quint64 value, quint32 key = KeyCodes::leftControl) { source.send({Kind::FlagsChanged, key, value, 0}); }
};

TEST_F(Monitor, PublishesOneEdgeEachWay)
{
    // Only a change of the whole chord is an edge. In the first row ctrl gives nothing, ctrl | opt
    // gives Pressed, and ctrl alone again gives Released.
    const struct {
        const char *name;
        QList<quint64> flagSequence;
        QList<Transition> expected;
    } cases[] = {
        {"control then option, release option", {ctrl, ctrl | opt, ctrl}, {Transition::Pressed, Transition::Released}},
        {"release control first", {opt, ctrl | opt, opt, 0}, {Transition::Pressed, Transition::Released}},
        {"shift and command come and go", {ctrl | opt, ctrl | opt | shift, ctrl | opt | shift | cmd, ctrl | opt},
         {Transition::Pressed}},
        {"command, control and option at once", {cmd | ctrl | opt}, {Transition::Pressed}},
        {"right-hand keys count the same", {KeyCodes::controlFlag | KeyCodes::rightControlBit | KeyCodes::optionFlag},
         {Transition::Pressed}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting drops the held state of the previous row. The third row ends with both keys
        // down, so without this the fourth row's press would not be a change and nothing would be
        // published.
        monitor.stop();
        monitor.start();
        seen.clear();
        for (quint64 value : c.flagSequence)
            flags(value);
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(Monitor, TypingIsIgnored)
{
    // Both events carry the flags of the full chord, yet neither may count as a press.
    source.send({Kind::KeyDown, KeyCodes::otherKeyBase + 38, ctrl | opt, 0});
    source.send({Kind::KeyUp, KeyCodes::otherKeyBase + 38, ctrl | opt, 0});
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(monitor.isShortcutCurrentlyPressed());
}

TEST_F(Monitor, StartingTwiceSubscribesOnce)
{
    // SetUp has already started the monitor, so this is the second start.
    monitor.start();
    EXPECT_EQ(source.subscribers(), 1);
    flags(ctrl | opt);
    EXPECT_EQ(seen, QList<Transition>{Transition::Pressed});
}

TEST_F(Monitor, StopForgetsAHeldChordWithoutReleasing)
{
    flags(ctrl | opt);
    monitor.stop();
    EXPECT_FALSE(monitor.isShortcutCurrentlyPressed());
    EXPECT_EQ(source.subscribers(), 0);
    monitor.start();
    flags(ctrl | opt);
    // Stopping publishes no Released, so a listener can see two presses in a row and must not rely
    // on strict pairs across a restart.
    EXPECT_EQ(seen, QList<Transition>({Transition::Pressed, Transition::Pressed}));
}

TEST_F(Monitor, ALostConnectionIsOpenedAgain)
{
    // Comparing with the earlier count keeps the check independent of any reconnect made during
    // start().
    const int before = source.reconnectCalls;
    source.loseConnection();
    EXPECT_EQ(source.reconnectCalls, before + 1);
    EXPECT_TRUE(source.isConnected());
}

TEST(MonitorWithoutKeys, ReportsThatItCannotListen)
{
    LogCapture log;
    // Without a source, start() logs the problem and leaves the monitor not running. The capture
    // is created first so that it sees that line.
    GlobalPushToTalkShortcutMonitor monitor;
    monitor.start();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Global push-to-talk: couldn't start the key reader")));
}

} // namespace
