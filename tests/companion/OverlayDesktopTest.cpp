// The companion's overlays on a two-monitor desktop of their own (a CTest fixture), without and
// with a compositing manager: one overlay per screen, on top, click-through, following the
// pointer, flying to an element and back.
#include "companion/CompanionManager.h"
#include "companion/cursor/BlueCursorModel.h"
#include "companion/overlay/OverlayWindow.h"
#include "companion/overlay/OverlayWindowManager.h"
#include "screen/ScreenCapture.h"
#include "platform/PointerTracker.h"
#include "platform/Clock.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/X11WindowMover.h"
#include "platform/linux/X11WindowStackWatcher.h"
#include "platform/linux/XInputPointerSource.h"
#include "support/EventLoop.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMediaPlayer>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QQuickItem>
#include <QScreen>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace {

using Mode = BlueCursorModel::NavigationMode;

// The process-wide platform services of this display.
struct Desktop {
    XInputPointerSource pointer;
    X11WindowStackWatcher stack;
    X11WindowMover mover;
    PointerTracker tracker{&pointer};
    static Desktop &shared()
    {
        static Desktop *desktop = [] {
            auto *made = new Desktop;
            WindowMover::install(&made->mover);
            return made;
        }();
        return *desktop;
    }
};

bool run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

void movePointer(QPoint to)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

// What the screen shows at a global point (the root window, so whatever is on top).
QColor shownAt(QPoint global)
{
    QScreen *screen = QGuiApplication::screenAt(global);
    if (!screen)
        return {};
    const QImage image = screen->grabWindow(0).toImage();
    return image.pixelColor(global - screen->geometry().topLeft());
}

// The brightest pixel within `radius` of a global point.
// Another program's window, plain red and kept on top, at `geometry`: what the companion must
// still be drawn over.
void showRedCover(QWidget &cover, QRect geometry)
{
    cover.setWindowFlag(Qt::WindowStaysOnTopHint);
    cover.setAutoFillBackground(true);
    QPalette red = cover.palette();
    red.setColor(QPalette::Window, Qt::red);
    cover.setPalette(red);
    cover.setGeometry(geometry);
    cover.show();
}

int brightestNear(QPoint global, int radius = 3)
{
    QScreen *screen = QGuiApplication::screenAt(global);
    if (!screen)
        return -1;
    const QImage image = screen->grabWindow(0).toImage();
    int best = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = global - screen->geometry().topLeft() + QPoint(dx, dy);
            if (image.rect().contains(p)) {
                const QColor c = image.pixelColor(p);
                best = std::max(best, std::min({c.red(), c.green(), c.blue()}));
            }
        }
    }
    return best;
}

// The ConfigureNotify events the server itself sends Qt about one window (each one wakes Qt's
// reader thread and then its main thread). Installed after the mover's filter, so it sees them
// first, as the server sent them.
class ServerConfigureNotifies final : public QAbstractNativeEventFilter
{
public:
    explicit ServerConfigureNotifies(WId window)
        : m_window(quint32(window))
    {
        qGuiApp->installNativeEventFilter(this);
    }
    ~ServerConfigureNotifies() override { qGuiApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // SendEvent sets the top bit: such events come from a client, not from the server.
        if (event->response_type == XCB_CONFIGURE_NOTIFY
            && reinterpret_cast<xcb_configure_notify_event_t *>(event)->window == m_window)
            ++count;
        return false;
    }

    int count = 0;

private:
    quint32 m_window;
};

// Where the server has windows, asked on a connection of the test's own.
class Server
{
public:
    Server()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~Server() { xcb_disconnect(m_connection); }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    QRect rect(WId window) const
    {
        xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, quint32(window)), nullptr);
        if (!reply)
            return {};
        const QRect rect(reply->x, reply->y, reply->width, reply->height);
        std::free(reply);
        return rect;
    }

    // Whether the top-level window holding `upper` is stacked above the one holding `lower`.
    bool stackedAbove(WId upper, WId lower) const
    {
        const QList<quint32> stack = children(root());
        const qsizetype a = stack.indexOf(topLevel(quint32(upper)));
        const qsizetype b = stack.indexOf(topLevel(quint32(lower)));
        return a >= 0 && b >= 0 && a > b;
    }

