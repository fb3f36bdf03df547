// The pill on the test desktop: the hot key brings it to the pointer with the keys, Escape gives
// them back, its edges and centre drag and resize the real window, and at rest it redraws little.
#include "app/AppDelegate.h"
#include "dashboard/DashboardServices.h"
#include "onboarding/OnboardingWindowController.h"
#include "pill-ui/PillViewState.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/UserDefaults.h"
#include "platform/WindowStackWatcher.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "platform/linux/X11KeyboardHold.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/X11WindowStackWatcher.h"
#include "support/CompositorScene.h"
#include "support/EventLoop.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/PasteTarget.h"
#include "support/QuickViewHost.h"
#include "voice/keys/HotkeyGate.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QMap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>
// X11's own names (None, Bool) come last.
#include "support/WindowDamage.h"


namespace {

// A press 4 inside the point, dragged by (dx, dy) in a few steps, then released.
void drag(QPoint from, QPoint by)
{
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
    EventLoop::runFor(80);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    EventLoop::runFor(80);
    for (int step = 1; step <= 4; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(from.x() + by.x() * step / 4),
                 QString::number(from.y() + by.y() * step / 4)});
        EventLoop::runFor(60);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EventLoop::runFor(150);
}

class PillWindowDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        for (const char *tool : {"xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
                GTEST_SKIP() << "missing " << tool;
        }
        // The desktop's compositor as the app sees it.
        static X11WindowStackWatcher stack;
        WindowStackWatcher::install(&stack);
        UserDefaults::standard().setValue(OnboardingWindowController::completedKey, true);
        // The help opens by itself shortly after the first show and takes the keys these tests type.
        UserDefaults::standard().setValue(PillViewState::helpSeenKey, true);

        ASSERT_TRUE(target.startInFront(frontmost));

        AppDelegate::Services services;
        services.notifications = &notifications;
        services.keys = &keys;
        services.hotkeys = &hotkeys;
        services.frontmost = &frontmost;
        services.panels = &panels;
        if (holdsKeys) {
            hold = std::make_unique<X11KeyboardHold>(&hotkeys);
            services.keyboardHold = hold.get();
        }
        app = std::make_unique<AppDelegate>(services);
        app->applicationDidFinishLaunching();
        app->hotkeyGate().isSignedIn = [] { return true; };
        pill = app->pill();
    }

    void TearDown() override
    {
        if (app)
            app->applicationWillTerminate();
        app.reset();
        UserDefaults::standard().remove(OnboardingWindowController::completedKey);
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
    }

    // Hot key with the pointer at (300, 200); waits until the pill is shown, faded in and active.
    void openAtPointer()
    {
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")}));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+space")}));
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return pill->panel()->isExposed() && panels.activeWindow() == pill->panel()->winId()
                && pill->panel()->rootObject()->opacity() == 1.0;
        })) << "active window " << panels.activeWindow() << " pill " << pill->panel()->winId();
    }

    FakeUserNotificationCenter notifications;
    FakeKeyEventSource keys;
    X11HotkeyGrabber hotkeys;
    X11FrontmostApplication frontmost;
    X11PanelWindowSystem panels;
    // The keys typed right after the pill's key are held for it, as the application does.
    bool holdsKeys = false;
    std::unique_ptr<X11KeyboardHold> hold;
    std::unique_ptr<AppDelegate> app;
    PillWindowController *pill = nullptr;
    PasteTarget target;
};

