// The notch's placement, its state and hover machine over a fake pointer and made-up screens with
// real timers and a real window, and the actions its content is given.
#include "companion/OverlayWindowController.h"
#include "pill-ui/NotchPlacement.h"
#include "pill-ui/NotchWindowController.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/PointerTracker.h"
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"
#include "platform/WindowStackWatcher.h"
#include "support/EventLoop.h"
#include "support/FakePanelWindowSystem.h"
#include "support/FakePointerSource.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickView>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

using NotchPlacement::Screen;

// --- placement -------------------------------------------------------------------------------

struct FrameCase {
    // Becomes the part of the test's name after the slash, through the lambda at the end of the
    // suite. GoogleTest takes only letters, digits and underscores there and wants each name
    // unique within the suite.
    const char *name;
    Screen screen;
    NotchState state;
    // In desktop coordinates, not relative to the screen, so the screen's own offset is included.
    QRect frame;
};

class NotchFrame : public testing::TestWithParam<FrameCase> {};

// The frame is centred across the screen and starts at the top of the available area. On 1280 the
// open frame stands at (1280 - 980) / 2 = 150 and the closed one at (1280 - 200) / 2 = 540. A
// screen that begins at x 1280 and is 1024 wide puts the closed frame at 1280 + (1024 - 200) / 2 =
// 1692.
TEST_P(NotchFrame, HangsCentredFromTheTopOfTheAvailableArea)
{
    EXPECT_EQ(NotchPlacement::frame(GetParam().screen, GetParam().state), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, NotchFrame,
    testing::Values(FrameCase{"OpenOn1280", {QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}, NotchState::Open, QRect(150, 0, 980, 480)},
                    FrameCase{"ClosedOn1280", {QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}, NotchState::Closed, QRect(540, 0, 200, 32)},
                    FrameCase{"OpenOn1920", {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}, NotchState::Open, QRect(470, 0, 980, 480)},
                    FrameCase{"ClosedOn1920", {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}, NotchState::Closed, QRect(860, 0, 200, 32)},
                    // A 28 high panel along the top: the notch hangs below it.
                    FrameCase{"BelowATopPanel", {QRect(0, 0, 1920, 1080), QRect(0, 28, 1920, 1052)}, NotchState::Open, QRect(470, 28, 980, 480)},
                    // The second monitor of a desktop, right of the first.
                    FrameCase{"SecondMonitor", {QRect(1280, 0, 1024, 768), QRect(1280, 0, 1024, 768)}, NotchState::Closed, QRect(1692, 0, 200, 32)}),
    [](const auto &info) { return std::string(info.param.name); });

struct ZoneCase {
    const char *name;
    Screen screen;
    // The expected band starts 8 above the screen, hence the -8 in the cases below.
    QRect zone;
    bool hasNotch;
};

class NotchZone : public testing::TestWithParam<ZoneCase> {};

// Without a hardware notch the band is as wide and high as the closed frame, 200 by 32, plus the 8
// above the edge, which makes 40. With one, the notch's own height counts instead: 38 + 8 = 46.
TEST_P(NotchZone, CoversTheTopCentreAndReachesAboveTheEdge)
{
    EXPECT_EQ(NotchPlacement::hotZone(GetParam().screen), GetParam().zone);
    EXPECT_EQ(NotchPlacement::hasHardwareNotch(GetParam().screen), GetParam().hasNotch);
}

// The three numbers after the rectangles are the notch's height and the widths of the areas left
// and right of it. For 670 and 670 on 1512 the band starts at 670 and is 1512 - 1340 = 172 wide.
// With 750 and 750 the gap of 12 is centred on 756, so the least width of 60 starts at 726. Side
// areas of 0 leave the whole width as the band.
INSTANTIATE_TEST_SUITE_P(
    Screens, NotchZone,
    testing::Values(ZoneCase{"NoNotch1280", {QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}, QRect(540, -8, 200, 40), false},
                    // The band starts at the screen's edge, not below a top panel.
                    ZoneCase{"NoNotchWithTopPanel", {QRect(0, 0, 1920, 1080), QRect(0, 28, 1920, 1052)}, QRect(860, -8, 200, 40), false},
                    // A notch 32 high between side areas of 670 each: the band is the 172 between.
                    ZoneCase{"Notch", {QRect(0, 0, 1512, 982), QRect(0, 32, 1512, 950), 32, 670, 670}, QRect(670, -8, 172, 40), true},
                    // Side areas that leave only 12 between them: the band keeps 60.
                    ZoneCase{"NarrowNotch", {QRect(0, 0, 1512, 982), QRect(0, 38, 1512, 944), 38, 750, 750}, QRect(726, -8, 60, 46), true},
                    ZoneCase{"NotchWithoutSideAreas", {QRect(0, 0, 1512, 982), QRect(0, 32, 1512, 950), 32, 0, 0}, QRect(0, -8, 1512, 40), true}),
    [](const auto &info) { return std::string(info.param.name); });

// --- the machine -----------------------------------------------------------------------------

const Screen desktop{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)};
// Made the active window before each machine test, so that a close can be checked to hand the keys
// back to exactly this window.
constexpr quint64 userWindow = 4242;
// The band of this desktop covers x 540 to 739 and y up to 31, so this point lies inside it.
const QPoint inBand(640, 3);
const QPoint belowPanel(640, 700);
// Inside the open frame, which reaches down to y 479, but below the band: it counts as inside only
// while the notch is open.
const QPoint inPanel(640, 300);