private:
    quint32 root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    // Bottom to top.
    QList<quint32> children(quint32 window) const
    {
        QList<quint32> list;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (tree) {
            const xcb_window_t *ids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                list.append(ids[i]);
            std::free(tree);
        }
        return list;
    }

    // The root window's child that holds `window` (a window manager's frame, if any).
    quint32 topLevel(quint32 window) const
    {
        for (int depth = 0; depth < 8; ++depth) {
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                return 0;
            const quint32 parent = tree->parent;
            std::free(tree);
            if (parent == root() || parent == 0)
                return window;
            window = parent;
        }
        return 0;
    }

    xcb_connection_t *m_connection;
};

// Queued calls delivered to an object (each one a turn of the event loop of its own).
class QueuedCalls final : public QObject
{
public:
    explicit QueuedCalls(QObject *target)
        : m_target(target)
    {
        target->installEventFilter(this);
    }
    ~QueuedCalls() override { m_target->removeEventFilter(this); }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }

    int count = 0;

private:
    QObject *m_target;
};

// The warnings that QML writes while it lives (a binding that reads a missing object, say).
class QmlWarnings
{
public:
    QmlWarnings() { s_previous = qInstallMessageHandler(&QmlWarnings::handle); }
    ~QmlWarnings() { qInstallMessageHandler(s_previous); }
    QmlWarnings(const QmlWarnings &) = delete;
    QmlWarnings &operator=(const QmlWarnings &) = delete;

    static QStringList &seen()
    {
        static QStringList messages;
        return messages;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtDebugMsg && (message.contains(QLatin1String(".qml")) || message.contains(QLatin1String("TypeError"))))
            seen().append(message);
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// Whether `c` is `expected` give or take a few steps of each channel.
bool near(const QColor &c, const QColor &expected, int tolerance = 16)
{
    return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance
        && std::abs(c.blue() - expected.blue()) <= tolerance;
}

// One frame of a single colour, as a player hands it to its video output.
QVideoFrame solidFrame(QSize size, QColor color)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRX8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const quint32 pixel = 0xff000000u | quint32(color.red()) << 16 | quint32(color.green()) << 8 | quint32(color.blue());
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        std::fill(line, line + size.width(), pixel);
    }
    frame.unmap();
    return frame;
}

// xdotool moving the pointer by (dx, dy) `steps` times, 60 steps a second.
QStringList relativeMoves(int steps, int dx, int dy)
{
    QStringList moves;
    for (int i = 0; i < steps; ++i)
        moves << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QString::number(dx) << QString::number(dy)
              << QStringLiteral("sleep") << QStringLiteral("0.016");
    return moves;
}

class OverlayDesktop : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PARLUNE_TEST_DISPLAY_FILE"))
            GTEST_SKIP() << "needs the two-monitor desktop fixture (ctest)";
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the fixture splits its screen into two monitors";
        Desktop &desktop = Desktop::shared();
        setCompositor(GetParam());
        movePointer(QPoint(300, 300));
        companion = std::make_unique<CompanionManager>();
        manager = std::make_unique<OverlayWindowManager>(&desktop.tracker, &desktop.stack);
        manager->showOverlay(QGuiApplication::screens(), companion.get());
    }

    void TearDown() override
    {
        manager.reset();
        companion.reset();
    }

    // The compositor lives from the first test that wants one to the last; none outlives the run.
    static void TearDownTestSuite()
    {
        if (!qEnvironmentVariableIsEmpty("PARLUNE_TEST_DISPLAY_FILE"))
            setCompositor(false);
    }

    static void setCompositor(bool on)
    {
        static QProcess *compositor = nullptr;
        X11WindowStackWatcher &stack = Desktop::shared().stack;
        if (on && !compositor) {
            compositor = new QProcess;
            compositor->start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(compositor->waitForStarted()) << "xcompmgr is missing";
        } else if (!on && compositor) {
            compositor->terminate();
            compositor->waitForFinished();
            delete compositor;
            compositor = nullptr;
        }
        ASSERT_TRUE(EventLoop::runUntil([&] { return stack.hasCompositor() == on; }, 5000));
    }

    // The overlay of the screen whose left edge is at `left` (0, 1280, 1920…), or -1 as index.
    static int screenAt(int left)
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i) {
            if (screens.at(i)->geometry().left() == left)
                return i;
        }
        return -1;
    }
    OverlayWindow *overlayOn(int screen) const
    {
        static const int lefts[] = {0, 1280, 1920};
        const int index = screenAt(lefts[screen]);
        return manager->overlayWindows().value(index);
    }
    BlueCursorModel *modelOn(int screen) const { return overlayOn(screen)->model(); }

    // The companion window's centre once it has come to rest by the pointer.
    bool settlesAt(int screen, QPointF global)
    {
        return EventLoop::runUntil([&] {
            OverlayWindow *window = overlayOn(screen);
            return window->isVisible() && QLineF(window->geometry().toRectF().center(), global).length() < 4;
        }, 3000);
    }

    std::unique_ptr<CompanionManager> companion;
    std::unique_ptr<OverlayWindowManager> manager;
};