TEST_F(PillWindowDesktop, HotKeyBringsThePillToThePointerReadyForTypingAndEscapeGivesTheKeysBack)
{
    openAtPointer();
    const quint64 window = pill->panel()->winId();
    EXPECT_EQ(pill->panel()->geometry(), QRect(306, 206, 432, 440));
    EXPECT_TRUE(pill->isKeyWindow());
    const QString states = xprop(window, QStringLiteral("_NET_WM_STATE"));
    for (const char *state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"})
        EXPECT_TRUE(states.contains(QLatin1String(state))) << states.toStdString();
    // Sticky: openbox has no sticky state and shows it as being on every desktop instead.
    EXPECT_TRUE(states.contains(QLatin1String("_NET_WM_STATE_STICKY"))
                || xprop(window, QStringLiteral("_NET_WM_DESKTOP")).contains(QLatin1String("4294967295")))
        << states.toStdString();
    EXPECT_TRUE(xprop(window, QStringLiteral("_NET_WM_WINDOW_TYPE")).contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")));
    EXPECT_TRUE(xprop(window, QStringLiteral("WM_HINTS")).contains(QLatin1String("accepts input")));
    // Meanwhile the user's application is still the one in front.
    const auto front = frontmost.frontmost();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, target.process.processId());

    // What the pill handed to the chat as the user's words.
    auto submitted = [&] {
        QStringList said;
        if (const auto chat = app->conversationStore()->active())
            for (const ChatMessage &message : chat->messages)
                if (message.role == ChatMessage::Role::User)
                    said.append(message.text);
        return said;
    };
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("hello")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->model()->query() == QStringLiteral("hello"); }))
        << pill->model()->query().toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !submitted().isEmpty(); }));
    EXPECT_EQ(submitted(), QStringList{QStringLiteral("hello")});

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !pill->panel()->isVisible(); }));
    EXPECT_FALSE(pill->isVisible());
    ASSERT_TRUE(EventLoop::runUntil([&] {
        const auto app = frontmost.frontmost();
        return app && app->pid == target.process.processId();
    }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("k")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { target.read(); return target.text.endsWith(QLatin1Char('k')); }))
        << target.text.toStdString();
}

class PillWindowTypeAhead : public PillWindowDesktop
{
protected:
    void SetUp() override
    {
        holdsKeys = true;
        PillWindowDesktop::SetUp();
    }
};

// A draft left in the field is selected when the pill opens again: the question typed next, right
// after the pill's key or once it shows, replaces it instead of being glued to it.
TEST_F(PillWindowTypeAhead, WhatIsTypedReplacesAKeptDraft)
{
    const auto typedAfter = [&](const QString &typed) {
        EXPECT_TRUE(EventLoop::runUntil([&] { return pill->model()->query().endsWith(typed); }))
            << pill->model()->query().toStdString();
        EXPECT_EQ(pill->model()->query(), typed);
    };
    const auto escape = [&] {
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !pill->panel()->isVisible(); }));
    };

    openAtPointer();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("draft")}));
    typedAfter(QStringLiteral("draft"));
    escape();
    EXPECT_EQ(pill->model()->query(), QStringLiteral("draft"));

    // Typed straight after the key, before the pill shows: held, then handed to the field.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+space"), QStringLiteral("type"),
                         QStringLiteral("write me")}));
    typedAfter(QStringLiteral("write me"));
    escape();

    // Typed once the pill is up.
    openAtPointer();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("again")}));
    typedAfter(QStringLiteral("again"));

    // Nothing typed went to the program behind the pill.
    target.read();
    EXPECT_FALSE(target.text.contains(QLatin1String("write"))) << target.text.toStdString();
}

// The pill hidden and shown again by its key before the application has heard that its focus went:
// the toolkit takes the focus for never lost and says nothing when it comes back, and the keys
// held for the pill still reach it, Escape included.
TEST_F(PillWindowTypeAhead, ShownAgainAtOnceThePillTakesWhatItsKeyHeld)
{
    openAtPointer();
    for (const QString &question : {QStringLiteral("one"), QStringLiteral("two more"), QStringLiteral("three")}) {
        SCOPED_TRACE(question.toStdString());
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !pill->panel()->isVisible(); }));
        // The desktop has given the focus back; the application has not turned since.
        QElapsedTimer waited;
        waited.start();
        while (panels.activeWindow() == pill->panel()->winId() && waited.elapsed() < 10000)
            std::this_thread::yield();
        ASSERT_NE(panels.activeWindow(), pill->panel()->winId());
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+space"), QStringLiteral("type"), question}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return pill->model()->query() == question; }))
            << pill->model()->query().toStdString();
    }
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !pill->panel()->isVisible(); })) << "Escape did not reach the pill";
    target.read();
    EXPECT_FALSE(target.text.contains(QLatin1String("one"))) << target.text.toStdString();
}