// Whether a compositing manager draws the desktop: the shell shrinks inside the panel only where
// one does.
class Desktop final : public WindowStackWatcher
{
public:
    // May be changed in the middle of a test, as hasCompositor() reads it anew at each call.
    bool composited = true;
    bool hasCompositor() const override { return composited; }
    void setOwnWindows(const QList<WId> &) override {}
};

class NotchMachine : public testing::Test
{
protected:
    // Runs after a skipped or failed SetUp too. The watcher is a member of the fixture, so its
    // pointer must be taken back before the fixture is destroyed.
    void TearDown() override { WindowStackWatcher::install(nullptr); }
    void SetUp() override
    {
        // Comes before the controller is built, so that the controller finds this watcher from the
        // start.
        WindowStackWatcher::install(&desktopWatcher);
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        // Outside both the band and the open frame, whose left edge is 150 and whose last row is
        // 479. No test therefore begins with the pointer already resting on the notch.
        source.at = QPoint(100, 500);
        tracker = std::make_unique<PointerTracker>(&source);
        windows.active = userWindow;
        // The lambda reads the member at each call, so a test can replace or reset the screen
        // later and the controller gets the new answer when it next asks.
        controller = std::make_unique<NotchWindowController>(
            NotchWindowController::Services{tracker.get(), [this] { return screen; }});
        controller->install(nullptr, &windows);
        panel = controller->panel();
        ASSERT_NE(panel, nullptr);
    }

    bool isOpen() { return controller->model().isOpen(); }
    // True when none of the controller's three delays is running: the shrink after a close, the
    // open after a rest and the close after leaving.
    bool isIdle() { return !controller->isShrinkPending() && !controller->isHoverOpenPending() && !controller->isHoverClosePending(); }

