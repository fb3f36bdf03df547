// The desktop's key bindings (`parlune --gesture`) through the same recognisers as the keyboard:
// which keys each gesture holds, the order races of two binding commands, and one key heard on
// both roads.
#include "platform/GestureKeyEventSource.h"
#include "support/EventLoop.h"
#include "support/FakeKeyEventSource.h"
#include "support/KeyScript.h"
#include "support/LogCapture.h"
#include "support/ManualScheduler.h"
#include "voice/keys/FnTapDetector.h"
#include "voice/keys/KeyGestureFeed.h"


#include <gtest/gtest.h>

namespace {

GestureKeys keysWith(ActivationKey activation, std::optional<ActivationKey> ai, std::optional<ActivationKey> dashboard,
                     bool dashboardOnLeftCommand = false)
{
    GestureKeys keys;
    keys.activation = activation;
    keys.aiCommand = ai;
    keys.dashboard = dashboard;
    keys.dashboardOnLeftCommand = dashboardOnLeftCommand;
    return keys;
}

struct Rig {
    FakeKeyEventSource *window = new FakeKeyEventSource;
    GestureKeyEventSource merged{window};
    ManualScheduler scheduler; // the hold bound's time
    KeyGestureFeed feed{&merged, scheduler};
    FnTapDetector detector{&merged};
    QStringList seen;
    QList<KeyEvent> events;

    Rig()
    {
        feed.currentKeys = [] { return keysWith(ActivationKey::Fn, ActivationKey::LeftControl, std::nullopt, true); };
        detector.onTap = [this] { seen << QStringLiteral("tap"); };
        detector.onHoldStart = [this] { seen << QStringLiteral("hold"); };
        detector.onHoldEnd = [this] { seen << QStringLiteral("holdEnd"); };
        detector.onShiftHoldStart = [this] { seen << QStringLiteral("shiftHold"); };
        detector.onShiftHoldEnd = [this] { seen << QStringLiteral("shiftHoldEnd"); };
        QObject::connect(&merged, &KeyEventSource::keyEvent, [this](const KeyEvent &event) { events << event; });
        detector.install();
    }
    void send(KeyGesture gesture, GesturePhase phase, qint64 at) { feed.handle(GestureMessage{gesture, phase, at}); }
};

} // namespace

