// The notch on the test desktop (1280 × 800, openbox): a pointer resting at the top centre opens
// it without taking the keys, leaving it closes it, and the toggle takes the keys until Escape
// hands them back. The user closing it ends a browser sign-in started from its sign-in form.
// Where the pointer is heard only over our own windows, the band is a window of its own.
#include "app/account/AuthSession.h"
#include "pill-ui/NotchHoverBand.h"
#include "pill-ui/NotchWindowController.h"
#include "platform/DesktopDialogParent.h"
#include "platform/PointerTracker.h"
#include "platform/WindowStackWatcher.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/X11WindowStackWatcher.h"
#include "platform/linux/XInputPointerSource.h"
#include "support/CompositorScene.h"
#include "support/EventLoop.h"
#include "support/FakePointerSource.h"
#include "support/FakeProxy.h"
#include "support/FakeUrlOpener.h"
#include "support/HeldKeyWatch.h"
#include "support/PasteTarget.h"
#include "support/QuickViewHost.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

class NotchWindowDesktop : public testing::Test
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
        static X11WindowStackWatcher stack;
        WindowStackWatcher::install(&stack);
        pointerSource = std::make_unique<XInputPointerSource>();
        ASSERT_TRUE(pointerSource->isConnected());
        if (heardOnlyOverOurWindows()) {
            // As under a Wayland compositor: the last position heard stays, wherever the pointer goes.
            blindSource.at = QPoint(640, 400);
            blindSource.wholeDesktop = false;
            tracker = std::make_unique<PointerTracker>(&blindSource);
        } else {
            tracker = std::make_unique<PointerTracker>(pointerSource.get());
        }

        // The pointer starts away from the top, in the paste target's reach.
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")}));
        // That move is over before the test begins.
        ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->position() == QPoint(640, 400) && !tracker->isTicking(); }));
        ASSERT_TRUE(target.startInFront(frontmost));
        targetWindow = panels.activeWindow();

        controller = std::make_unique<NotchWindowController>(NotchWindowController::Services{tracker.get(), {}});
        controller->install(nullptr, &panels);
        panel = controller->panel();
    }

    // Types a letter and waits until the paste target has it.
    bool targetReceives(const QString &letter)
    {
        if (!xdotool({QStringLiteral("type"), letter}))
            return false;
        return EventLoop::runUntil([&] { target.read(); return target.text.endsWith(letter); });
    }

    // A relative move through XTest, as a device would move it.
    static bool moveBy(int dx, int dy)
    {
        return xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QString::number(dx), QString::number(dy)});
    }

    virtual bool heardOnlyOverOurWindows() const { return false; }

    X11FrontmostApplication frontmost;
    X11PanelWindowSystem panels;
    std::unique_ptr<XInputPointerSource> pointerSource;
    FakePointerSource blindSource;
    std::unique_ptr<PointerTracker> tracker;
    std::unique_ptr<NotchWindowController> controller;
    QQuickView *panel = nullptr;
    PasteTarget target;
    quint64 targetWindow = 0;
};

TEST_F(NotchWindowDesktop, ARestAtTheTopCentreOpensItWithoutTakingTheKeysAndLeavingClosesIt)
{
    ASSERT_NE(targetWindow, 0u);
    ASSERT_TRUE(moveBy(0, -397)); // to (640, 3)
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed(); }));
    EXPECT_TRUE(controller->model().isOpen());
    EXPECT_EQ(panel->geometry(), QRect(150, 0, 980, 480));
    const quint64 window = panel->winId();
    const QString states = xprop(window, QStringLiteral("_NET_WM_STATE"));
    for (const char *state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(states.contains(QLatin1String(state))) << states.toStdString();
    EXPECT_TRUE(xprop(window, QStringLiteral("_NET_WM_WINDOW_TYPE")).contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")));
    EXPECT_TRUE(xprop(window, QStringLiteral("_NET_WM_USER_TIME")).contains(QLatin1String("= 0")));

    // The user's window keeps the keys.
    EventLoop::runFor(150);
    EXPECT_EQ(panels.activeWindow(), targetWindow);
    EXPECT_TRUE(targetReceives(QStringLiteral("a"))) << target.text.toStdString();
    EXPECT_TRUE(controller->model().isOpen());

    ASSERT_TRUE(moveBy(0, 697)); // to (640, 700)
    ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }));
    EXPECT_FALSE(controller->model().isOpen());
    EXPECT_EQ(panel->geometry(), QRect(540, 0, 200, 32));
    EXPECT_EQ(panels.activeWindow(), targetWindow);
}