TEST_P(OverlayDesktop, OneClickThroughOverlayPerScreen)
{
    ASSERT_EQ(manager->overlayCount(), 2);
    for (int i = 0; i < 2; ++i) {
        OverlayWindow *window = overlayOn(i);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->targetScreen()->geometry().left(), i * 1280);
        EXPECT_EQ(window->errors(), QString());
        EXPECT_TRUE(window->flags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(window->flags().testFlag(Qt::X11BypassWindowManagerHint));
        EXPECT_EQ(modelOn(i)->screenFrame(), QRectF(i * 1280, 0, 1280, 800));
        EXPECT_EQ(modelOn(i)->softEdges(), GetParam());
    }
    // Only the screen that holds the companion maps its window.
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    EXPECT_FALSE(overlayOn(1)->isVisible());
}

TEST_P(OverlayDesktop, FollowsThePointerAcrossScreensAndDrawsThere)
{
    movePointer(QPoint(1700, 400));
    ASSERT_TRUE(settlesAt(1, QPointF(1735, 425)));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !overlayOn(0)->isVisible(); }, 1000));
    // A small window, not the screen.
    EXPECT_LT(overlayOn(1)->width(), 60);
    EXPECT_GE(brightestNear(QPoint(1735, 425)), 235) << "the white arrowhead is on screen";
    EXPECT_LT(brightestNear(QPoint(1700, 200)), 200) << "and nothing white away from it";
}

TEST_P(OverlayDesktop, TheCompanionIsLeftOutOfScreenshots)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    ASSERT_TRUE(EventLoop::runUntil([&] { return brightestNear(QPoint(335, 325)) >= 235; }, 3000))
        << "the white arrowhead is on screen";

    // Another program's window away from the arrow: a bare desktop would read as a blank screen.
    QWidget program;
    program.setWindowTitle(QStringLiteral("A document"));
    program.setStyleSheet(QStringLiteral("background: #405060"));
    program.setGeometry(800, 450, 300, 200);
    program.show();
    ASSERT_TRUE(EventLoop::runUntil([&] { return program.windowHandle() && program.windowHandle()->isExposed(); }));
    EventLoop::runFor(200);

    // The first screen is 1280 wide: the frame is at the screen's own scale.
    X11ScreenGrabber grabber;
    ScreenCapture capture(&grabber, Clock::system());
    const CapturedFrame frame = EventLoop::await(capture.captureCurrent(1280, 0.65));
    const QImage image = QImage::fromData(frame.jpegData, "JPEG");
    ASSERT_EQ(image.size(), QSize(1280, 800));
    int brightest = 0;
    for (int y = 325 - 15; y <= 325 + 15; ++y) {
        for (int x = 335 - 15; x <= 335 + 15; ++x) {
            const QColor c = image.pixelColor(x, y);
            brightest = std::max(brightest, std::min({c.red(), c.green(), c.blue()}));
        }
    }
    EXPECT_LT(brightest, 200) << "the companion is in the screenshot";
    EXPECT_TRUE(EventLoop::runUntil([&] { return brightestNear(QPoint(335, 325)) >= 235; }, 3000)) << "and back on screen after it";
}

// Following the pointer moves the window and draws nothing new: the picture is the same.
TEST_P(OverlayDesktop, FollowingMovesTheWindowWithoutRendering)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    OverlayWindow *window = overlayOn(0);
    EventLoop::runFor(200);
    int frames = 0;
    QObject::connect(window, &QQuickWindow::afterRendering, window, [&] { ++frames; }, Qt::DirectConnection);
    ASSERT_TRUE(run(QStringLiteral("xdotool"), relativeMoves(60, 3, 2)));
    ASSERT_TRUE(settlesAt(0, QPointF(300 + 180 + 35, 300 + 120 + 25)));
    EXPECT_EQ(frames, 0) << "frames rendered while only following";
    EXPECT_GE(brightestNear(QPoint(515, 445)), 235) << "the arrowhead moved along with its window";
}

