// The key watchers against a real X server: keys typed with xdotool reach them through XInput2
// raw events, and the hot key through its grab.
#include "platform/SentKeys.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "platform/linux/X11KeyboardHold.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/linux/XInputKeyEventSource.h"
#include "platform/wayland/RemoteDesktopKeyboard.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopPortal.h"
#include "support/LogCapture.h"
#include "voice/keys/FnTapDetector.h"
#include "voice/keys/GlobalHotkey.h"
#include "voice/keys/HotkeyRegistration.h"
#include "voice/keys/PushToTalkMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Another application holding the whole keyboard, as a popup menu or a window-manager binding does.
class KeyboardGrab
{
public:
    KeyboardGrab()
        : m_display(XOpenDisplay(nullptr))
    {
        if (m_display)
            m_grabbed = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime)
                == GrabSuccess;
        if (m_display)
            XSync(m_display, False);
    }
    ~KeyboardGrab()
    {
        if (!m_display)
            return;
        XUngrabKeyboard(m_display, CurrentTime);
        XCloseDisplay(m_display);
    }
    bool isGrabbed() const { return m_grabbed; }

private:
    Display *m_display;
    bool m_grabbed = false;
};

void xdotool(const QStringList &arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

// The AI command's key (left Control) as the application watches it, counting its taps.
struct ControlTaps {
    explicit ControlTaps(KeyEventSource *source)
        : detector(source)
    {
        detector.setWatchedKey(ActivationKey::LeftControl);
        detector.onTap = [this] { ++taps; };
        detector.onHoldStart = [this] { ++holds; };
        detector.install();
    }
    FnTapDetector detector;
    int taps = 0;
    int holds = 0;
};

class X11Keys : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        source = std::make_unique<XInputKeyEventSource>();
        ASSERT_TRUE(source->isConnected());
    }
    std::unique_ptr<XInputKeyEventSource> source;
};