namespace {
// A panel docked along the top edge, as a desktop's top bar is: a dock window that reserves its
// height through a strut and hears the pointer over it itself, so the root window does not.
class TopPanel : public QRasterWindow
{
public:
    explicit TopPanel(int height)
    {
        setFlags(Qt::FramelessWindowHint);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setGeometry(screen.x(), screen.y(), screen.width(), height);
        create();
        const QString id = QString::number(winId());
        set(id, {QStringLiteral("-f"), QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("32a"), QStringLiteral("-set"),
                 QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")});
        set(id, {QStringLiteral("-f"), QStringLiteral("_NET_WM_STRUT"), QStringLiteral("32c"), QStringLiteral("-set"),
                 QStringLiteral("_NET_WM_STRUT"), QStringLiteral("0, 0, %1, 0").arg(height)});
        set(id, {QStringLiteral("-f"), QStringLiteral("_NET_WM_STRUT_PARTIAL"), QStringLiteral("32c"), QStringLiteral("-set"),
                 QStringLiteral("_NET_WM_STRUT_PARTIAL"),
                 QStringLiteral("0, 0, %1, 0, 0, 0, 0, 0, %2, %3, 0, 0").arg(height).arg(screen.x()).arg(screen.right())});
        show();
    }
    ~TopPanel() override
    {
        hide();
        destroy();
        // The work area is whole again before the next test.
        EventLoop::runUntil([] { return QGuiApplication::primaryScreen()->availableGeometry().top() == 0; }, 5000);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0x30, 0x30, 0x30)); }

private:
    static void set(const QString &id, QStringList arguments)
    {
        arguments.prepend(id);
        arguments.prepend(QStringLiteral("-id"));
        QProcess::execute(QStringLiteral("xprop"), arguments);
    }
};
} // namespace

// Under a top panel the notch hangs from the panel's lower edge, and a rest at the top edge, over
// the panel, opens it there: the topmost rows the pointer reaches are the panel's. The panel
// hears the pointer over it itself; the notch still hears the rest, also where the pointer was
// warped there (as xdotool moves it), which makes no raw motion.
TEST_F(NotchWindowDesktop, UnderATopPanelARestAtTheTopEdgeOpensItBelowThePanel)
{
    ASSERT_NE(targetWindow, 0u);
    TopPanel panelAbove(26);
    ASSERT_TRUE(EventLoop::runUntil([] { return QGuiApplication::primaryScreen()->availableGeometry().top() == 26; }, 5000))
        << "the work area never left room for the panel";
    for (const int row : {2, 12}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QString::number(row)}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed(); }, 5000)) << "a rest over the panel opened nothing";
        EXPECT_TRUE(controller->model().isOpen());
        // Mapped again, the window manager may report it where it first put it before it moves it.
        EXPECT_TRUE(EventLoop::runUntil([&] { return panel->geometry() == QRect(150, 26, 980, 480); }, 5000))
            << "it hangs at " << panel->x() << "," << panel->y();
        // Resting on over the panel keeps it open; the user's window keeps the keys.
        EventLoop::runFor(300);
        EXPECT_TRUE(controller->model().isOpen());
        EXPECT_EQ(panels.activeWindow(), targetWindow);

        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("700")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }, 5000));
        EXPECT_EQ(panel->geometry(), QRect(540, 26, 200, 32));
    }
}