// Following moves the window on the server frame by frame, and Qt hears nothing of it: no
// ConfigureNotify wakes the process for each move, and the tick moves the window itself, without
// a queued call. Once it rests Qt knows where the window is.
TEST_P(OverlayDesktop, FollowingIsNoNewsToTheToolkitUntilItRests)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    OverlayWindow *window = overlayOn(0);
    EventLoop::runFor(200);
    ServerConfigureNotifies notifies(window->winId());
    QueuedCalls queued(window);
    Server server;
    std::set<std::pair<int, int>> positions;
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), relativeMoves(60, 3, 2));
    ASSERT_TRUE(xdotool.waitForStarted());
    const QPointF target(300 + 180 + 35, 300 + 120 + 25);
    const bool rests = EventLoop::runUntil([&] {
        const QRect placed = server.rect(window->winId());
        positions.emplace(placed.x(), placed.y());
        return xdotool.state() == QProcess::NotRunning && QLineF(placed.toRectF().center(), target).length() < 4;
    }, 10000);
    ASSERT_TRUE(rests) << "the window on the server reached the pointer";
    EXPECT_GE(positions.size(), 10u) << "the window moved along with the pointer";
    EXPECT_EQ(notifies.count, 0) << "ConfigureNotify events the server sent Qt about the moving window";
    EXPECT_EQ(queued.count, 0) << "queued calls to move the window";
    EXPECT_TRUE(settlesAt(0, target)) << "Qt knows where the window rests";
    EXPECT_TRUE(EventLoop::runUntil([&] { return brightestNear(target.toPoint()) >= 235; }, 3000)) << "the arrowhead is drawn there";
}

TEST_P(OverlayDesktop, ClicksOnTheCompanionReachTheButtonBelow)
{
    QPushButton button(QStringLiteral("Target"));
    button.setGeometry(500, 300, 240, 120);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    button.show();
    ASSERT_TRUE(EventLoop::runUntil([&] { return button.isVisible() && button.window()->windowHandle()->isExposed(); }));
    EventLoop::runFor(300);
    const QPoint centre = button.mapToGlobal(button.rect().center());

    companion->setDetectedElementDisplayFrame(QRectF(0, 0, 1280, 800));
    companion->setDetectedElementScreenLocation(QPointF(centre) - QPointF(8, 12));
    ASSERT_TRUE(EventLoop::runUntil([&] { return modelOn(0)->navigationMode() == Mode::PointingAtTarget; }, 3000));
    EventLoop::runFor(100);
    ASSERT_TRUE(overlayOn(0)->geometry().contains(centre)) << "the companion points where the click goes";
    ASSERT_GE(brightestNear(centre, 2), 235);

    movePointer(centre);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(EventLoop::runUntil([&] { return clicks == 1; }, 3000));
    EXPECT_FALSE(overlayOn(0)->isActive());
    EXPECT_NE(QGuiApplication::focusWindow(), overlayOn(0));
}

TEST_P(OverlayDesktop, FliesToTheElementPointsAndComesBack)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    // About 640 pt from the companion: a flight of 0.8 s.
    companion->setDetectedElementDisplayFrame(QRectF(0, 0, 1280, 800));
    companion->setDetectedElementScreenLocation(QPointF(335 + 640 - 8, 325 - 12));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(EventLoop::runUntil([&] { return modelOn(0)->navigationMode() == Mode::PointingAtTarget; }, 3000));
    // A flight, not a jump; a busy machine may take longer than the 0.8 s it is meant to.
    EXPECT_GE(clock.elapsed(), 700);
    EXPECT_EQ(modelOn(0)->cursorPosition(), QPointF(975, 325));
    // Drawn there once the compositor has shown the arrival's frame.
    EXPECT_TRUE(EventLoop::runUntil([&] { return brightestNear(QPoint(975, 325)) >= 235; }, 5000))
        << "nothing white where the companion arrived: " << brightestNear(QPoint(975, 325));

    ASSERT_TRUE(EventLoop::runUntil([&] { return BlueCursorModel::navigationPointerPhrases.contains(modelOn(0)->navigationBubbleText()); }, 2000));
    auto *text = overlayOn(0)->view()->findChild<QQuickItem *>(QStringLiteral("navigationBubbleText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(BlueCursorModel::navigationPointerPhrases.contains(text->property("text").toString()));
    EXPECT_GE(overlayOn(0)->width(), 50) << "the window grew to hold the bubble";
    // For a look at the pointing companion: PARLUNE_SCREENSHOT_DIR=<folder>.
    if (const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EventLoop::runFor(600);
        QGuiApplication::screens().at(screenAt(0))->grabWindow(0, 880, 260, 260, 140).save(
            dir + QStringLiteral("/companion-pointing-%1.png").arg(GetParam() ? "xcompmgr" : "none"));
    }

    // The longest phrase makes the trip 5.9 s; half a second more for a loaded test machine.
    EXPECT_TRUE(EventLoop::runUntil([&] { return modelOn(0)->navigationMode() == Mode::FollowingCursor; }, 6500 - int(clock.elapsed())));
    EXPECT_FALSE(companion->detectedElementScreenLocation());
    EXPECT_TRUE(settlesAt(0, QPointF(335, 325)));
}

TEST_P(OverlayDesktop, AMoveOnTheWayBackCancelsTheFlight)
{
    companion->setDetectedElementDisplayFrame(QRectF(0, 0, 1280, 800));
    companion->setDetectedElementScreenLocation(QPointF(1000, 600));
    ASSERT_TRUE(EventLoop::runUntil([&] { return modelOn(0)->isReturningToCursor(); }, 8000));
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("200"), QStringLiteral("0")});
    EXPECT_TRUE(EventLoop::runUntil([&] { return modelOn(0)->navigationMode() == Mode::FollowingCursor; }, 400));
    EXPECT_FALSE(companion->detectedElementScreenLocation());
    EXPECT_TRUE(settlesAt(0, QPointF(535, 325)));
}