TEST(KeyGestureFeed, EachGestureHoldsTheKeysItsActionIsBoundTo)
{
    using namespace KeyCodes;
    struct Case {
        KeyGesture gesture;
        GestureKeys keys;
        QList<quint32> expected;
    };
    const GestureKeys defaults = keysWith(ActivationKey::Fn, ActivationKey::LeftControl, std::nullopt, true);
    const GestureKeys shared = keysWith(ActivationKey::RightOption, std::nullopt, ActivationKey::RightCommand);
    const GestureKeys dashboardLost = keysWith(ActivationKey::RightCommand, ActivationKey::LeftControl, std::nullopt);
    const Case cases[] = {
        {KeyGesture::Dictation, defaults, {fn}},
        {KeyGesture::Dictation, shared, {rightOption}},
        {KeyGesture::AICommand, defaults, {leftControl}},
        {KeyGesture::AICommand, shared, {leftShift, rightOption}}, // Shift+hold of the shared key
        {KeyGesture::PushToTalk, defaults, {leftControl, leftOption}},
        {KeyGesture::Notch, defaults, {leftCommand}},
        {KeyGesture::Notch, shared, {rightCommand}},
        {KeyGesture::Notch, dashboardLost, {}},
        {KeyGesture::Pill, defaults, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyGestureFeed::keysOf(c.gesture, c.keys), c.expected) << toString(c.gesture).toStdString();
}

TEST(KeyGestureFeed, BindingsTapAndHoldThroughTheKeyRecogniser)
{
    Rig rig;
    const qint64 now = GestureMessage::nowMs();
    rig.send(KeyGesture::Dictation, GesturePhase::Tap, now);
    EXPECT_EQ(rig.seen, QStringList{QStringLiteral("tap")});

    rig.seen.clear();
    rig.send(KeyGesture::Dictation, GesturePhase::Press, now + 1000);
    ASSERT_TRUE(EventLoop::runUntil([&] { return rig.seen.contains(QStringLiteral("hold")); }));
    rig.send(KeyGesture::Dictation, GesturePhase::Press, now + 1100); // a key repeat of the binding
    rig.send(KeyGesture::Dictation, GesturePhase::Release, now + 2000);
    EXPECT_EQ(rig.seen, (QStringList{"hold", "holdEnd"}));
    EXPECT_FALSE(rig.merged.holdsModifier(KeyCodes::fn));
    EXPECT_EQ(rig.events.size(), 4); // fn down and up, twice
}

TEST(KeyGestureFeed, AReleaseThatOvertookItsPressMakesATapAndStrandsNoKey)
{
    Rig rig;
    const qint64 now = GestureMessage::nowMs();
    rig.send(KeyGesture::Dictation, GesturePhase::Release, now + 80);
    rig.send(KeyGesture::Dictation, GesturePhase::Press, now);
    EXPECT_EQ(rig.seen, QStringList{QStringLiteral("tap")});
    EXPECT_FALSE(rig.merged.holdsModifier(KeyCodes::fn));
    // A stale release of an earlier hold does not end a later one.
    rig.seen.clear();
    rig.send(KeyGesture::Dictation, GesturePhase::Press, now + 1000);
    rig.send(KeyGesture::Dictation, GesturePhase::Release, now + 500);
    EXPECT_TRUE(rig.merged.holdsModifier(KeyCodes::fn));
}

TEST(KeyGestureFeed, AKeyHeardByTheWindowSystemAndABindingFiresOnce)
{
    Rig rig;
    const qint64 now = GestureMessage::nowMs();
    // One of our windows has the focus: Xwayland hears the key too, a little before or after.
    for (const KeyEvent &event : KeyScript::parse(QStringLiteral("0:+fn")))
        rig.window->send(event);
    rig.send(KeyGesture::Dictation, GesturePhase::Press, now + 5);
    ASSERT_TRUE(EventLoop::runUntil([&] { return rig.seen.contains(QStringLiteral("hold")); }));
    for (const KeyEvent &event : KeyScript::parse(QStringLiteral("900:-fn")))
        rig.window->send(event);
    EXPECT_EQ(rig.seen, QStringList{QStringLiteral("hold")}); // the binding still holds it
    rig.send(KeyGesture::Dictation, GesturePhase::Release, now + 910);
    EXPECT_EQ(rig.seen, (QStringList{"hold", "holdEnd"}));
    EXPECT_EQ(rig.events.size(), 2);

    // Shift from the keyboard and the AI command's binding on a shared key: a Shift+hold.
    rig.seen.clear();
    rig.feed.currentKeys = [] { return keysWith(ActivationKey::Fn, std::nullopt, std::nullopt); };
    rig.send(KeyGesture::AICommand, GesturePhase::Press, now + 2000);
    ASSERT_TRUE(EventLoop::runUntil([&] { return rig.seen.contains(QStringLiteral("shiftHold")); }));
    rig.send(KeyGesture::AICommand, GesturePhase::Release, now + 3000);
    EXPECT_EQ(rig.seen, (QStringList{"shiftHold", "shiftHoldEnd"}));
}

// A binding that runs as the key comes up (sway's --release) reports a tap the keyboard already
// delivered while one of our windows had the focus: it is not a second tap. With our windows not
// in front, the keyboard heard nothing, and the binding's tap is the only one.
TEST(KeyGestureFeed, ATapTheKeyboardAlreadyDeliveredIsNotRepeated)
{
    Rig rig;
    const qint64 now = GestureMessage::nowMs();
    for (const KeyEvent &event : KeyScript::parse(QStringLiteral("0:+cmdL 80:-cmdL")))
        rig.window->send(event);
    ASSERT_EQ(rig.events.size(), 2);
    rig.send(KeyGesture::Notch, GesturePhase::Tap, now + 500);
    EXPECT_EQ(rig.events.size(), 2);

    rig.send(KeyGesture::Notch, GesturePhase::Tap, now + 5000);
    EXPECT_EQ(rig.events.size(), 4);
}

// sway reports each binding it ran; a binding line that also starts `parlune --gesture` hands the
// same keystroke over a second time, late (the whole binary starts first) or, rarely, first. Each
// keystroke counts once, whatever the order; a binding that starts nothing has no copy to wait for.
TEST(KeyGestureFeed, AKeystrokeReportedByTheCompositorAndHandedOverByItsSenderCountsOnce)
{
    struct Step {
        bool fromBinding;
        GesturePhase phase;
        qint64 atMs;
    };
    struct Case {
        const char *name;
        bool senderToo;
        QList<Step> steps;
        QStringList seen;
    };
    const auto press = GesturePhase::Press;
    const auto release = GesturePhase::Release;
    const Case cases[] = {
        {"a slow sender after the whole tap", true, {{true, press, 0}, {true, release, 80}, {false, press, 1900}, {false, release, 2000}}, {"tap"}},
        {"the sender's press first", true, {{false, press, 0}, {true, press, 2}, {true, release, 80}, {false, release, 85}}, {"tap"}},
        {"two taps, each copied", true,
         {{true, press, 0}, {true, release, 80}, {false, press, 300}, {true, press, 1000}, {false, release, 350}, {true, release, 1080},
          {false, press, 1300}, {false, release, 1350}},
         {"tap", "tap"}},
        {"nop bindings: every event is a keystroke", false, {{true, press, 0}, {true, release, 80}, {true, press, 1000}, {true, release, 1080}},
         {"tap", "tap"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const qint64 now = GestureMessage::nowMs();
        for (const Step &step : c.steps) {
            const GestureMessage message{KeyGesture::Dictation, step.phase, now + step.atMs};
            if (step.fromBinding)
                rig.feed.handleBinding(message, c.senderToo);
            else
                rig.feed.handle(message);
        }
        EXPECT_EQ(rig.seen, c.seen);
        EXPECT_FALSE(rig.merged.holdsModifier(KeyCodes::fn));
    }
}

// With one of our windows focused, a tap of the dashboard's key reaches us twice: as the
// compositor's binding event and from the window system, in either order (the binding's socket
// often wins). Each keystroke toggles once; a tap heard on one road only (the focus went back to a
// native program in between) still counts.
TEST(KeyGestureFeed, ATapHeardOnBothRoadsInEitherOrderCountsOnce)
{
    struct Case {
        const char *name;
        // "b": the binding's tap; anything else a window system key script.
        QStringList steps;
        int taps;
    };
    const Case cases[] = {
        {"the binding first", {"b", "0:+optR 80:-optR"}, 1},
        {"the binding while the key is down", {"0:+optR", "b", "80:-optR"}, 1},
        {"the window system first", {"0:+optR 80:-optR", "b"}, 1},
        {"the binding first, twice", {"b", "0:+optR 80:-optR", "b", "1000:+optR 1080:-optR"}, 2},
        {"the window system first, twice", {"0:+optR 80:-optR", "b", "1000:+optR 1080:-optR", "b"}, 2},
        {"the window system first, then the binding alone", {"0:+optR 80:-optR", "b", "b"}, 2},
        {"the binding while down, then the binding alone", {"0:+optR", "b", "80:-optR", "b"}, 2},
        {"the binding first, then the window system first", {"b", "0:+optR 80:-optR", "1000:+optR 1080:-optR", "b"}, 2},
        // Over a native program only the binding tells of the first tap; the dashboard it opens has
        // the keys at once, and the second tap is the window system's own, not the first one's copy.
        {"the binding alone, then the binding while down", {"b", "0:+optR", "b", "80:-optR"}, 2},
        {"the binding first, then the next binding while its copy is down", {"b", "0:+optR", "b", "80:-optR", "1000:+optR 1080:-optR"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.feed.currentKeys = [] { return keysWith(ActivationKey::Fn, ActivationKey::LeftControl, ActivationKey::RightOption); };
        rig.detector.uninstall();
        rig.detector.setWatchedKey(ActivationKey::RightOption);
        rig.detector.install();
        for (const QString &step : c.steps) {
            if (step == QLatin1String("b")) {
                rig.feed.handleBinding(GestureMessage{KeyGesture::Notch, GesturePhase::Tap, GestureMessage::nowMs()}, false);
                continue;
            }
            for (const KeyEvent &event : KeyScript::parse(step))
                rig.window->send(event);
        }
        EXPECT_EQ(rig.seen.count(QStringLiteral("tap")), c.taps) << rig.seen.join(u' ').toStdString();
        EXPECT_FALSE(rig.merged.holdsModifier(KeyCodes::rightOption));
    }
}

// A stamp far from now (a sender's clock gone wrong, a forged line) is taken as now: the gesture
// acts once and the binding keeps working, instead of every later gesture looking overtaken by
// it. A press handed over just too late to keep its stamp is still ended by its own release.
TEST(KeyGestureFeed, AStampFarFromNowIsTakenAsNowAndTheBindingKeepsWorking)
{
    struct Step {
        GesturePhase phase;
        qint64 fromNowMs;
        bool fromBinding = false;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
        QStringList seen;
    };
    const auto tap = GesturePhase::Tap;
    const auto press = GesturePhase::Press;
    const auto release = GesturePhase::Release;
    const qint64 hour = 3'600'000;
    const Case cases[] = {
        {"a tap an hour ahead, then one now", {{tap, hour}, {tap, 0}}, {"tap", "tap"}},
        {"a press and release a day ahead, then a tap now", {{press, 24 * hour}, {release, 24 * hour + 80}, {tap, 0}}, {"tap", "tap"}},
        {"from the compositor's binding events too", {{tap, hour, true}, {tap, 0, true}}, {"tap", "tap"}},
        {"a tap an hour old, then one now", {{tap, -hour}, {tap, 0}}, {"tap", "tap"}},
        {"a press 6 s old, its release 4 s old", {{press, -6000}, {release, -4000}, {tap, 0}}, {"tap", "tap"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const Step &step : c.steps) {
            const GestureMessage message{KeyGesture::Dictation, step.phase, GestureMessage::nowMs() + step.fromNowMs};
            if (step.fromBinding)
                rig.feed.handleBinding(message, false);
            else
                rig.feed.handle(message);
        }
        EXPECT_EQ(rig.seen, c.seen);
        EXPECT_FALSE(rig.merged.holdsModifier(KeyCodes::fn));
    }
}

// A binding on key repeat, or a program writing to the socket in a loop: 30 AI-command taps 40 ms
// apart start four commands at once and then one per 400 ms. A hold whose binding repeats its
// press while the key is held still ends on its release.
TEST(KeyGestureFeed, AFloodOfGesturesIsCutToAFewASecondAndAHoldStillEnds)
{
    Rig rig;
    LogCapture log;
    rig.feed.arrivalClock = [&rig] { return qint64(rig.scheduler.nowMs()); };
    rig.detector.uninstall();
    rig.detector.setWatchedKey(ActivationKey::LeftControl);
    rig.detector.install();
    const qint64 now = GestureMessage::nowMs();
    for (int i = 0; i < 30; ++i) {
        rig.send(KeyGesture::AICommand, GesturePhase::Tap, now + i * 40);
        rig.scheduler.advance(40);
    }
    EXPECT_EQ(rig.seen.count(QStringLiteral("tap")), 6);
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll KeyGestureFeed: the ai-command tap dropped, gestures came faster than 2.5 a second")));

    rig.seen.clear();
    rig.scheduler.advance(2000);
    rig.send(KeyGesture::AICommand, GesturePhase::Press, now + 3200);
    ASSERT_TRUE(EventLoop::runUntil([&] { return rig.seen.contains(QStringLiteral("hold")); }));
    for (int i = 0; i < 20; ++i)
        rig.send(KeyGesture::AICommand, GesturePhase::Press, now + 3300 + i * 30);
    rig.send(KeyGesture::AICommand, GesturePhase::Release, now + 4000);
    EXPECT_TRUE(rig.seen.contains(QStringLiteral("holdEnd"))) << rig.seen.join(u' ').toStdString();
    EXPECT_FALSE(rig.merged.holdsModifier(KeyCodes::leftControl));
}

// A press whose release never comes (a binding that lost it, a sender that died) is released
// after two minutes, which ends the recording it started; its late release does nothing more. A
// hold released in time leaves nothing behind to fire.
TEST(KeyGestureFeed, APressWithoutItsReleaseIsReleasedAfterTwoMinutes)
{
    Rig rig;
    LogCapture log;
    const qint64 now = GestureMessage::nowMs();
    rig.send(KeyGesture::Dictation, GesturePhase::Press, now);
    ASSERT_TRUE(EventLoop::runUntil([&] { return rig.seen.contains(QStringLiteral("hold")); }));
    rig.scheduler.advance(KeyGestureFeed::maxHoldMs - 1);
    EXPECT_EQ(rig.seen, QStringList{QStringLiteral("hold")});
    EXPECT_TRUE(rig.merged.holdsModifier(KeyCodes::fn));
    rig.scheduler.advance(1);
    EXPECT_EQ(rig.seen, (QStringList{"hold", "holdEnd"}));
    EXPECT_FALSE(rig.merged.holdsModifier(KeyCodes::fn));
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll KeyGestureFeed: the dictation press had no release within 120 s; released")));
    rig.send(KeyGesture::Dictation, GesturePhase::Release, now + 200);
    EXPECT_EQ(rig.seen, (QStringList{"hold", "holdEnd"}));

    rig.seen.clear();
    rig.send(KeyGesture::Dictation, GesturePhase::Press, now + 1000);
    ASSERT_TRUE(EventLoop::runUntil([&] { return rig.seen.contains(QStringLiteral("hold")); }));
    rig.send(KeyGesture::Dictation, GesturePhase::Release, now + 2000);
    EXPECT_FALSE(rig.scheduler.hasPending());
    EXPECT_EQ(rig.seen, (QStringList{"hold", "holdEnd"}));
}