namespace {
class NotchHoverBandDesktop : public NotchWindowDesktop
{
protected:
    bool heardOnlyOverOurWindows() const override { return true; }
};

// What xwininfo says of a window.
QString xwininfo(quint64 window)
{
    QProcess process;
    process.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

// The pointer source never hears the pointer here, so only the band's and the panel's own
// crossings can open and close the notch.
TEST_F(NotchHoverBandDesktop, ARestInTheBandOpensItWithoutTakingTheKeysAndLeavingThePanelClosesIt)
{
    ASSERT_NE(targetWindow, 0u);
    NotchHoverBand *band = controller->hoverBand();
    ASSERT_NE(band, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] { return band->isExposed(); }));
    // Exactly the part of the band on the screen, unmanaged, refusing the keys.
    EXPECT_EQ(band->geometry(), QRect(540, 0, 200, 32));
    EXPECT_TRUE(xwininfo(band->winId()).contains(QLatin1String("Override Redirect State: yes")));
    EXPECT_TRUE(xprop(band->winId(), QStringLiteral("WM_HINTS")).contains(QLatin1String("input or input focus: False")));

    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("3")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed(); }));
    EXPECT_TRUE(controller->model().isOpen());
    EXPECT_EQ(panel->geometry(), QRect(150, 0, 980, 480));
    // The band goes, so that the dashboard's top takes its own clicks, and the keys stay.
    EXPECT_TRUE(EventLoop::runUntil([&] { return !band->isVisible(); }));
    EventLoop::runFor(150);
    EXPECT_TRUE(controller->model().isOpen());
    EXPECT_EQ(panels.activeWindow(), targetWindow);
    EXPECT_TRUE(targetReceives(QStringLiteral("b"))) << target.text.toStdString();

    // Within the panel it stays open; out of it, it closes although the last position heard is inside.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300")}));
    EventLoop::runFor(300);
    EXPECT_TRUE(controller->model().isOpen());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("700")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible() && band->isExposed(); }));
    EXPECT_EQ(panels.activeWindow(), targetWindow);
}

// Each rest opens it, also where the pointer comes back to the very spot of the last one, which
// is all the X server heard of it while it was over the programs in between.
TEST_F(NotchHoverBandDesktop, EveryRestAtTheSameSpotOpensItAgain)
{
    NotchHoverBand *band = controller->hoverBand();
    ASSERT_NE(band, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] { return band->isExposed(); }));
    for (int rest = 1; rest <= 3; ++rest) {
        SCOPED_TRACE(rest);
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("3")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return controller->model().isOpen() && panel->isExposed(); }, 5000))
            << "the rest opened nothing";
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("700")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }, 5000)) << "leaving closed nothing";
        ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible() && band->isExposed(); }, 5000));
    }
}

TEST_F(NotchWindowDesktop, TheToggleTakesTheKeysAndEscapeClosesAndHandsThemBack)
{
    controller->toggle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && panels.activeWindow() == panel->winId(); }));
    // From the middle of the screen a pause outside does not close it before the pointer came by.
    ASSERT_TRUE(moveBy(0, 300));
    EventLoop::runFor(400);
    EXPECT_TRUE(controller->model().isOpen());

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return panels.activeWindow() == targetWindow; }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(targetReceives(QStringLiteral("k"))) << target.text.toStdString();
}

// Opened by its key, the dashboard stays while the pointer crosses it on its way, and goes once
// the user gives the keys to another window, which then has them.
TEST_F(NotchWindowDesktop, OpenedByItsKeyThePointerCrossingKeepsItAndTheKeysElsewhereCloseIt)
{
    controller->toggle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && panels.activeWindow() == panel->winId(); }));
    ASSERT_TRUE(moveBy(0, -200)); // to (640, 200), over it
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->position() == QPoint(640, 200) && !tracker->isTicking(); }));
    ASSERT_TRUE(moveBy(0, 500)); // and on, below it
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->position() == QPoint(640, 700) && !tracker->isTicking(); }));
    EventLoop::runFor(400);
    EXPECT_TRUE(controller->model().isOpen()) << "the pointer crossing it closed it";
    EXPECT_EQ(panels.activeWindow(), panel->winId());

    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QString::number(targetWindow)}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(targetReceives(QStringLiteral("k"))) << target.text.toStdString();
}