TEST_P(OverlayDesktop, ANewlyMappedWindowStaysBelow)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    QWidget cover;
    showRedCover(cover, QRect(200, 200, 300, 250));
    ASSERT_TRUE(EventLoop::runUntil([&] { return cover.windowHandle() && cover.windowHandle()->isExposed(); }));
    EventLoop::runFor(300);
    EXPECT_EQ(shownAt(QPoint(220, 420)).red(), 255) << "the red window is mapped";
    EXPECT_GE(brightestNear(QPoint(335, 325)), 235) << "the companion is drawn over it";
}

// While the companion follows, the stack is read once a frame: a window mapped meanwhile still
// goes below it, before the companion comes to rest.
TEST_P(OverlayDesktop, AWindowMappedWhileFollowingStaysBelow)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    const PointerTracker &tracker = Desktop::shared().tracker;
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), relativeMoves(120, 2, 1));
    ASSERT_TRUE(xdotool.waitForStarted());
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker.isTicking(); }, 3000));
    QWidget cover;
    showRedCover(cover, QRect(200, 200, 400, 350));
    Server server;
    OverlayWindow *window = overlayOn(0);
    EXPECT_TRUE(EventLoop::runUntil([&] { return cover.windowHandle() && server.stackedAbove(window->winId(), cover.winId()); }, 3000))
        << "the companion was raised over the new window";
    EXPECT_TRUE(tracker.isTicking()) << "while it follows";
    ASSERT_TRUE(EventLoop::runUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
    const QPointF target(300 + 240 + 35, 300 + 120 + 25);
    ASSERT_TRUE(settlesAt(0, target));
    EXPECT_EQ(shownAt(QPoint(220, 520)).red(), 255) << "the red window is mapped";
    EXPECT_TRUE(EventLoop::runUntil([&] { return brightestNear(target.toPoint()) >= 235; }, 3000)) << "the companion is drawn over it";
}

TEST_P(OverlayDesktop, AnAddedMonitorGetsACompanion)
{
    auto monitors = [](const QStringList &arguments) { return run(QStringLiteral("xrandr"), arguments); };
    ASSERT_TRUE(monitors({QStringLiteral("--delmonitor"), QStringLiteral("ParluneRight")}));
    ASSERT_TRUE(monitors({QStringLiteral("--setmonitor"), QStringLiteral("ParluneRightA"), QStringLiteral("640/169x800/211+1280+0"), QStringLiteral("none")}));
    ASSERT_TRUE(monitors({QStringLiteral("--setmonitor"), QStringLiteral("ParluneRightB"), QStringLiteral("640/169x800/211+1920+0"), QStringLiteral("none")}));
    const bool three = EventLoop::runUntil([&] { return manager->overlayCount() == 3; }, 5000);
    movePointer(QPoint(2200, 500));
    const bool follows = three && settlesAt(2, QPointF(2235, 525));

    monitors({QStringLiteral("--delmonitor"), QStringLiteral("ParluneRightA")});
    monitors({QStringLiteral("--delmonitor"), QStringLiteral("ParluneRightB")});
    monitors({QStringLiteral("--setmonitor"), QStringLiteral("ParluneRight"), QStringLiteral("1280/338x800/211+1280+0"), QStringLiteral("none")});
    EventLoop::runUntil([&] { return QGuiApplication::screens().size() == 2 && manager->overlayCount() == 2; }, 5000);

    EXPECT_TRUE(three);
    EXPECT_TRUE(follows);
    for (OverlayWindow *window : manager->overlayWindows())
        EXPECT_FALSE(window->model()->isFirstAppearance());
}