    // Moves the pointer there and lets the tracker report it.
    void moveTo(QPoint point)
    {
        // A failed assertion in this helper returns from the helper only. The failure is recorded
        // and the calling test goes on with its next line.
        source.moveTo(point);
        ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->position() == point; }));
    }

    // Rests in the band until the notch has opened.
    void hoverOpen()
    {
        moveTo(inBand);
        ASSERT_TRUE(EventLoop::runUntil([&] { return isOpen() && panel->isExposed(); }));
    }

    // Opens by request instead of by hover, and returns only when the panel is on the screen and
    // the fake system names it as the active window.
    void requestOpen()
    {
        controller->setState(NotchState::Open);
        ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && windows.active == panel->winId(); }));
    }

    // Whether the panel stands there once the window manager's framing of a new map has been
    // heard: until then Qt can still report the top left corner the manager framed it at first.
    testing::AssertionResult standsAt(QRect frame)
    {
        if (EventLoop::runUntil([&] { return panel->geometry() == frame; }))
            return testing::AssertionSuccess();
        // Read again after the wait has run out, so the message shows where the panel ended up.
        const QRect at = panel->geometry();
        return testing::AssertionFailure() << "the panel stands at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    }

    // Sends the key straight to the panel, whatever window has the focus. The handling is over
    // when this returns, and the result tells whether the event was consumed.
    bool pressEscape()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        return QCoreApplication::sendEvent(panel, &press);
    }

    // Members are destroyed in reverse order: the controller goes first, then the window system,
    // the tracker and the pointer source it was built on. Keep that order when adding a member.
    Desktop desktopWatcher;
    std::optional<Screen> screen = desktop;
    FakePointerSource source;
    std::unique_ptr<PointerTracker> tracker;
    FakePanelWindowSystem windows;
    std::unique_ptr<NotchWindowController> controller;
    QQuickView *panel = nullptr;
};

TEST_F(NotchMachine, AfterInstallItIsClosedSmallAndUnmapped)
{
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(panel->geometry(), QRect(540, 0, 200, 32));
    EXPECT_FALSE(panel->isVisible());
}

// Checks a repeated request in both states: closed, it must not map the panel or take the keys,
// and open, it must not activate the panel a second time.
TEST_F(NotchMachine, RequestingTheCurrentStateChangesNothing)
{
    controller->setState(NotchState::Closed);
    EXPECT_EQ(panel->geometry(), QRect(540, 0, 200, 32));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(windows.activated.isEmpty());
    EXPECT_TRUE(isIdle());

    requestOpen();
    const qsizetype activations = windows.activated.size();
    controller->setState(NotchState::Open);
    // Gives a late second activation the time to show up before the count is compared.
    EventLoop::runFor(50);
    EXPECT_TRUE(standsAt(QRect(150, 0, 980, 480)));
    EXPECT_EQ(windows.activated.size(), activations);
    EXPECT_TRUE(isIdle());
}

TEST_F(NotchMachine, RequestOpenTakesTheKeysAndCloseHandsThemBackThenShrinksAndUnmaps)
{
    // Created before the open, since the line for the open is checked at the end as well.
    LogCapture log;
    requestOpen();
    EXPECT_TRUE(standsAt(QRect(150, 0, 980, 480)));
    // Comparing the whole list also proves that there was just one activation.
    EXPECT_EQ(windows.activated, QList<quint64>{panel->winId()});
    EXPECT_EQ(windows.prepared, QList<quint64>{panel->winId()});

    controller->setState(NotchState::Closed);
    EXPECT_FALSE(isOpen());
    // Checked without waiting: the keys go back within the call to setState(), before the shell
    // has finished shrinking.
    EXPECT_EQ(windows.focusGiven, QList<quint64>{userWindow});
    // The shell animates closed in the full-size panel first.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(150, 0, 980, 480));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }));
    // Once the panel is unmapped it must already have its closed frame.
    EXPECT_EQ(panel->geometry(), QRect(540, 0, 200, 32));
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll Notch: open (request)")));
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll Notch: closed (request)")));
}

// Without a compositor the panel is opaque: closed, it goes at once, the keys handed back first,
// instead of showing the shell shrink inside it.
TEST_F(NotchMachine, WithoutACompositorClosingUnmapsAtOnce)
{
    desktopWatcher.composited = false;
    requestOpen();
    // Records each change rather than the end result, so a hide followed by a show and another
    // hide would be noticed.
    QList<bool> visibility;
    const QMetaObject::Connection watching =
        QObject::connect(panel, &QWindow::visibleChanged, [&](bool visible) { visibility << visible; });
    // The handler writes to a local list while the panel belongs to the fixture and outlives this
    // test's body. The guard disconnects it on an early return from a failed assertion too.
    const auto stopWatching = qScopeGuard([&] { QObject::disconnect(watching); });
    controller->setState(NotchState::Closed);
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(visibility, QList<bool>{false});
    EXPECT_EQ(windows.focusGiven, QList<quint64>{userWindow});
    EXPECT_EQ(panel->geometry(), QRect(540, 0, 200, 32));
    EXPECT_TRUE(isIdle());

    // Opening again shows that the immediate close left nothing behind that keeps the panel small
    // or hidden.
    requestOpen();
    EXPECT_TRUE(standsAt(QRect(150, 0, 980, 480)));
    EXPECT_TRUE(isOpen());
}