// While a desktop dialog asked from the dashboard is up, the dashboard lies under other windows and
// the pointer may go over to the dialog without closing it; after the answer it is above again, as
// it was.
TEST_F(NotchWindowDesktop, ItStepsAsideForADesktopDialogAskedFromItAndComesBackOpen)
{
    controller->toggle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && panels.activeWindow() == panel->winId(); }));
    const auto above = [&] { return xprop(panel->winId(), QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_ABOVE")); };
    ASSERT_TRUE(above());
    // The pointer comes by, as to click the button that asks.
    ASSERT_TRUE(moveBy(0, -300)); // to (640, 100)
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->position() == QPoint(640, 100) && !tracker->isTicking(); }));

    std::optional<DesktopDialogParent::StepAside> aside(DesktopDialogParent(panel).stepAside());
    ASSERT_TRUE(EventLoop::runUntil([&] { return !above(); }));
    // Over to the dialog, out of the panel.
    ASSERT_TRUE(moveBy(0, 600)); // to (640, 700)
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->position() == QPoint(640, 700) && !tracker->isTicking(); }));
    EXPECT_FALSE(controller->isHoverClosePending());
    EXPECT_TRUE(controller->model().isOpen());

    aside.reset();
    ASSERT_TRUE(EventLoop::runUntil([&] { return above(); }));
    EXPECT_TRUE(controller->model().isOpen());
    EXPECT_TRUE(panel->isVisible());
    // Back as after an open by request: with the keys, the pointer coming by and leaving keeps it.
    ASSERT_TRUE(moveBy(0, -600)); // to (640, 100)
    ASSERT_TRUE(moveBy(0, 600));
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->position() == QPoint(640, 700) && !tracker->isTicking(); }));
    EventLoop::runFor(400);
    EXPECT_TRUE(controller->model().isOpen());
}

// Escape closes it also while a control the keyboard moved to has the keys, and a field keeps
// the keys typed into it.
TEST_F(NotchWindowDesktop, EscapeClosesItFromAControlTheKeyboardReached)
{
    controller->toggle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && panels.activeWindow() == panel->winId(); }));
    QQuickItem *root = panel->contentItem();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->activeFocusItem() && panel->activeFocusItem() != root; }, 5000))
        << "Tab gave no control the keys";
    // Tab on to a field, if the page has one, and type into it.
    QQuickItem *field = nullptr;
    for (int count = 0; count < 12 && !field; ++count) {
        if (panel->activeFocusItem() && panel->activeFocusItem()->inherits("QQuickTextInput"))
            field = panel->activeFocusItem();
        else {
            QQuickItem *before = panel->activeFocusItem();
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
            ASSERT_TRUE(EventLoop::runUntil([&] { return panel->activeFocusItem() != before; }, 5000));
        }
    }
    if (field) {
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("a b")}));
        EXPECT_TRUE(EventLoop::runUntil([&] { return field->property("text").toString().endsWith(QStringLiteral("a b")); }, 5000))
            << field->property("text").toString().toStdString();
    }
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }));
    EXPECT_TRUE(EventLoop::runUntil([&] { return panels.activeWindow() == targetWindow; }));
}

// The key pressed again while the closed notch still shrinks (on a composited desktop; without
// one it goes at once): it opens again holding the keys.
TEST_F(NotchWindowDesktop, OpenedAgainWhileItStillShrinksItTakesTheKeys)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    CompositorRun compositor;
    ASSERT_TRUE(compositor.started) << "xcompmgr did not take the compositing selection";
    controller->toggle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && panels.activeWindow() == panel->winId(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }));
    ASSERT_TRUE(panel->isVisible());
    controller->toggle();
    EXPECT_TRUE(EventLoop::runUntil([&] { return panels.activeWindow() == panel->winId(); }))
        << "active window " << panels.activeWindow();
    EXPECT_TRUE(controller->model().isOpen());
}