// The welcome line and the onboarding's prompt hang as blue bubbles from the companion: their left
// edge 10 pt right of it, their middle 18 pt below it, as wide as their text measures.
TEST_P(OverlayDesktop, OnboardingBubblesHangBesideTheCompanion)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    struct Case {
        const char *objectName;
        std::function<void(bool)> show;
    };
    const Case cases[] = {
        {"welcomeBubble",
         [&](bool on) {
             for (OverlayWindow *window : manager->overlayWindows())
                 window->model()->setWelcomeText(on ? BlueCursorModel::fullWelcomeMessage : QString());
         }},
        {"onboardingPromptBubble",
         [&](bool on) {
             companion->setOnboardingPromptText(on ? QStringLiteral("press control and option, then talk") : QString());
             companion->setShowOnboardingPrompt(on);
             companion->setOnboardingPromptOpacity(on ? 1 : 0);
         }},
    };
    const QColor blue(0x33, 0x80, 0xff);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.objectName);
        c.show(true);
        auto *bubble = overlayOn(0)->view()->findChild<QQuickItem *>(QString::fromLatin1(c.objectName));
        ASSERT_NE(bubble, nullptr);
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return bubble->isVisible() && bubble->opacity() == 1 && overlayOn(0)->width() >= bubble->width();
        }, 3000));
        EXPECT_EQ(modelOn(0)->bubbleSize(), QSizeF(bubble->width(), bubble->height()));
        EXPECT_GT(bubble->width(), 60) << "as wide as its text";
        const QPointF topLeft = bubble->mapToGlobal(QPointF(0, 0));
        EXPECT_NEAR(topLeft.x(), 335 + 10, 1);
        EXPECT_NEAR(topLeft.y() + bubble->height() / 2, 325 + 18, 1);
        // In the padding at both ends: the companion blue.
        const int right = int(topLeft.x() + bubble->width());
        EXPECT_TRUE(EventLoop::runUntil([&] { return near(shownAt(QPoint(345 + 3, 343)), blue); }, 2000))
            << qPrintable(shownAt(QPoint(348, 343)).name());
        EXPECT_TRUE(near(shownAt(QPoint(right - 3, 343)), blue)) << qPrintable(shownAt(QPoint(right - 3, 343)).name());

        // Not on the screen the pointer left.
        movePointer(QPoint(1700, 400));
        EXPECT_TRUE(EventLoop::runUntil([&] { return !bubble->isVisible(); }, 2000));
        movePointer(QPoint(300, 300));
        ASSERT_TRUE(EventLoop::runUntil([&] { return QLineF(modelOn(0)->cursorPosition(), QPointF(335, 325)).length() < 1; }, 3000));
        EXPECT_TRUE(EventLoop::runUntil([&] { return near(shownAt(QPoint(348, 343)), blue); }, 2000)) << "back with the pointer";

        c.show(false);
        EXPECT_TRUE(EventLoop::runUntil([&] { return !near(shownAt(QPoint(348, 343)), blue, 60); }, 2000))
            << "the bubble is gone";
    }
}