TEST_F(PillWindowDesktop, EdgesResizeWithinTheLimitsAndTheCentreDrags)
{
    openAtPointer();
    const QRect start = pill->panel()->geometry();
    ASSERT_EQ(start, QRect(306, 206, 432, 440));

    drag(QPoint(start.right() - 3, start.center().y()), QPoint(100, 0));
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->panel()->width() == 532; })) << pill->panel()->width();
    EXPECT_EQ(pill->panel()->geometry(), QRect(306, 206, 532, 440));

    const int rightEdge = pill->panel()->geometry().x() + pill->panel()->width();
    // Past the narrowest width: it stops there.
    drag(QPoint(start.left() + 4, start.center().y()), QPoint(220, 0));
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->panel()->width() == 360; })) << pill->panel()->width();
    EXPECT_EQ(pill->panel()->geometry().x() + pill->panel()->width(), rightEdge);

    const QRect before = pill->panel()->geometry();
    drag(before.center(), QPoint(50, 30));
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->panel()->geometry() == before.translated(50, 30); }))
        << pill->panel()->geometry().x() << "," << pill->panel()->geometry().y();
}

// A pill left on screen where the first run's "Get started" stands: replaying the first run from
// Settings moves the pill beside its buttons, and a click on the button presses it.
TEST_F(PillWindowDesktop, APillLeftOnScreenLeavesTheReplayedFirstRunsButtonsInReach)
{
    openAtPointer();
    OnboardingWindowController &onboarding = app->onboarding();
    // Where the button stands: the first run shown once and closed.
    onboarding.showAlways({});
    ASSERT_TRUE(EventLoop::runUntil([&] { return onboarding.window()->isExposed() && onboarding.footerButtons().size() == 1; }));
    EventLoop::runFor(300);
    const QRect button = onboarding.footerButtons().constFirst();
    onboarding.dismiss();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !onboarding.isShown(); }));

    // The user drags the pill over that spot and leaves it there.
    const QRect before = pill->panel()->geometry();
    drag(before.center(), button.center() - before.center());
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->panel()->geometry().intersects(button); }))
        << "the pill did not move over the button";
    ASSERT_TRUE(pill->isVisible());

    ASSERT_TRUE(DashboardServices::shared().replayOnboarding);
    DashboardServices::shared().replayOnboarding();
    ASSERT_TRUE(EventLoop::runUntil([&] { return onboarding.window()->isExposed() && !onboarding.footerButtons().isEmpty(); }));
    const auto covered = [&] {
        for (const QRect &control : onboarding.footerButtons()) {
            if (pill->panel()->geometry().intersects(control))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(EventLoop::runUntil([&] { return !covered(); })) << "the pill still covers a button of the first run";
    EXPECT_TRUE(pill->isVisible()) << "the pill went away";

    // "Get started" takes the click.
    const QPoint press = onboarding.footerButtons().constLast().center();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(press.x()), QString::number(press.y())}));
    EventLoop::runFor(80);
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return onboarding.state().step() != OnboardingState::Step::Welcome; }))
        << "the click did not reach \"Get started\"";
    onboarding.dismiss();
}

