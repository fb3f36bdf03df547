// The pointer of the whole display, on a desktop of this test's own (a CTest fixture), where the
// pointer goes over the bare desktop, where the root hears its motion, and over a window that takes
// the motion itself, where the root hears none: the position is where xdotool put the pointer in
// both, and a warp that nobody reports is still seen: after motion the root heard, and by a
// follower at rest, whose checks ask without waiting for the answer.
#include "platform/PointerTracker.h"
#include "platform/linux/XInputPointerSource.h"
#include "support/EventLoop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool moveTo(QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

// Moves the pointer by a device's motion (raw motion, and motion where the pointer is).
bool moveBy(QPoint by)
{
    return xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QString::number(by.x()), QString::number(by.y())});
}

class XInputPointerSourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PARLUNE_TEST_DISPLAY_FILE"))
            GTEST_SKIP() << "needs its desktop fixture (ctest)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "missing xdotool";
        ASSERT_TRUE(source.isConnected());
        // A window of another kind of program: it takes pointer motion for itself.
        listener.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        listener.setGeometry(windowArea);
        listener.show();
        ASSERT_TRUE(EventLoop::runUntil([&] { return listener.isExposed(); }));
    }

    // Moves by `by` from `from` and waits until the source reports the motion.
    bool reportedMove(QPoint from, QPoint by)
    {
        if (!moveTo(from))
            return false;
        EventLoop::runFor(100);
        QSignalSpy moved(&source, &PointerSource::moved);
        return moveBy(by) && EventLoop::runUntil([&] { return !moved.isEmpty(); });
    }

    const QRect windowArea{QPoint(700, 100), QSize(400, 400)};
    XInputPointerSource source;
    QRasterWindow listener;
};

} // namespace

TEST_F(XInputPointerSourceTest, ThePositionIsWhereTheMotionEndedOverTheDesktopAndOverAWindow)
{
    const struct
    {
        const char *where;
        QPoint from;
    } cases[] = {
        {"the bare desktop", QPoint(200, 300)},
        {"a window that takes the motion", windowArea.center()},
    };
    for (const auto &c : cases) {
        for (const QPoint by : {QPoint(7, 3), QPoint(-12, 25)}) {
            ASSERT_TRUE(reportedMove(c.from, by)) << c.where;
            EXPECT_EQ(source.position(), c.from + by) << c.where;
            // Asked again without motion in between, it is still the same place.
            EXPECT_EQ(source.position(), c.from + by) << c.where;
        }
    }
}

TEST_F(XInputPointerSourceTest, AWarpNobodyReportsAfterMotionOverTheDesktopIsSeen)
{
    // The root heard the motion and the place is not asked for yet ...
    ASSERT_TRUE(reportedMove(QPoint(200, 300), QPoint(5, 5)));
    // ... when the pointer is put onto the window, which takes what the server says about it.
    QSignalSpy moved(&source, &PointerSource::moved);
    const QPoint warped = windowArea.center() + QPoint(31, -17);
    ASSERT_TRUE(moveTo(warped));
    EventLoop::runFor(200);
    source.collectReports();
    EXPECT_EQ(source.position(), warped);
}

TEST_F(XInputPointerSourceTest, AnAnswerWithoutWaitingTellsWherePointerWasAtTheLastAskUnlessItMovedSince)
{
    ASSERT_TRUE(moveTo(windowArea.center()));
    EventLoop::runFor(100);
    EXPECT_EQ(source.positionWithoutWaiting(), std::nullopt) << "nothing was asked before";
    const QPoint warped = windowArea.center() + QPoint(40, 30);
    ASSERT_TRUE(moveTo(warped));
    EventLoop::runFor(100);
    EXPECT_EQ(source.positionWithoutWaiting(), std::optional<QPoint>(windowArea.center())) << "asked before the warp";
    EventLoop::runFor(100);
    EXPECT_EQ(source.positionWithoutWaiting(), std::optional<QPoint>(warped)) << "asked after the warp";

    // Moved by a device after the question: its answer may tell of a place already left.
    ASSERT_TRUE(reportedMove(warped, QPoint(6, 6)));
    EXPECT_EQ(source.positionWithoutWaiting(), std::nullopt);
    EventLoop::runFor(100);
    EXPECT_EQ(source.positionWithoutWaiting(), std::optional<QPoint>(warped + QPoint(6, 6)));
}

TEST_F(XInputPointerSourceTest, AFollowerAtRestSeesAWarpNobodyReportsWithinTwoChecks)
{
    ASSERT_TRUE(moveTo(windowArea.center()));
    EventLoop::runFor(100);
    PointerTracker tracker(&source);
    QList<QPoint> ticks;
    QObject::connect(&tracker, &PointerTracker::ticked, &tracker, [&](QPoint at) { ticks << at; });
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker.isCheckingForWarps(); }));
    // Over the window the root hears nothing of it, and no device moved the pointer.
    const QPoint warped = windowArea.center() + QPoint(-50, 60);
    ASSERT_TRUE(moveTo(warped));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !ticks.isEmpty(); }, 2 * PointerTracker::warpCheckIntervalMs + 1500));
    EXPECT_EQ(ticks.last(), warped);
}