TEST_F(NotchMachine, ReopeningWhileItShrinksNeverUnmapsIt)
{
    requestOpen();
    bool unmapped = false;
    QObject::connect(panel, &QWindow::visibleChanged, [&](bool visible) { unmapped |= !visible; });
    controller->setState(NotchState::Closed);
    // A third of the delay lies within the shrink, so the new open meets a close that is still
    // pending.
    EventLoop::runFor(NotchWindowController::shrinkDelayMs / 3);
    controller->setState(NotchState::Open);
    // Twice the delay goes well past the moment at which the first close would have unmapped the
    // panel.
    EventLoop::runFor(NotchWindowController::shrinkDelayMs * 2);
    // Tells of even a brief unmap followed by a new map, which the visibility at the end would not
    // show.
    EXPECT_FALSE(unmapped);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(150, 0, 980, 480));
}

TEST_F(NotchMachine, MovesInTheBandOpenOnlyOnceThePointerRestsAndTakeNoKeys)
{
    QElapsedTimer sinceLastMove;
    QElapsedTimer moving;
    moving.start();
    int step = 0;
    // A pointer sliding along the band.
    while (moving.elapsed() < 300 && !isOpen()) {
        // Started before the move, so it never measures less than the controller's own wait.
        sinceLastMove.start();
        // Runs from x 560 to 719 and starts over, so every point lies in the band and differs from
        // the one before. Each step is thus a real move.
        moveTo(QPoint(560 + (step++ % 160), 5));
        EventLoop::runFor(5);
    }
    // On a slow machine the notch may open during the loop. The measurement still holds, because
    // the clock was restarted before the last move.
    ASSERT_TRUE(EventLoop::runUntil([&] { return isOpen(); }));
    const qint64 rested = sinceLastMove.elapsed();
    EXPECT_GE(rested, NotchWindowController::hoverOpenDelayMs);
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed(); }));
    EventLoop::runFor(100);
    EXPECT_TRUE(windows.activated.isEmpty());
    EXPECT_EQ(windows.active, userWindow);
    // The fake window system cannot see an activation caused by the mapping itself. Qt reads this
    // dynamic property when it shows a window and then does not ask for activation.
    EXPECT_EQ(panel->property("_q_showWithoutActivating"), QVariant(true));
}

TEST_F(NotchMachine, APointerPassingOutsideTheBandCancelsTheOpen)
{
    moveTo(inBand);
    EXPECT_TRUE(controller->isHoverOpenPending());
    // This point would be inside the open panel, but while the notch is closed only the band
    // counts.
    moveTo(QPoint(640, 60));
    EXPECT_FALSE(controller->isHoverOpenPending());
    // Time in which a delay that was not really cancelled would still open the notch.
    EventLoop::runFor(150);
    EXPECT_FALSE(isOpen());
}

