// The pointer service at rest: it reads the pointer only for a follower, at most once a second,
// and still notices a warp that no device reported.
#include "platform/PointerSource.h"
#include "platform/PointerTracker.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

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
} // namespace

TEST(PointerTracker, AtRestItReadsThePointerOnlyForAFollowerAndAtMostOnceASecond)
{
    CountingPointer pointer;
    PointerTracker tracker(&pointer);
    pointer.reads = 0;
    EventLoop::runFor(2600);
    EXPECT_EQ(pointer.reads, 0) << "read with nobody following";
    EXPECT_FALSE(tracker.isCheckingForWarps());

    QList<QPoint> ticks;
    QObject follower;
    QObject::connect(&tracker, &PointerTracker::ticked, &follower, [&](QPoint at) { ticks << at; });
    EventLoop::runFor(2600);
    EXPECT_GE(pointer.reads, 1);
    EXPECT_LE(pointer.reads, 3);
    EXPECT_TRUE(ticks.isEmpty());

    // Warped by a program: no motion event, yet the follower hears of it.
    pointer.at = QPoint(900, 40);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !ticks.isEmpty(); }, 2500));
    EXPECT_EQ(ticks.last(), QPoint(900, 40));

    QObject::disconnect(&tracker, &PointerTracker::ticked, &follower, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !tracker.isTicking(); }, 2000));
    EventLoop::runFor(50);
    pointer.reads = 0;
    EventLoop::runFor(2600);
    EXPECT_EQ(pointer.reads, 0);
}