// Under a compositing manager that draws shadows (xcompmgr -c), nothing of a shadow is left on
// the programs around the notch once it has closed, also where a program behind it painted while
// it was open (which has the manager paint there again), opened by key or by a rest.
TEST_F(NotchWindowDesktop, UnderACompositorWithShadowsNoShadowStaysAroundItOnceItClosed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    CompositorRun compositor({QStringLiteral("-c")});
    ASSERT_TRUE(compositor.started) << "xcompmgr did not take the compositing selection";
    ASSERT_TRUE(WindowStackWatcher::shared().compositorKeepsStaleShadows());
    const QRect open(150, 0, 980, 480);
    // Well past the reach of xcompmgr's shadow on every side the screen has.
    const QRect around = open.adjusted(-40, 0, 40, 40);
    Backdrop backdrop(QRect(100, 0, 1080, 700));
    QScreen *screen = QGuiApplication::primaryScreen();
    auto colorAt = [&](const QImage &image, QPoint point) { return QColor(image.pixel(point)); };
    auto shows = [&](QPoint point, QColor color) {
        return colorAt(screen->grabWindow(0).toImage(), point) == color;
    };
    // The programs' pixels around the open notch that are not the backdrop's colour. The test
    // screen draws the pointer into its pixels, and may leave a copy of it behind when the
    // compositor paints: that is about 240 of them. A shadow left is thousands.
    constexpr int pointerPixels = 400;
    auto marked = [&](QColor color) {
        const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                if (!open.contains(x, y))
                    count += qAbs(qGray(image.pixel(x, y)) - qGray(color.rgb())) > 16 ? 1 : 0;
            }
        }
        return count;
    };
    const QPoint far(105, 690); // on the backdrop, beyond any shadow of the notch
    const QPoint besideShell(160, 470); // in the open notch's window, outside its shell
    const QColor colors[] = {QColor(0xe0, 0xe0, 0xe0), QColor(0xc8, 0xd8, 0xe8), QColor(0xe8, 0xd8, 0xc8)};
    backdrop.setColor(colors[0]);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(far, colors[0]); }, 5000)) << "the backdrop never showed";

    const std::function<void()> openers[] = {
        [&] { controller->toggle(); },
        [&] { moveBy(0, -397); }, // to (640, 3)
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "by key" : "by a rest");
        openers[i]();
        ASSERT_TRUE(EventLoop::runUntil([&] { return controller->model().isOpen() && panel->isExposed(); }));
        QQuickItem *silhouette = QuickViewHost::find(panel->contentItem(), QStringLiteral("silhouette"));
        ASSERT_TRUE(EventLoop::runUntil([&] { return silhouette && silhouette->width() > 979; }));
        // The program behind paints while the notch is open; the compositor shows it.
        const QColor color = colors[i + 1];
        backdrop.setColor(color);
        ASSERT_TRUE(EventLoop::runUntil([&] { return shows(far, color); }, 5000)) << "the backdrop never repainted";
        if (i == 0) {
            controller->setState(NotchState::Closed);
        } else {
            ASSERT_TRUE(moveBy(0, 697)); // to (640, 700)
        }
        ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible() && !controller->isShrinkPending(); }));
        // The compositor has drawn the notch's place without it.
        ASSERT_TRUE(EventLoop::runUntil([&] { return shows(besideShell, color); }, 5000)) << "the notch's place was never painted again";
        const int left = marked(color);
        if (left > pointerPixels && qEnvironmentVariableIsSet("PARLUNE_SCREENSHOT_DIR"))
            screen->grabWindow(0).save(qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR") + QStringLiteral("/notch-closed-xcompmgr-%1.png").arg(i));
        EXPECT_LE(left, pointerPixels) << "pixels around the closed notch are not the colour of the program behind it";
        if (i == 0) {
            ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")}));
        }
    }
}

