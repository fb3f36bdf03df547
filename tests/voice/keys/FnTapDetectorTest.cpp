// The detector around the gesture rules: its subscription, heartbeat and reinstall mid-press.
#include "support/EventLoop.h"
#include "support/FakeKeyEventSource.h"
#include "support/KeyScript.h"
#include "voice/keys/FnTapDetector.h"

#include <gtest/gtest.h>

namespace {

// The lambdas capture this, so a Recorder has to stay in place for as long as the detector can
// call it. Only the plain tap and hold callbacks are set; a cancelled hold or a Shift+hold would
// leave no entry in seen.
struct Recorder {
    QStringList seen;
    void attach(FnTapDetector &detector)
    {
        detector.onTap = [this] { seen << QStringLiteral("tap"); };
        detector.onHoldStart = [this] { seen << QStringLiteral("hold"); };
        detector.onHoldEnd = [this] { seen << QStringLiteral("holdEnd"); };
    }
};

// Sends the whole script at once: the times are stamps inside the events, and nothing here waits
// for them. A tap can be judged from the stamps alone, but a hold needs the event loop to run.
void play(FakeKeyEventSource &source, const QString &script)
{
    for (const KeyEvent &event : KeyScript::parse(script))
        source.send(event);
}

TEST(FnTapDetector, HeartbeatReopensALostSourceOrRebuilds)
{
    FakeKeyEventSource source;
    FnTapDetector detector(&source);
    detector.install();
    ASSERT_TRUE(detector.isInstalled());

    source.loseConnection();
    detector.checkTapHealth();
    EXPECT_TRUE(source.isConnected());
    EXPECT_TRUE(detector.isInstalled());

    source.canReconnect = false;
    source.loseConnection();
    detector.checkTapHealth(); // re-enable fails: full rebuild, which cannot subscribe either
    EXPECT_FALSE(detector.isInstalled());
    detector.checkTapHealth();
    EXPECT_FALSE(detector.isInstalled());

    source.canReconnect = true; // the display is back: the next beat subscribes again
    detector.checkTapHealth();
    EXPECT_TRUE(detector.isInstalled());
    // One subscriber, not more: the failed rebuilds above left no second subscription behind.
    EXPECT_EQ(source.subscribers(), 1);
    EXPECT_TRUE(detector.isHeartbeatRunning());
}

TEST(FnTapDetector, ReinstallKeepsAStartedHoldButDropsAPendingOne)
{
    FakeKeyEventSource source;
    FnTapDetector detector(&source);
    Recorder recorder;
    recorder.attach(detector);
    detector.install();

    play(source, QStringLiteral("0:+fn"));
    // The hold starts from a timer and not from an event, so real time has to pass here before the
    // reinstall.
    ASSERT_TRUE(EventLoop::runUntil([&] { return recorder.seen.contains(QStringLiteral("hold")); }));
    detector.uninstall();
    detector.install();
    // The key is still down, so its press is sent again. It must not start a second hold, and the
    // release must still end the first one.
    play(source, QStringLiteral("0:+fn 1000:-fn"));
    EXPECT_EQ(recorder.seen, (QStringList{"hold", "holdEnd"}));

    recorder.seen.clear();
    play(source, QStringLiteral("2000:+fn"));
    detector.uninstall();
    detector.install();
    // Waits 200 ms beyond the threshold, so a timer that survived uninstall() would have fired and
    // shown up as a hold.
    EventLoop::runFor(TapHoldRecognizer::holdThresholdMs + 200);
    play(source, QStringLiteral("0:+fn 3000:-fn"));
    EXPECT_TRUE(recorder.seen.isEmpty()) << recorder.seen.join(' ').toStdString();
}

TEST(FnTapDetector, UninstalledItHearsNothingAndCountsModifierEvents)
{
    FakeKeyEventSource source;
    FnTapDetector detector(&source);
    Recorder recorder;
    recorder.attach(detector);
    detector.install();
    detector.install(); // a reinstall does not subscribe twice
    EXPECT_EQ(source.subscribers(), 1);
    // Each round is two modifier events and one 50 ms tap, so 16 rounds give 32 events and 16
    // taps.
    for (int i = 0; i < 16; ++i)
        play(source, QStringLiteral("%1:+fn %2:-fn").arg(i * 1000).arg(i * 1000 + 50));
    EXPECT_EQ(detector.flagsEventCount(), 32);
    EXPECT_EQ(recorder.seen.size(), 16);

    detector.uninstall();
    EXPECT_FALSE(detector.isHeartbeatRunning());
    play(source, QStringLiteral("0:+fn 50:-fn"));
    EXPECT_EQ(recorder.seen.size(), 16);
}

} // namespace