// A failed voice turn says so where the user is looking: a blue bubble with its message beside the
// companion, as wide as the message, that fades away after a few seconds.
TEST_P(OverlayDesktop, AFailedTurnsMessageHangsBesideTheCompanionThenFades)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    const QString message = QStringLiteral("Couldn't hear you: the microphone is busy");
    companion->setVoiceTurnError(message);
    QElapsedTimer shown;
    shown.start();
    auto *bubble = overlayOn(0)->view()->findChild<QQuickItem *>(QStringLiteral("voiceTurnErrorBubble"));
    auto *label = overlayOn(0)->view()->findChild<QQuickItem *>(QStringLiteral("voiceTurnErrorText"));
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return bubble->isVisible() && bubble->opacity() == 1 && overlayOn(0)->width() >= bubble->width();
    }, 3000));
    EXPECT_EQ(label->property("text").toString(), message);
    EXPECT_EQ(modelOn(0)->voiceTurnErrorSize(), QSizeF(bubble->width(), bubble->height()));
    EXPECT_GT(bubble->width(), 150) << "as wide as its message";
    const QPointF topLeft = bubble->mapToGlobal(QPointF(0, 0));
    EXPECT_NEAR(topLeft.x(), 335 + 10, 1);
    EXPECT_NEAR(topLeft.y() + bubble->height() / 2, 325 + 18, 1);

    const QColor blue(0x33, 0x80, 0xff);
    const int right = int(topLeft.x() + bubble->width());
    EXPECT_TRUE(EventLoop::runUntil([&] { return near(shownAt(QPoint(348, 343)), blue); }, 2000))
        << qPrintable(shownAt(QPoint(348, 343)).name());
    EXPECT_TRUE(near(shownAt(QPoint(right - 3, 343)), blue)) << qPrintable(shownAt(QPoint(right - 3, 343)).name());
    EXPECT_GE(brightestNear(QPoint(345 + 40, 343), 5), 200) << "the white message on the blue";
    EXPECT_FALSE(near(shownAt(QPoint(300, 300)), blue, 60)) << "nothing over the pointer's hot spot";

    ASSERT_TRUE(EventLoop::runUntil([&] { return !bubble->isVisible(); }, 8000)) << "the bubble fades";
    EXPECT_GE(shown.elapsed(), 3500) << "after its time, not before";
    EXPECT_TRUE(EventLoop::runUntil([&] { return !near(shownAt(QPoint(348, 343)), blue, 60); }, 2000))
        << qPrintable(shownAt(QPoint(348, 343)).name());
    EXPECT_TRUE(EventLoop::runUntil([&] { return overlayOn(0)->width() < 60; }, 2000))
        << "the window shrinks back to the arrowhead";
}

// A long message wraps into a few lines beside the companion instead of running off the screen.
TEST_P(OverlayDesktop, ALongFailedTurnsMessageWraps)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    companion->setVoiceTurnError(QStringLiteral("Couldn't get an answer: ") + QString(QStringLiteral("the proxy closed the connection ")).repeated(8));
    auto *bubble = overlayOn(0)->view()->findChild<QQuickItem *>(QStringLiteral("voiceTurnErrorBubble"));
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] { return bubble->isVisible() && bubble->opacity() == 1; }, 3000));
    EXPECT_LE(bubble->width(), 280 + 16);
    EXPECT_GT(bubble->height(), 4 * 11) << "several lines";
    EXPECT_EQ(modelOn(0)->voiceTurnErrorSize(), QSizeF(bubble->width(), bubble->height()));
    ASSERT_TRUE(EventLoop::runUntil([&] { return overlayOn(0)->height() >= bubble->height(); }, 2000))
        << "the window grows to hold every line";
}

// Without a player the onboarding video frame is empty and transparent: at full opacity the
// screen below it shows through, nothing black or grey is drawn, and the window stays small.
TEST_P(OverlayDesktop, AVideoFrameWithoutAPlayerShowsWhatIsBelow)
{
    QWidget cover;
    showRedCover(cover, QRect(250, 250, 600, 400));
    ASSERT_TRUE(EventLoop::runUntil([&] { return cover.windowHandle() && cover.windowHandle()->isExposed(); }));
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    companion->setShowOnboardingVideo(true);
    companion->setOnboardingVideoOpacity(1);
    ASSERT_TRUE(EventLoop::runUntil([&] { return modelOn(0)->onboardingVideoOpacity() == 1; }, 4000));
    EventLoop::runFor(300);
    for (QPoint p : {QPoint(510, 436), QPoint(347, 345), QPoint(670, 520)})
        EXPECT_TRUE(near(shownAt(p), Qt::red)) << p.x() << "," << p.y() << " " << qPrintable(shownAt(p).name());
    EXPECT_LT(overlayOn(0)->width(), 60);
}