TEST_F(NotchWindowDesktop, EscapeClosesTheInnermostSheetFirst)
{
    controller->toggle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && panels.activeWindow() == panel->winId(); }));
    // A sheet of the dashboard with a menu open inside it, neither holding the keys.
    QQmlComponent component(panel->engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
Item {
    id: sheets
    property alias sheet: sheet
    property alias menu: menu
    property alias dialog: dialog
    property int rejections: 0
    Popup { id: sheet; parent: Overlay.overlay; width: 300; height: 200; closePolicy: Popup.CloseOnEscape
        Menu { id: menu; MenuItem { text: "One" } } }
    Dialog { id: dialog; parent: Overlay.overlay; width: 200; height: 100; onRejected: sheets.rejections++ }
})", QUrl(QStringLiteral("qrc:/test/Sheets.qml")));
    auto *sheets = qobject_cast<QQuickItem *>(component.create());
    ASSERT_TRUE(sheets) << component.errorString().toStdString();
    sheets->setParentItem(panel->rootObject());
    sheets->setParent(panel->rootObject());
    QObject *sheet = sheets->property("sheet").value<QObject *>();
    QObject *menu = sheets->property("menu").value<QObject *>();
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(EventLoop::runUntil([&] { return sheet->property("opened").toBool(); }));
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(EventLoop::runUntil([&] { return menu->property("opened").toBool(); }));
    panel->contentItem()->forceActiveFocus();
    EventLoop::runFor(50);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !menu->property("visible").toBool(); }));
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_TRUE(controller->model().isOpen());

    panel->contentItem()->forceActiveFocus();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_TRUE(controller->model().isOpen());

    // A dialog (a warning, a file dialog) is answered as its own Escape answers it: rejected.
    QObject *dialog = sheets->property("dialog").value<QObject *>();
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(EventLoop::runUntil([&] { return dialog->property("opened").toBool(); }));
    panel->contentItem()->forceActiveFocus();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(sheets->property("rejections").toInt(), 1);
    EXPECT_TRUE(controller->model().isOpen());

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }));
    delete sheets;
}

// A held Space or Return presses the dashboard's focused button once, as a desktop's own buttons
// do: a toggle does not flicker and a clearing button does not fire at every repeat of the key.
TEST_F(NotchWindowDesktop, AHeldSpaceOrReturnPressesTheFocusedButtonOnce)
{
    controller->toggle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && panels.activeWindow() == panel->winId(); }));
    // Buttons as the dashboard's pages have them: a control's button pressed by Space, one that
    // also takes Return (a warning's Cancel), and the pages' own text button.
    QQmlComponent component(panel->engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Parlune.Ui
Column {
    property int buttonPresses: 0
    property int returnButtonPresses: 0
    property int textButtonPresses: 0
    Button { objectName: "button"; text: "Clear"; onClicked: parent.buttonPresses++ }
    Button { objectName: "returnButton"; text: "Cancel"; Keys.onReturnPressed: parent.returnButtonPresses++ }
    HairlineButton { objectName: "textButton"; label: "Copy"; onClicked: parent.textButtonPresses++ }
})", QUrl(QStringLiteral("qrc:/test/Buttons.qml")));
    std::unique_ptr<QQuickItem> buttons(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(buttons) << component.errorString().toStdString();
    buttons->setParentItem(panel->rootObject());

    struct Case {
        const char *button;
        const char *key;
        Qt::Key qtKey;
    };
    const Case cases[] = {
        {"button", "space", Qt::Key_Space},
        {"returnButton", "Return", Qt::Key_Return},
        {"textButton", "space", Qt::Key_Space},
        {"textButton", "Return", Qt::Key_Return},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " held " + c.key);
        const QByteArray counter = QByteArray(c.button) + "Presses";
        buttons->setProperty(counter, 0);
        QQuickItem *button = QuickViewHost::find(buttons.get(), QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // The text button gives the keys to its own key stop, as Tab does.
        if (button->metaObject()->indexOfMethod("takeKeys()") >= 0)
            QMetaObject::invokeMethod(button, "takeKeys");
        else
            button->forceActiveFocus(Qt::TabFocusReason);
        const auto holds = [&] {
            QQuickItem *holder = panel->activeFocusItem();
            return holder && (holder == button || button->isAncestorOf(holder));
        };
        ASSERT_TRUE(EventLoop::runUntil(holds, 5000)) << "the button never took the keys";
        ASSERT_TRUE(holdUntilRepeated(panel, c.qtKey, QString::fromLatin1(c.key)));
        EXPECT_EQ(buttons->property(counter).toInt(), 1);
        EXPECT_TRUE(controller->model().isOpen());
    }
}