// Under a compositing manager that draws shadows (xcompmgr -c), the pill leaves nothing of a
// shadow on the program behind it, where it stood before it was dragged or once it has gone,
// also where that program painted meanwhile (which has the manager paint there again).
TEST_F(PillWindowDesktop, UnderACompositorWithShadowsNoShadowStaysWhereItWasOnceMovedOrGone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    CompositorRun compositor({QStringLiteral("-c")});
    ASSERT_TRUE(compositor.started) << "xcompmgr did not take the compositing selection";
    ASSERT_TRUE(WindowStackWatcher::shared().compositorKeepsStaleShadows());
    // The paste target goes out of the way, to the bottom left.
    ASSERT_TRUE(xdotool({QStringLiteral("getactivewindow"), QStringLiteral("windowmove"), QStringLiteral("0"), QStringLiteral("720")}));
    Backdrop backdrop(QRect(0, 0, 1280, 700));
    QScreen *screen = QGuiApplication::primaryScreen();
    auto shows = [&](QPoint point, QColor color) { return QColor(screen->grabWindow(0).toImage().pixel(point)) == color; };
    const QPoint far(1270, 690); // on the backdrop, beyond any shadow of the pill
    const QColor colors[] = {QColor(0xe0, 0xe0, 0xe0), QColor(0xc8, 0xd8, 0xe8), QColor(0xe8, 0xd8, 0xc8)};
    backdrop.setColor(colors[0]);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(far, colors[0]); }, 5000)) << "the backdrop never showed";

    // The test screen draws the pointer into its pixels, and may leave a copy of it behind when
    // the compositor paints: that is about 240 of them. A shadow left is thousands.
    constexpr int pointerPixels = 400;
    auto save = [&](const QString &name) {
        if (qEnvironmentVariableIsSet("PARLUNE_SCREENSHOT_DIR"))
            screen->grabWindow(0).save(qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR") + QLatin1Char('/') + name);
    };
    // Whether the manager keeps a shadow depends on how a map's events fall: a few rounds.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        openAtPointer();
        const QRect first = pill->panel()->geometry();
        drag(first.center(), QPoint(200, -100));
        ASSERT_TRUE(EventLoop::runUntil([&] { return pill->panel()->geometry() == first.translated(200, -100); }));
        const QRect moved = pill->panel()->geometry();
        // The backdrop's pixels around both places that are not its colour, outside the pill.
        auto marked = [&](QColor color, bool pillShown) {
            const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            const QRect around = (first | moved).adjusted(-40, -40, 40, 40) & QRect(0, 0, 1280, 700);
            int count = 0;
            for (int y = around.top(); y <= around.bottom(); ++y) {
                for (int x = around.left(); x <= around.right(); ++x) {
                    if (pillShown && moved.contains(x, y))
                        continue;
                    count += qAbs(qGray(image.pixel(x, y)) - qGray(color.rgb())) > 16 ? 1 : 0;
                }
            }
            return count;
        };
        // The program behind paints while the pill is open; the compositor shows it.
        const QColor color = colors[1 + round % 2];
        backdrop.setColor(color);
        ASSERT_TRUE(EventLoop::runUntil([&] { return shows(far, color); }, 5000)) << "the backdrop never repainted";
        int left = marked(color, true);
        if (left > pointerPixels)
            save(QStringLiteral("pill-moved-xcompmgr-%1.png").arg(round));
        EXPECT_LE(left, pointerPixels) << "pixels around the moved pill are not the colour of the program behind it";

        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !pill->panel()->isVisible(); }));
        // The compositor has drawn the pill's place without it.
        ASSERT_TRUE(EventLoop::runUntil([&] { return shows(moved.center(), color); }, 5000)) << "the pill's place was never painted again";
        left = marked(color, false);
        if (left > pointerPixels)
            save(QStringLiteral("pill-gone-xcompmgr-%1.png").arg(round));
        EXPECT_LE(left, pointerPixels) << "pixels where the pill was are not the colour of the program behind it";
    }
}