TEST_F(NotchMachine, LeavingClosesOnceThePointerStopsOutsideAndComingBackKeepsItOpen)
{
    hoverOpen();
    moveTo(belowPanel);
    EXPECT_TRUE(controller->isHoverClosePending());
    moveTo(inPanel);
    EXPECT_FALSE(controller->isHoverClosePending());
    // Long enough for a close that had only seemed cancelled to come through.
    EventLoop::runFor(250);
    EXPECT_TRUE(isOpen());

    LogCapture log;
    moveTo(belowPanel);
    // Leaving starts the delay rather than closing at once.
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(controller->isHoverClosePending());
    ASSERT_TRUE(EventLoop::runUntil([&] { return !isOpen(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll Notch: closed (pointer left)")));
}

// Opened by its key, the dashboard has the keys: the pointer passing over it and on does not
// close it. Once the keys are elsewhere, leaving closes it as after a rest.
TEST_F(NotchMachine, AfterAnOpenByKeyThePointerLeavingClosesItOnlyOnceItsKeysAreElsewhere)
{
    // Puts the pointer outside before the open, so the moves that follow are a true crossing:
    // outside, in, and out again.
    moveTo(belowPanel);
    requestOpen();
    moveTo(QPoint(600, 700));
    moveTo(inPanel);
    moveTo(belowPanel);
    EXPECT_FALSE(controller->isHoverClosePending());
    EventLoop::runFor(300);
    EXPECT_TRUE(isOpen());

    // Only the answer to which window is active changes here. The close is decided when the
    // pointer next leaves, so it has to enter once more first.
    windows.active = userWindow;
    moveTo(inPanel);
    moveTo(belowPanel);
    EXPECT_TRUE(controller->isHoverClosePending());
    ASSERT_TRUE(EventLoop::runUntil([&] { return !isOpen(); }));
}

TEST_F(NotchMachine, EscapeIsAlwaysSwallowedAndClosesOnlyAnOpenNotch)
{
    // The event counts as handled even when there is nothing to close.
    EXPECT_TRUE(pressEscape());
    EXPECT_FALSE(isOpen());
    EXPECT_TRUE(isIdle());

    requestOpen();
    LogCapture log;
    EXPECT_TRUE(pressEscape());
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(windows.focusGiven, QList<quint64>{userWindow});
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll Notch: closed (escape)")));
}

TEST_F(NotchMachine, AClickIntoAPanelOpenedByHoverTakesTheKeys)
{
    hoverOpen();
    // Makes sure that the activation found below comes from the click and not from the hover.
    ASSERT_TRUE(windows.activated.isEmpty());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(400, 200), panel->mapToGlobal(QPointF(400, 200)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &press);
    EXPECT_EQ(windows.activated, QList<quint64>{panel->winId()});

    // The window that was active before the click gets the keys back, although the notch was
    // opened without taking them.
    controller->setState(NotchState::Closed);
    EXPECT_EQ(windows.focusGiven, QList<quint64>{userWindow});
}

TEST_F(NotchMachine, WithoutAScreenHoverAndRebuildDoNothing)
{
    // An empty value means that there is no screen at present. The rebuild then leaves the panel's
    // last frame as it was.
    screen.reset();
    moveTo(inBand);
    EXPECT_FALSE(controller->isHoverOpenPending());
    controller->rebuildWindow();
    EXPECT_EQ(panel->geometry(), QRect(540, 0, 200, 32));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(NotchMachine, WhenThePrimaryScreenGoesItMovesToTheNewOneAtTheSizeOfItsState)
{
    // The available area starts at y 24, so the closed frame comes to x 1692 and y 24.
    screen = Screen{QRect(1280, 0, 1024, 768), QRect(1280, 24, 1024, 744)};
    controller->rebuildWindow();
    EXPECT_EQ(panel->geometry(), QRect(1692, 24, 200, 32));
    EXPECT_FALSE(panel->isVisible());

    requestOpen();
    screen = desktop;
    // The notch is open now, so the rebuild must give it the open frame on the other screen and
    // keep it mapped.
    controller->rebuildWindow();
    EXPECT_EQ(panel->geometry(), QRect(150, 0, 980, 480));
    EXPECT_TRUE(panel->isVisible());
    // The band of the new screen opens it.
    controller->setState(NotchState::Closed);
    // Waits for the shrink to end, so that the hover starts from a fully closed notch.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }));
    hoverOpen();
}

// --- actions ---------------------------------------------------------------------------------

class NotchActions : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        // Stored settings outlive a test, so each one starts with the key absent. TearDown removes
        // it again for whatever runs next.
        UserDefaults::standard().remove(StealthSetting::defaultsKey);
        tracker = std::make_unique<PointerTracker>(&source);
        // install() is left to each test, because some pass a pill and others pass none.
        controller = std::make_unique<NotchWindowController>(
            NotchWindowController::Services{tracker.get(), [] { return std::optional<Screen>(desktop); }});
    }
    void TearDown() override { UserDefaults::standard().remove(StealthSetting::defaultsKey); }

    FakePointerSource source;
    std::unique_ptr<PointerTracker> tracker;
    FakePanelWindowSystem windows;
    std::unique_ptr<NotchWindowController> controller;
};

struct StealthCase {
    const char *name;
    // Empty stands for a key that is not stored at all, which is distinct from a stored false.
    std::optional<bool> stored;
    bool expected;
};

// NotchActions already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class NotchStealth : public NotchActions, public testing::WithParamInterface<StealthCase> {};

TEST_P(NotchStealth, FlipsTheStoredSettingAndTellsThePill)
{
    OverlayWindowController overlay;
    ConversationStore store;
    PillWindowController pill(&overlay, &store, &windows);
    controller->install(&pill, &windows);
    if (GetParam().stored)
        UserDefaults::standard().setValue(StealthSetting::defaultsKey, *GetParam().stored);
    // The pill starts with the opposite of the expected value, so the last check passes only if
    // the toggle reached it.
    pill.setStealth(!GetParam().expected);

    controller->model().toggleStealth();
    EXPECT_EQ(StealthSetting::stored(), std::optional<bool>(GetParam().expected));
    EXPECT_EQ(pill.stealth(), GetParam().expected);
}

// An absent setting counts as off: one toggle stores true, just as it does from a stored false,
// while a stored true becomes false.
INSTANTIATE_TEST_SUITE_P(Stored, NotchStealth,
                         testing::Values(StealthCase{"Absent", std::nullopt, true}, StealthCase{"On", true, false},
                                         StealthCase{"Off", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NotchActions, StealthIsStoredEvenWithoutAPill)
{
    controller->install(nullptr, &windows);
    controller->model().toggleStealth();
    EXPECT_EQ(StealthSetting::stored(), std::optional<bool>(true));
}

TEST_F(NotchActions, WithoutAPillThePillActionsDoNothing)
{
    controller->install(nullptr, &windows);
    EXPECT_EQ(controller->model().interview(), nullptr);
    controller->model().toggleInterview();
    controller->model().openPill();
    // Lets work that the two actions might have queued run before the model is checked again.
    EventLoop::runFor(50);
    EXPECT_EQ(controller->model().interview(), nullptr);
}

TEST_F(NotchActions, OpenPillShowsThePillAndTheInterviewIsThePills)
{
    OverlayWindowController overlay;
    ConversationStore store;
    PillWindowController pill(&overlay, &store, &windows);
    controller->install(&pill, &windows);
    // Compares pointers: the notch shows the pill's own interview and not a second one.
    EXPECT_EQ(controller->model().interview(), pill.model()->interview());
    controller->model().openPill();
    EXPECT_TRUE(pill.isVisible());
}

TEST_F(NotchActions, ToggleInterviewShowsThePillAndStartsTheInterview)
{
    OverlayWindowController overlay;
    ConversationStore store;
    PillWindowController pill(&overlay, &store, &windows);
    controller->install(&pill, &windows);
    controller->model().toggleInterview();
    EXPECT_TRUE(pill.isVisible());
    // Started, not merely attempted: a start that ends in an error is the fault this guards.
    InterviewSession *interview = pill.model()->interview();
    // Starting takes turns of the event loop, so the state is awaited, whereas the pill is visible
    // as soon as the toggle returns.
    ASSERT_TRUE(EventLoop::runUntil([&] { return interview->isRunning(); }));
    EXPECT_EQ(interview->lastError(), std::nullopt);
    // The same toggle stops it again.
    controller->model().toggleInterview();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !interview->isRunning(); }));
}

// Both actions change the state within the call, so no wait is needed between them.
TEST_F(NotchActions, OpenAndCloseActionsDriveTheController)
{
    controller->install(nullptr, &windows);
    controller->model().open();
    EXPECT_TRUE(controller->model().isOpen());
    controller->model().close();
    EXPECT_FALSE(controller->model().isOpen());
}

} // namespace