// With a player the frame shows its picture, 330 × 186 with rounded corners, beside and below
// the companion, and fades in; torn down, the picture goes.
TEST_P(OverlayDesktop, TheVideoFrameShowsThePlayersPicture)
{
    QWidget cover;
    showRedCover(cover, QRect(250, 250, 600, 400));
    ASSERT_TRUE(EventLoop::runUntil([&] { return cover.windowHandle() && cover.windowHandle()->isExposed(); }));
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    QMediaPlayer player;
    companion->setOnboardingVideoPlayer(&player);
    companion->setShowOnboardingVideo(true);
    companion->setOnboardingVideoOpacity(1);
    ASSERT_TRUE(EventLoop::runUntil([&] { return player.videoSink() != nullptr; }, 3000)) << "the frame takes the player's output";
    player.videoSink()->setVideoFrame(solidFrame(QSize(320, 180), Qt::green));
    ASSERT_TRUE(EventLoop::runUntil([&] { return modelOn(0)->onboardingVideoOpacity() == 1; }, 4000));
    auto *frame = overlayOn(0)->view()->findChild<QQuickItem *>(QStringLiteral("onboardingVideoFrame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(QSizeF(frame->width(), frame->height()), QSizeF(330, 186));
    const QPointF topLeft = frame->mapToGlobal(QPointF(0, 0));
    EXPECT_NEAR(topLeft.x(), 335 + 10, 1);
    EXPECT_NEAR(topLeft.y(), 325 + 18, 1);

    const QColor green(0, 255, 0);
    EXPECT_TRUE(EventLoop::runUntil([&] { return near(shownAt(QPoint(510, 436)), green); }, 2000))
        << qPrintable(shownAt(QPoint(510, 436)).name());
    for (QPoint p : {QPoint(345 + 2, 436), QPoint(345 + 328, 436), QPoint(510, 343 + 2), QPoint(510, 343 + 184)})
        EXPECT_TRUE(near(shownAt(p), green)) << p.x() << "," << p.y() << " " << qPrintable(shownAt(p).name());
    // The corners are rounded: the red window below shows there.
    for (QPoint p : {QPoint(345, 343), QPoint(345 + 329, 343)})
        EXPECT_GT(shownAt(p).red(), 150) << p.x() << "," << p.y() << " " << qPrintable(shownAt(p).name());
    EXPECT_TRUE(near(shownAt(QPoint(700, 600)), Qt::red)) << "nothing drawn beyond the frame";

    companion->tearDownOnboardingVideo();
    EXPECT_TRUE(EventLoop::runUntil([&] { return near(shownAt(QPoint(510, 436)), Qt::red); }, 2000));
    EXPECT_EQ(player.videoSink(), nullptr) << "the output goes back to the player";
}

// The waveform's bars are drawn as tall as the model makes them, and follow the input level.
TEST_P(OverlayDesktop, TheWaveformDrawsTheModelsBars)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    companion->setVoiceState(CompanionVoiceState::Listening);
    // 9 pt below the centre: inside the middle bar when it is 22 pt tall, beyond it at silence.
    const QPoint belowMiddle(335, 334);
    companion->setCurrentAudioPowerLevel(1);
    EXPECT_TRUE(EventLoop::runUntil([&] { return brightestNear(belowMiddle, 1) >= 235; }, 3000)) << "a loud middle bar reaches it";
    companion->setCurrentAudioPowerLevel(0);
    EXPECT_TRUE(EventLoop::runUntil([&] { return brightestNear(belowMiddle, 1) < 150; }, 3000)) << "a quiet one stays short of it";
    EXPECT_GE(brightestNear(QPoint(335, 325), 1), 120) << "and is drawn, at its lower opacity";
}

// Every layer up, then the overlays go: their views read nothing that has gone before them.
TEST_P(OverlayDesktop, OverlaysGoWithoutAWordFromTheirViews)
{
    ASSERT_TRUE(settlesAt(0, QPointF(335, 325)));
    QmlWarnings warnings;
    QmlWarnings::seen().clear();
    QMediaPlayer player;
    companion->setOnboardingVideoPlayer(&player);
    companion->setOnboardingVideoOpacity(1);
    companion->setOnboardingPromptText(QStringLiteral("say hi"));
    companion->setShowOnboardingPrompt(true);
    companion->setOnboardingPromptOpacity(1);
    modelOn(0)->setWelcomeText(BlueCursorModel::fullWelcomeMessage);
    companion->setVoiceState(CompanionVoiceState::Listening);
    EventLoop::runFor(500);
    manager->hideOverlay();
    EventLoop::runFor(200);
    manager.reset();
    companion.reset();
    EventLoop::runFor(200);
    EXPECT_EQ(QmlWarnings::seen(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Compositor, OverlayDesktop, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "xcompmgr" : "none"; });

} // namespace