TEST_F(X11Keys, TheFnStandInTapsHoldsAndShiftHolds)
{
    FnTapDetector detector(source.get());
    QStringList seen;
    detector.onTap = [&] { seen << QStringLiteral("tap"); };
    detector.onHoldStart = [&] { seen << QStringLiteral("hold"); };
    detector.onHoldEnd = [&] { seen << QStringLiteral("holdEnd"); };
    detector.onShiftHoldStart = [&] { seen << QStringLiteral("shiftHold"); };
    detector.onShiftHoldEnd = [&] { seen << QStringLiteral("shiftHoldEnd"); };
    detector.install();
    ASSERT_TRUE(detector.isInstalled());
    ASSERT_TRUE(detector.isHeartbeatRunning());

    xdotool({"key", "Menu"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{"tap"});

    seen.clear();
    xdotool({"keydown", "Menu"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return seen.contains("hold"); }));
    xdotool({"keyup", "Menu"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return seen.contains("holdEnd"); }));
    EXPECT_EQ(seen, (QStringList{"hold", "holdEnd"}));

    seen.clear();
    xdotool({"keydown", "Shift_L"});
    xdotool({"keydown", "Menu"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return seen.contains("shiftHold"); }));
    xdotool({"keyup", "Menu"});
    xdotool({"keyup", "Shift_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return seen.contains("shiftHoldEnd"); }));
    EXPECT_EQ(seen, (QStringList{"shiftHold", "shiftHoldEnd"}));

    // A letter typed during the press spoils it.
    seen.clear();
    xdotool({"keydown", "Menu"});
    xdotool({"key", "a"});
    xdotool({"keyup", "Menu"});
    EventLoop::runFor(600);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(' ').toStdString();
    EXPECT_EQ(source->flags(), 0u);
}

// A release during another client's keyboard grab: seen at once by a 2.2 client, and caught up
// with at the heartbeat by a client the server leaves without raw events during grabs (2.0).
TEST_F(X11Keys, AKeyReleasedDuringAnotherApplicationsGrabIsNotLeftHeld)
{
    for (const int announcedMinor : {2, 0}) {
        SCOPED_TRACE(announcedMinor);
        XInputKeyEventSource keys(nullptr, announcedMinor);
        ASSERT_TRUE(keys.isConnected());
        FnTapDetector detector(&keys);
        QStringList seen;
        detector.onTap = [&] { seen << QStringLiteral("tap"); };
        detector.onHoldStart = [&] { seen << QStringLiteral("hold"); };
        detector.onHoldEnd = [&] { seen << QStringLiteral("holdEnd"); };
        detector.install();

        xdotool({"keydown", "Menu"});
        ASSERT_TRUE(EventLoop::runUntil([&] { return seen.contains("hold"); }));
        {
            KeyboardGrab grab;
            ASSERT_TRUE(grab.isGrabbed());
            xdotool({"keyup", "Menu"});
            const bool heardDuringGrab = EventLoop::runUntil([&] { return seen.contains("holdEnd"); }, 1000);
            if (announcedMinor >= 1) {
                EXPECT_TRUE(heardDuringGrab);
            }
        }
        if (!EventLoop::runUntil([&] { return seen.contains("holdEnd"); }, 300))
            detector.checkTapHealth(); // what the heartbeat runs
        ASSERT_TRUE(EventLoop::runUntil([&] { return seen.contains("holdEnd"); }));
        EXPECT_EQ(keys.flags(), 0u);

        // The key works again.
        seen.clear();
        xdotool({"key", "Menu"});
        ASSERT_TRUE(EventLoop::runUntil([&] { return !seen.isEmpty(); }));
        EXPECT_EQ(seen, QStringList{"tap"});
    }
}

// A mouse button pressed with Control held, or held when Control goes down, makes a chord: no
// tap. Button 8 (back) stands for every button, as it does nothing on the shared desktop.
TEST_F(X11Keys, AButtonPressedWithControlHeldOrHeldBeforeMakesAChord)
{
    ControlTaps control(source.get());
    xdotool({"keydown", "Control_L", "click", "8", "keyup", "Control_L"});
    xdotool({"mousedown", "8", "key", "Control_L", "mouseup", "8"});
    xdotool({"key", "Control_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return control.taps > 0; }));
    EventLoop::runFor(100);
    EXPECT_EQ(control.taps, 1);
    EXPECT_EQ(source->flags(), 0u);
}

// On Xwayland a press while no X window is in front (a native one is) reaches the X server from
// the compositor without the keys and clicks that may join it: no tap.
TEST_F(X11Keys, OnXwaylandAPressWhileNoXWindowIsInFrontIsNoGesture)
{
    QString before;
    {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        ASSERT_TRUE(xprop.waitForFinished());
        before = QString::fromLatin1(xprop.readAllStandardOutput()).section(QLatin1Char(' '), -1).trimmed();
    }
    const auto setActive = [](const QString &window) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                                                              QStringLiteral("32x"), QStringLiteral("-set"), QStringLiteral("_NET_ACTIVE_WINDOW"), window}),
                  0);
    };
    source->setOnXwayland(true);
    ControlTaps control(source.get());
    QList<KeyEvent> activations;
    int modifierChanges = 0;
    QObject::connect(source.get(), &KeyEventSource::keyEvent, [&](const KeyEvent &event) {
        if (event.kind == KeyEvent::Kind::WindowActivated)
            activations << event;
        if (event.kind == KeyEvent::Kind::FlagsChanged)
            ++modifierChanges;
    });

    setActive(QStringLiteral("0x7654321"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !(source->flags() & KeyCodes::unheardWindowFlag); }));
    activations.clear();
    setActive(QStringLiteral("0x0"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return source->flags() & KeyCodes::unheardWindowFlag; }));
    xdotool({"key", "Control_L"});
    // The window in front is read when its change is heard: the tap is judged first.
    ASSERT_TRUE(EventLoop::runUntil([&] { return modifierChanges == 2; }));
    // An X window comes in front: its keys are heard whole again.
    setActive(QStringLiteral("0x1234567"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !(source->flags() & KeyCodes::unheardWindowFlag); }));
    EXPECT_EQ(control.taps, 0);
    xdotool({"key", "Control_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return control.taps == 1; }));
    ASSERT_EQ(activations.size(), 2);
    EXPECT_TRUE(activations.first().joinsChord());
    EXPECT_FALSE(activations.last().joinsChord());
    // The desktop is shared: its window manager's own value goes back.
    if (before.startsWith(QLatin1String("0x")))
        setActive(before);
    else
        QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_ACTIVE_WINDOW")});
}

TEST_F(X11Keys, ControlOptionDownAndUp)
{
    LogCapture log;
    PushToTalkMonitor monitor(source.get());
    int presses = 0, releases = 0, shortcuts = 0;
    monitor.onPress = [&] { ++presses; };
    monitor.onRelease = [&] { ++releases; };
    monitor.onShortcut = [&] { ++shortcuts; };
    monitor.install();
    monitor.install(); // a second install adds nothing
    // The log names what reads the keys here.
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll PTT: listening through the X11 key reader (required=ctrl+opt)")))
        << log.lines().join(u'\n').toStdString();

    xdotool({"keydown", "Control_L"});
    xdotool({"keydown", "Alt_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return presses == 1; }));
    xdotool({"keyup", "Alt_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return releases == 1; }));
    xdotool({"keyup", "Control_L"});

    // Ctrl+Alt+T is the desktop's shortcut: reported as such, and no release follows.
    xdotool({"keydown", "Control_L"});
    xdotool({"keydown", "Alt_L"});
    xdotool({"key", "t"});
    xdotool({"keyup", "Alt_L"});
    xdotool({"keyup", "Control_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return shortcuts == 1; }));
    EXPECT_EQ(presses, 2);

    // With Command (Super) held too it never counts.
    xdotool({"keydown", "Super_L"});
    xdotool({"keydown", "Control_R"});
    xdotool({"keydown", "Alt_R"});
    xdotool({"keyup", "Alt_R"});
    xdotool({"keyup", "Control_R"});
    xdotool({"keyup", "Super_L"});
    EventLoop::runFor(400);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(shortcuts, 1);
}

TEST_F(X11Keys, SuperShiftSpaceFiresOncePerPressWhicheverLocksAreOn)
{
    LogCapture log;
    X11HotkeyGrabber grabber;
    GlobalHotkey hotkey(&grabber, GlobalHotkey::nextIdentifier());
    int fired = 0;
    hotkey.registerHotkey(49, 0x300, [&] { ++fired; });
    ASSERT_TRUE(hotkey.isRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll GlobalHotkey: the X11 key grab registered id=%1 keyCode=49 mods=0x300")
                                 .arg(hotkey.identifier())))
        << log.lines().join(u'\n').toStdString();

    xdotool({"key", "super+shift+space"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return fired == 1; }));
    EventLoop::runFor(400);
    EXPECT_EQ(fired, 1);

    // Another key with the same modifiers is not the hot key.
    xdotool({"key", "super+shift+x"});
    EventLoop::runFor(300);
    EXPECT_EQ(fired, 1);

    // The lock keys are no modifiers to the user: the hot key works with any of them on.
    const QStringList lockSets[] = {{"Caps_Lock"}, {"Num_Lock"}, {"Caps_Lock", "Num_Lock"}};
    for (const QStringList &locks : lockSets) {
        for (const QString &lock : locks)
            xdotool({"key", lock}); // locks
        const int before = fired;
        xdotool({"key", "super+shift+space"});
        const bool firedWithLocks = EventLoop::runUntil([&] { return fired == before + 1; });
        for (const QString &lock : locks)
            xdotool({"key", lock}); // unlocks
        ASSERT_TRUE(firedWithLocks) << locks.join('+').toStdString();
    }
    // A real modifier on top still makes it another chord.
    xdotool({"key", "super+shift+alt+space"});
    EventLoop::runFor(300);
    EXPECT_EQ(fired, 4);

    xdotool({"key", "super+shift+space"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return fired == 5; }));

    hotkey.unregisterHotkey();
    hotkey.unregisterHotkey();
    EXPECT_FALSE(hotkey.isRegistered());
    xdotool({"key", "super+shift+space"});
    EventLoop::runFor(400);
    EXPECT_EQ(fired, 5);
}

// Super+Shift+Space held by another program (a desktop's own shortcut): no hot key, and the chord
// is reported taken by this desktop's name for it until a later grab gets it.
TEST_F(X11Keys, AChordAnotherProgramHoldsIsReportedTaken)
{
    Display *other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    const Window root = DefaultRootWindow(other);
    const KeyCode space = XKeysymToKeycode(other, XK_space);
    XGrabKey(other, space, Mod4Mask | ShiftMask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    X11HotkeyGrabber grabber;
    GlobalHotkey hotkey(&grabber, GlobalHotkey::nextIdentifier());
    hotkey.registerHotkey(49, 0x300, [] {});
    EXPECT_FALSE(hotkey.isRegistered());
    EXPECT_EQ(HotkeyRegistration::shared().takenChord(), QStringLiteral("Super+Shift+Space"));

    XUngrabKey(other, space, Mod4Mask | ShiftMask, root);
    XCloseDisplay(other);
    hotkey.registerHotkey(49, 0x300, [] {});
    EXPECT_TRUE(hotkey.isRegistered());
    EXPECT_EQ(HotkeyRegistration::shared().takenChord(), QString());
}

// The paste chord Parlune types through XTest reaches no key watcher; the user's own keys (sent by
// xdotool through the same extension) right after it still do.
TEST_F(X11Keys, ThePasteKeysParluneTypesAreNoGesture)
{
    ControlTaps control(source.get());
    QList<KeyEvent> heard;
    QObject::connect(source.get(), &KeyEventSource::keyEvent, [&](const KeyEvent &event) { heard << event; });

    X11PasteKeystroke paste;
    for (const PasteKeystroke::Chord chord : {PasteKeystroke::Chord::ControlV, PasteKeystroke::Chord::ControlShiftV})
        ASSERT_TRUE(paste.postPaste({chord, true}));
    xdotool({"key", "Control_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return control.taps > 0; }));
    EXPECT_EQ(control.taps, 1);
    EXPECT_EQ(heard.size(), 2) << "the watchers heard the paste keys";
    EXPECT_EQ(source->flags(), 0u);
}

// The paste looks for another program's grab of the keyboard just before its keys go, and the end
// of that grab makes the key reader catch up with the keyboard. Caught up while the paste's own
// Control is down, it took that Control for the user's: the AI command's key held, which started
// a recording of its own after a dictation.
TEST_F(X11Keys, CatchingUpWithTheKeyboardWhileThePastesControlIsDownTakesNoKeyForTheUsers)
{
    ControlTaps control(source.get());
    QList<KeyEvent> heard;
    QObject::connect(source.get(), &KeyEventSource::keyEvent, [&](const KeyEvent &event) { heard << event; });
    Display *display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const int controlKey = XKeysymToKeycode(display, XK_Control_L);
    const auto sendControl = [&](bool down) {
        SentKeys::shared().sending(controlKey, down);
        XTestFakeKeyEvent(display, unsigned(controlKey), down ? True : False, CurrentTime);
        XSync(display, False);
    };

    sendControl(true);
    { KeyboardGrab grab; ASSERT_TRUE(grab.isGrabbed()); }
    // The reader has caught up once it hears a key the user types after the grab.
    xdotool({"key", "F12"});
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return std::any_of(heard.cbegin(), heard.cend(), [](const KeyEvent &event) { return event.kind == KeyEvent::Kind::KeyUp; });
    }));
    sendControl(false);
    XCloseDisplay(display);

    xdotool({"key", "Control_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return control.taps > 0 || control.holds > 0; }));
    EXPECT_EQ(control.holds, 0) << "the paste's Control was taken for a hold of the user's";
    EXPECT_EQ(control.taps, 1);
    EXPECT_EQ(source->flags(), 0u);
}

// Another program holding the keyboard (a popup menu, the keyring's dialog): the paste keys would
// be its, and the paste sees it before any key goes out.
TEST_F(X11Keys, AKeyboardAnotherProgramHoldsIsSeenBeforeThePaste)
{
    X11PasteKeystroke paste;
    EXPECT_FALSE(paste.keyboardHeldElsewhere());
    {
        KeyboardGrab grab;
        ASSERT_TRUE(grab.isGrabbed());
        EXPECT_TRUE(paste.keyboardHeldElsewhere());
    }
    EXPECT_FALSE(paste.keyboardHeldElsewhere());
}

// KDE's portal delivered the paste chord out of order and KWin handed it to Xwayland as Control
// down, Control up, V down, V up: keys Parlune sent through the desktop's portal are no tap either.
TEST_F(X11Keys, PasteKeysFromTheDesktopsPortalHeardOutOfOrderAreNoTap)
{
    FakeDesktopPortal portal{QStringLiteral("org.freedesktop.portal.Desktop.x11keys%1").arg(QCoreApplication::applicationPid())};
    ASSERT_TRUE(portal.start());
    portal.offerRemoteDesktop(2);
    RemoteDesktopKeyboard keyboard(QDBusConnection::sessionBus(), portal.service());
    ASSERT_TRUE(EventLoop::await(keyboard.start()));
    ControlTaps control(source.get());

    ASSERT_TRUE(keyboard.pressChord({KEY_LEFTCTRL, KEY_V}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.keycodes().size() == 5; }));
    // What the compositor makes of them on the X server: each key as sent, Control's up first.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    for (const auto &[key, down] : {std::pair{KEY_LEFTCTRL, true}, {KEY_LEFTCTRL, false}, {KEY_V, true}, {KEY_V, false}}) {
        ASSERT_TRUE(portal.keycodes().contains(qMakePair(int(key), uint(down))));
        XTestFakeKeyEvent(display, unsigned(key + 8), down ? True : False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);

    xdotool({"key", "Control_L"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return control.taps > 0; }));
    EXPECT_EQ(control.taps, 1) << "a reordered paste read as a tap of Control";
    EXPECT_EQ(source->flags(), 0u);
}

QString typed(const QList<KeyboardHold::Press> &presses)
{
    QString text;
    for (const KeyboardHold::Press &press : presses)
        text += press.key == Qt::Key_Return ? QStringLiteral("\n") : press.text;
    return text;
}

// What is typed right after the pill's key, before the application has read it, goes to the
// hold the key's own press started: the keyboard waits for the grabber's thread, not for the
// GUI thread, which here does not turn at all until everything is typed.
TEST_F(X11Keys, KeysTypedRightAfterTheHotKeyGoToTheHoldItsPressStarted)
{
    X11HotkeyGrabber grabber;
    X11KeyboardHold hold(&grabber);
    int fired = 0;
    const int id = grabber.grab(KeyCodes::space, 0x300);
    QObject::connect(&grabber, &HotkeyGrabber::activated, [&](int which) { fired += which == id; });
    hold.holdOnHotKey(true);

    xdotool({"key", "super+shift+space", "type", "Hi?"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return fired == 1; }));
    ASSERT_TRUE(hold.isHolding());
    ASSERT_TRUE(hold.begin());
    EXPECT_EQ(typed(hold.end()), QStringLiteral("Hi?\n"));
    EXPECT_FALSE(hold.isHolding());

    // Not armed (the key hides the pill): the key holds nothing and the keys go on as typed.
    hold.holdOnHotKey(false);
    xdotool({"key", "super+shift+space"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return fired == 2; }));
    EXPECT_FALSE(hold.isHolding());
    KeyboardGrab other;
    EXPECT_TRUE(other.isGrabbed()) << "the keyboard was left held or frozen";
}

// The pill shows and takes the keys while its key is still down: the key's release goes to the
// pill, not to the grab, and the key's next press opens the pill again all the same.
TEST_F(X11Keys, TheHotKeyReleasedAfterItsHoldHandedOverFiresOnItsNextPress)
{
    X11HotkeyGrabber grabber;
    X11KeyboardHold hold(&grabber);
    int fired = 0;
    const int id = grabber.grab(KeyCodes::space, 0x300);
    QObject::connect(&grabber, &HotkeyGrabber::activated, [&](int which) { fired += which == id; });
    hold.holdOnHotKey(true);

    xdotool({"keydown", "super+shift+space"});
    ASSERT_TRUE(EventLoop::runUntil([&] { return fired == 1; }));
    ASSERT_TRUE(hold.begin());
    hold.end();
    xdotool({"keyup", "super+shift+space"});

    xdotool({"key", "super+shift+space"});
    EXPECT_TRUE(EventLoop::runUntil([&] { return fired == 2; })) << "the second press was taken for a repeat";
    hold.end();
}

// A hold whose GUI thread is busy past the hold's time gives the keyboard back all the same: what
// was typed within the hold is kept for the window, what comes after is not the hold's.
TEST_F(X11Keys, AHoldEndsOnTimeWhateverTheGuiThreadDoes)
{
    constexpr int holdMs = 3000;
    X11HotkeyGrabber grabber;
    X11KeyboardHold hold(&grabber);
    hold.setLongestMs(holdMs);
    ASSERT_TRUE(hold.begin());
    xdotool({"type", "hi"});
    {
        KeyboardGrab other;
        EXPECT_FALSE(other.isGrabbed());
    }
    // No turn of the event loop meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs + 700));
    {
        KeyboardGrab other;
        EXPECT_TRUE(other.isGrabbed()) << "the keyboard is still held";
    }
    xdotool({"type", "rm"});
    EXPECT_FALSE(hold.isHolding());
    EXPECT_EQ(typed(hold.end()), QStringLiteral("hi"));

    // Ended in time, a hold hands over what was typed.
    ASSERT_TRUE(hold.begin());
    xdotool({"type", "ok"});
    EXPECT_EQ(typed(hold.end()), QStringLiteral("ok"));
}

} // namespace