TEST_F(PillWindowDesktop, DrawsItsPanelInLightAndDark)
{
    openAtPointer();
    QQuickItem *card = QuickViewHost::find(pill->panel()->rootObject(), QStringLiteral("cardFace"));
    ASSERT_NE(card, nullptr);
    const QPoint cardCentre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    QColor papers[2];
    for (const bool dark : {false, true}) {
        QuickViewHost::setDark(dark);
        EventLoop::runFor(200);
        const QImage shot = pill->panel()->grabWindow();
        if (const QByteArray dir = qgetenv("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QString::fromUtf8(dir) + (dark ? QStringLiteral("/pill-dark.png") : QStringLiteral("/pill-light.png")));
        ASSERT_EQ(shot.size(), QSize(432, 440));
        // Paper under the field's card; the slab's dots near the upper middle (the slab starts
        // 18 in, its dots 9 further on an 18 grid); nothing in the corners outside the slab.
        papers[dark] = shot.pixelColor(cardCentre.x() + 40, cardCentre.y());
        EXPECT_EQ(papers[dark].alpha(), 255);
        EXPECT_NE(shot.pixelColor(171, 171), shot.pixelColor(180, 171)) << "dot at (171, 171)";
        // No compositor on the test desktop: the slab reaches the corners, opaque.
        for (const QPoint corner : {QPoint(3, 436), QPoint(428, 436), QPoint(3, 3)})
            EXPECT_EQ(shot.pixelColor(corner).alpha(), 255) << corner.x() << "," << corner.y();
    }
    QuickViewHost::setDark(false);
    EXPECT_GT(papers[0].lightness(), 150);
    EXPECT_LT(papers[1].lightness(), 100);
}

// Without a compositor whatever is transparent shows black: the pill is opaque and square to its
// edges then, and takes its rounded, floating look when a compositor starts, and back when it stops.
TEST_F(PillWindowDesktop, OpaqueToItsEdgesWithoutACompositorAndRoundedWithOne)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    openAtPointer();
    const QList<QPoint> edges{QPoint(1, 1), QPoint(3, 436), QPoint(428, 436), QPoint(430, 220)};
    auto opaqueEdges = [&] {
        const QImage shot = pill->panel()->grabWindow();
        for (const QPoint at : edges) {
            // The slab's own colour, as a little further in where no dot is drawn.
            if (shot.pixelColor(at).alpha() != 255 || shot.pixelColor(at) != shot.pixelColor(14, at.y() < 200 ? 14 : 430))
                return false;
        }
        return true;
    };
    auto clearEdges = [&] {
        const QImage shot = pill->panel()->grabWindow();
        for (const QPoint at : edges) {
            if (shot.pixelColor(at).alpha() != 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(opaqueEdges());
    {
        CompositorRun compositor;
        ASSERT_TRUE(compositor.started) << "xcompmgr did not take the compositing selection";
        EXPECT_TRUE(EventLoop::runUntil(clearEdges, 3000));
        if (const QByteArray dir = qgetenv("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
            pill->panel()->grabWindow().save(QString::fromUtf8(dir) + QStringLiteral("/pill-composited.png"));
    }
    EXPECT_TRUE(EventLoop::runUntil(opaqueEdges, 3000));
    if (const QByteArray dir = qgetenv("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
        pill->panel()->grabWindow().save(QString::fromUtf8(dir) + QStringLiteral("/pill-no-compositor.png"));
}

// On a translucent pill the chat's fading edges are the slab itself: where nothing passes under
// them they let through as much of what lies behind the window as the rest of the slab does,
// rather than drawing darker bands across it.
TEST_F(PillWindowDesktop, TheChatsFadingEdgesLookLikeTheSlabOverAnythingBehind)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    app->conversationStore()->append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Hi?"), QDateTime::currentDateTimeUtc()));
    app->conversationStore()->append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Hello."), QDateTime::currentDateTimeUtc()));
    CompositorRun compositor;
    ASSERT_TRUE(compositor.started) << "xcompmgr did not take the compositing selection";
    openAtPointer();
    QQuickItem *chat = QuickViewHost::find(pill->panel()->rootObject(), QStringLiteral("chatArea"));
    ASSERT_NE(chat, nullptr);
    // The window's own alpha along a row of the chat area: the value most of its pixels have (the
    // slab's dots are a few pixels of another).
    auto alphaAlong = [&](const QImage &shot, int y) {
        const QRectF area = chat->mapRectToScene(QRectF(0, 0, chat->width(), chat->height()));
        QMap<int, int> counts;
        for (int x = int(area.left()) + 2; x < int(area.right()) - 2; ++x)
            ++counts[shot.pixelColor(x, y).alpha()];
        int best = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = best < 0 || it.value() > counts.value(best) ? it.key() : best;
        return best;
    };
    auto slabEverywhere = [&] {
        const QImage shot = pill->panel()->grabWindow();
        const QRectF area = chat->mapRectToScene(QRectF(0, 0, chat->width(), chat->height()));
        // Below the two short messages the area is empty down to its bottom edge.
        const int slab = alphaAlong(shot, int(area.bottom()) - int(area.height() / 4));
        if (slab <= 0 || slab >= 250)
            return false;
        for (const int y : {int(area.bottom()) - 1, int(area.bottom()) - 4, int(area.bottom()) - 8}) {
            if (std::abs(alphaAlong(shot, y) - slab) > 3)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(EventLoop::runUntil(slabEverywhere, 3000));
}

// Nothing blurs what lies behind the pill: under a compositor the slab must hide a light
// program's black text, so a white and a black window behind it look nearly the same through it.
TEST_F(PillWindowDesktop, UnderACompositorWhatLiesBehindDoesNotReadThroughTheSlab)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    ASSERT_TRUE(xdotool({QStringLiteral("getactivewindow"), QStringLiteral("windowmove"), QStringLiteral("0"), QStringLiteral("720")}));
    Backdrop backdrop(QRect(0, 0, 1280, 700));
    CompositorRun compositor;
    ASSERT_TRUE(compositor.started) << "xcompmgr did not take the compositing selection";
    openAtPointer();
    QQuickItem *chat = QuickViewHost::find(pill->panel()->rootObject(), QStringLiteral("chatArea"));
    ASSERT_NE(chat, nullptr);
    QScreen *screen = QGuiApplication::primaryScreen();
    // The grey most pixels of a row across the empty chat area have on screen (the slab's dots are
    // a few pixels of another).
    auto slabGrey = [&] {
        const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QRectF area = chat->mapRectToScene(QRectF(0, 0, chat->width(), chat->height()));
        const QPoint origin = pill->panel()->geometry().topLeft();
        const int y = origin.y() + int(area.center().y());
        QMap<int, int> counts;
        for (int x = origin.x() + int(area.left()) + 4; x < origin.x() + int(area.right()) - 4; ++x)
            ++counts[qGray(image.pixel(x, y))];
        int best = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = best < 0 || it.value() > counts.value(best) ? it.key() : best;
        return best;
    };
    // Waits until the screen shows the backdrop's new colour through the slab, then reads it.
    auto greyOver = [&](QColor behind) {
        const int before = slabGrey();
        backdrop.setColor(behind);
        int grey = before;
        EventLoop::runUntil([&] { return (grey = slabGrey()) != before; }, 3000);
        return grey;
    };
    const int overBlack = greyOver(Qt::black);
    const int overWhite = greyOver(Qt::white);
    EXPECT_LE(overWhite - overBlack, 16) << "the slab reads " << overBlack << " over black and " << overWhite << " over white";
    EXPECT_LT(overBlack, 60) << "the slab is dark in both appearances";
}

// Left open on a conversation with nothing happening, the pill redraws only its breathing dot (four
// steps a second) and the field's caret (under two blinks a second), each a few pixels: no animation
// left running, no timer redrawing the window.
TEST_F(PillWindowDesktop, AtRestOnlyTheDotAndTheCaretRedrawAFewPixels)
{
    for (int i = 0; i < 30; ++i) {
        const bool user = i % 2 == 0;
        app->conversationStore()->append(ChatMessage::make(
            user ? ChatMessage::Role::User : ChatMessage::Role::Assistant,
            user ? QStringLiteral("Question %1?").arg(i) : QStringLiteral("Answer %1, with **some** words. ").arg(i).repeated(1 + i % 4),
            QDateTime::currentDateTimeUtc()));
    }
    int frames = 0;
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    QObject::connect(pill->panel(), &QQuickWindow::frameSwapped, pill->panel(), [&] {
        ++frames;
        sinceFrame.restart();
    });
    openAtPointer();
    WindowDamage damage(pill->panel()->winId());
    ASSERT_TRUE(damage.isWatching());
    // The opening's animations last under a second; on a slow desktop its frames may lag behind, so
    // the count also waits for a pause in them (a fault that never pauses is counted all the same).
    EventLoop::runFor(1500);
    EventLoop::runUntil([&] { return sinceFrame.elapsed() > 150; }, 3000);
    // A loaded window manager may hand over the keys later than the opening's frames end.
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->isKeyWindow(); }, 5000));
    ASSERT_EQ(pill->panel()->activeFocusItem(), QuickViewHost::find(pill->panel()->rootObject(), QStringLiteral("pillTextArea")));

    damage.clear();
    frames = 0;
    // 4 s at rest: 16 dot steps and 8 caret blinks at most. A whole window is 432 × 440 pixels.
    QElapsedTimer rest;
    rest.start();
    while (rest.elapsed() < 4000) {
        EventLoop::runFor(50);
        damage.read();
    }
    EXPECT_GT(frames, 0) << "the caret blinks in the focused field";
    EXPECT_LE(frames, 40);
    EXPECT_LE(damage.pixels, 40000) << frames << " frames";
}

} // namespace

// The resize grip's mark in the bottom-right corner: with a compositor it lies outside the slab,
// over the program behind the pill, and is drawn in the appearance's secondary colour, dark in
// light appearance and light in dark (before, the slab's white floated there in both); without
// one it is drawn on the slab, which then fills the window, in the slab's light ink.
TEST_F(PillWindowDesktop, TheGripMarkTakesTheColourOfWhatItIsDrawnOn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    struct Case {
        const char *what;
        bool compositor;
        bool dark;
        QColor behind; // the backdrop's colour
        bool lighter;  // the mark is lighter than what it is drawn on, else darker
    };
    const Case cases[] = {
        {"light appearance over a light program", true, false, QColor(0xe0, 0xe0, 0xe0), false},
        {"dark appearance over a dark program", true, true, QColor(0x30, 0x30, 0x30), true},
        {"without a compositor, on the slab", false, false, QColor(0xe0, 0xe0, 0xe0), true},
    };
    // The paste target goes out of the way, to the bottom left.
    ASSERT_TRUE(xdotool({QStringLiteral("getactivewindow"), QStringLiteral("windowmove"), QStringLiteral("0"), QStringLiteral("720")}));
    Backdrop backdrop(QRect(0, 0, 1280, 700));
    QScreen *screen = QGuiApplication::primaryScreen();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<CompositorRun> compositor;
        if (c.compositor) {
            compositor.emplace();
            ASSERT_TRUE(compositor->started) << "xcompmgr did not take the compositing selection";
        }
        backdrop.setColor(c.behind);
        QuickViewHost::setDark(c.dark);
        openAtPointer();
        const QRect frame = pill->panel()->geometry();
        // The band of the window outside the slab's bounds (18 wide) along the bottom-right corner,
        // where the mark's curve lies; without a compositor, the slab's own colour beside it.
        const QRect band(frame.right() - 23, frame.bottom() - 23, 16, 16);
        const int slab = 18;
        QColor ground = c.behind;
        int marked = 0;
        int wrongWay = 0;
        auto look = [&] {
            const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            if (!c.compositor)
                ground = QColor(image.pixel(frame.right() - 40, frame.bottom() - 6));
            marked = wrongWay = 0;
            for (int y = band.top(); y <= band.bottom(); ++y) {
                for (int x = band.left(); x <= band.right(); ++x) {
                    if (c.compositor && x <= frame.right() - slab && y <= frame.bottom() - slab)
                        continue; // the slab's rounded corner
                    const int difference = qGray(image.pixel(x, y)) - qGray(ground.rgb());
                    if (qAbs(difference) <= 24)
                        continue;
                    ++marked;
                    wrongWay += (difference > 0) != c.lighter ? 1 : 0;
                }
            }
            return marked >= 5 && wrongWay == 0;
        };
        const bool drawn = EventLoop::runUntil(look, 5000);
        if (!drawn && qEnvironmentVariableIsSet("PARLUNE_SCREENSHOT_DIR"))
            screen->grabWindow(0).save(qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR") + QStringLiteral("/pill-grip-%1%2.png").arg(c.compositor).arg(c.dark));
        EXPECT_TRUE(drawn) << marked << " pixels of the mark, " << wrongWay << " of them " << (c.lighter ? "darker" : "lighter")
                           << " than the " << qGray(ground.rgb()) << " grey it is drawn on";
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !pill->panel()->isVisible(); }));
    }
    QuickViewHost::setDark(false);
}