TEST_F(NotchWindowDesktop, AClickIntoAPanelOpenedByHoverTakesTheKeys)
{
    ASSERT_TRUE(moveBy(0, -397));
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed(); }));
    EventLoop::runFor(100);
    ASSERT_EQ(panels.activeWindow(), targetWindow);
    ASSERT_TRUE(moveBy(-200, 200)); // (440, 203), inside the panel
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return panels.activeWindow() == panel->winId(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return panels.activeWindow() == targetWindow; }));
    EXPECT_TRUE(targetReceives(QStringLiteral("z"))) << target.text.toStdString();
}

// The notch closes itself as the browser comes forward, and the sign-in goes on; the user closing
// it, by its close button or by Escape, ends the wait, so a callback arriving later is ignored.
TEST_F(NotchWindowDesktop, TheUserClosingItEndsABrowserSignInStartedInIt)
{
    FakeProxy proxy;
    proxy.installContract();
    qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
    FakeUrlOpener opener;
    UrlOpener::install(&opener);
    AuthSession &auth = AuthSession::shared();
    ASSERT_FALSE(auth.isSignedIn());
    NotchWindowController *notch = controller.get();
    auth.beforeOpeningBrowser = [notch] { notch->setState(NotchState::Closed); }; // as the app does
    auto cleanUp = qScopeGuard([&] {
        auth.cancelBrowserSignIn();
        auth.beforeOpeningBrowser = nullptr;
        UrlOpener::install(nullptr);
        qunsetenv("BRENVOLL_WORKER_URL");
    });
    auto clickOn = [&](const char *name) {
        QQuickItem *item = QuickViewHost::find(panel->contentItem(), QString::fromLatin1(name));
        if (!item)
            return false;
        const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
            && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    // Opened by key, grown to its full size (until then the silhouette clips the close button
    // away) and holding the keys, also when opened again right after it hid itself.
    auto open = [&] {
        controller->toggle();
        QQuickItem *silhouette = QuickViewHost::find(panel->contentItem(), QStringLiteral("silhouette"));
        return EventLoop::runUntil([&] { return panel->isExposed() && silhouette && silhouette->width() > 979; })
            && EventLoop::runUntil([&] { return panels.activeWindow() == panel->winId(); });
    };
    const std::function<bool()> closers[] = {
        [&] { return clickOn("closeButton"); },
        [&] { return xdotool({QStringLiteral("key"), QStringLiteral("Escape")}); },
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "close button" : "Escape");
        ASSERT_TRUE(open());
        ASSERT_TRUE(clickOn("googleButton"));
        ASSERT_TRUE(EventLoop::runUntil([&] { return opener.opened.size() == i + 1; }));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }));
        EXPECT_TRUE(auth.isBrowserSignInPending());

        // Back in the notch, the form still shown: closing it is what ends the wait.
        ASSERT_TRUE(open());
        EXPECT_TRUE(auth.isBrowserSignInPending());
        ASSERT_TRUE(closers[i]());
        ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model().isOpen(); }));
        EXPECT_FALSE(auth.isBrowserSignInPending());
        ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }));
    }
}

// Without a compositor the notch's band and corner flares would show black: the open panel is
// opaque to its edges then, and shaped again once a compositor runs.
TEST_F(NotchWindowDesktop, OpaqueToItsEdgesWithoutACompositorAndShapedWithOne)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    controller->setState(NotchState::Open);
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed(); }));
    EventLoop::runFor(800);
    // A top corner beside the flare, and the band under the silhouette.
    const QList<QPoint> edges{QPoint(2, 30), QPoint(977, 30), QPoint(490, 476), QPoint(2, 476)};
    auto alphas = [&](int wanted) {
        const QImage shot = panel->grabWindow();
        for (const QPoint at : edges) {
            if (shot.pixelColor(at).alpha() != wanted)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(alphas(255));
    {
        CompositorRun compositor;
        ASSERT_TRUE(compositor.started) << "xcompmgr did not take the compositing selection";
        EXPECT_TRUE(EventLoop::runUntil([&] { return alphas(0); }, 3000));
    }
    EXPECT_TRUE(EventLoop::runUntil([&] { return alphas(255); }, 3000));
    controller->setState(NotchState::Closed);
}

} // namespace
