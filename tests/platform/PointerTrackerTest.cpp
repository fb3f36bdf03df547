// The pointer service: at rest it reads the pointer only for a follower, at most once in three
// seconds, and still notices a warp that no device reported; while it ticks it reads only after
// motion, and holds the source's reports and collects them once a tick.
#include "platform/PointerSource.h"
#include "platform/PointerTracker.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <utility>

namespace {
class CountingPointer final : public PointerSource
{
public:
    QPoint at{100, 100};
    mutable int reads = 0;
    QPoint position() const override
    {
        ++reads;
        return at;
    }
};

// Motion reports wait while held and are handed over when collected or released.
class HoldingPointer final : public PointerSource
{
public:
    QPoint at{100, 100};
    mutable int reads = 0;
    bool held = false;
    bool waiting = false;
    QPoint position() const override
    {
        ++reads;
        return at;
    }
    void holdReports(bool hold) override
    {
        held = hold;
        if (!hold)
            collectReports();
    }
    void collectReports() override
    {
        if (std::exchange(waiting, false))
            Q_EMIT moved();
    }
    // A device moved the pointer.
    void moveTo(QPoint point)
    {
        at = point;
        if (held)
            waiting = true;
        else
            Q_EMIT moved();
    }
};
} // namespace

TEST(PointerTracker, AtRestItReadsThePointerOnlyForAFollowerAndAtMostOnceInThreeSeconds)
{
    CountingPointer pointer;
    PointerTracker tracker(&pointer);
    pointer.reads = 0;
    EventLoop::runFor(3600);
    EXPECT_EQ(pointer.reads, 0) << "read with nobody following";
    EXPECT_FALSE(tracker.isCheckingForWarps());

    QList<QPoint> ticks;
    QObject follower;
    QObject::connect(&tracker, &PointerTracker::ticked, &follower, [&](QPoint at) { ticks << at; });
    ASSERT_TRUE(EventLoop::runUntil([&] { return pointer.reads >= 1; }, 6000));
    EventLoop::runFor(2000);
    EXPECT_EQ(pointer.reads, 1);
    EXPECT_TRUE(ticks.isEmpty());

    // Warped by a program: no motion event, yet the follower hears of it.
    pointer.at = QPoint(900, 40);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !ticks.isEmpty(); }, 4500));
    EXPECT_EQ(ticks.last(), QPoint(900, 40));

    QObject::disconnect(&tracker, &PointerTracker::ticked, &follower, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !tracker.isTicking(); }, 2000));
    EventLoop::runFor(50);
    pointer.reads = 0;
    EventLoop::runFor(2600);
    EXPECT_EQ(pointer.reads, 0);
}

TEST(PointerTracker, TicksWithoutMotionReadNothing)
{
    CountingPointer pointer;
    PointerTracker tracker(&pointer);
    QList<QPoint> ticks;
    QObject::connect(&tracker, &PointerTracker::ticked, &tracker, [&](QPoint at) { ticks << at; });
    pointer.reads = 0;
    // A follower still settling keeps it ticking; the pointer has not moved.
    tracker.wake();
    ASSERT_TRUE(EventLoop::runUntil([&] { return ticks.size() >= 10; }));
    EXPECT_EQ(pointer.reads, 0);
    EXPECT_EQ(ticks.last(), QPoint(100, 100));

    pointer.at = QPoint(300, 200);
    Q_EMIT pointer.moved();
    ASSERT_TRUE(EventLoop::runUntil([&] { return ticks.last() == QPoint(300, 200); }));
    EXPECT_EQ(pointer.reads, 1) << "one motion report, one read";
}

TEST(PointerTracker, WhileTickingReportsWaitForTheNextTickAndABurstIsReadOnce)
{
    HoldingPointer pointer;
    PointerTracker tracker(&pointer);
    QList<QPoint> ticks;
    QObject::connect(&tracker, &PointerTracker::ticked, &tracker, [&](QPoint at) { ticks << at; });
    // Others that hold their news while it ticks hear when it starts and stops.
    QList<bool> ticking;
    QObject::connect(&tracker, &PointerTracker::tickingChanged, &tracker, [&](bool on) { ticking << on; });
    pointer.reads = 0;

    pointer.moveTo(QPoint(200, 150));
    ASSERT_TRUE(tracker.isTicking());
    EXPECT_TRUE(pointer.held) << "reports wait for the tick while it ticks";
    EXPECT_EQ(ticks.last(), QPoint(200, 150));
    // A burst of motion between two ticks: one read, by the next tick, of the last position.
    pointer.reads = 0;
    for (int x = 201; x <= 260; ++x)
        pointer.moveTo(QPoint(x, 150));
    ASSERT_TRUE(EventLoop::runUntil([&] { return ticks.last() == QPoint(260, 150); }));
    EXPECT_EQ(pointer.reads, 1);

    ASSERT_TRUE(EventLoop::runUntil([&] { return !tracker.isTicking(); }));
    EXPECT_FALSE(pointer.held) << "released once it stops";
    EXPECT_EQ(ticking, QList<bool>({true, false}));
    pointer.moveTo(QPoint(900, 40));
    EXPECT_TRUE(tracker.isTicking()) << "motion at rest wakes it at once";
    EXPECT_EQ(ticks.last(), QPoint(900, 40));
    EXPECT_EQ(ticking, QList<bool>({true, false, true}));
}
