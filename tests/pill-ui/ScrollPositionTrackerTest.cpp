// The tracker that tells whether a Flickable shows its content's end, inside real windows on the
// test desktop: found from inside the content, written a turn later and only on a change, and
// attached again when moved into another window.
#include "pill-ui/ScrollPositionTracker.h"
#include "support/EventLoop.h"
#include "support/QuickViewHost.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Two lists side by side, 200 high; the first holds the tracker, whose flag starts false.
std::unique_ptr<QuickViewHost> lists(int firstContent, int secondContent)
{
    return QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Item {
    width: 420; height: 200
    Flickable {
        objectName: "first"
        width: 200; height: 200
        contentHeight: %1
        ScrollPositionTracker { objectName: "tracker"; nearBottom: false }
    }
    Flickable {
        objectName: "second"
        x: 220; width: 200; height: 200
        contentHeight: %2
    }
    Item {
        objectName: "outside"
        ScrollPositionTracker { objectName: "loose"; nearBottom: false }
    }
}
)").arg(firstContent).arg(secondContent));
}

class ScrollTracker : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    }
    static void scroll(QQuickItem *flickable, double contentY)
    {
        flickable->setProperty("contentY", contentY);
        EventLoop::runFor(30);
    }
};

TEST_F(ScrollTracker, WritesOnlyChangesATurnLaterAndNeverOutsideAList)
{
    auto host = lists(1000, 1000);
    ASSERT_EQ(host->errors(), QString());
    ASSERT_TRUE(host->show());
    auto *tracker = qobject_cast<ScrollPositionTracker *>(host->item(QStringLiteral("tracker")));
    auto *loose = qobject_cast<ScrollPositionTracker *>(host->item(QStringLiteral("loose")));
    QQuickItem *first = host->item(QStringLiteral("first"));
    ASSERT_TRUE(tracker && loose && first);
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->observedScrollView() == first; }));
    QSignalSpy writes(tracker, &ScrollPositionTracker::nearBottomChanged);

    // The end in view: written a turn after the scroll, not during it.
    first->setProperty("contentY", 800 - 10);
    EXPECT_FALSE(tracker->nearBottom());
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->nearBottom(); }));
    // Within the last `slack` points: nothing more is written.
    for (double y : {800.0 - 16, 800.0 - 5, 800.0})
        scroll(first, y);
    EXPECT_EQ(writes.count(), 1);
    scroll(first, 800 - 17);
    EXPECT_FALSE(tracker->nearBottom());
    EXPECT_EQ(writes.count(), 2);

    // A tracker in no list never writes.
    EXPECT_EQ(loose->observedScrollView(), nullptr);
    EXPECT_FALSE(loose->nearBottom());
}

TEST_F(ScrollTracker, ShortContentIsAtItsEnd)
{
    auto host = lists(50, 1000);
    ASSERT_TRUE(host->show());
    auto *tracker = qobject_cast<ScrollPositionTracker *>(host->item(QStringLiteral("tracker")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->nearBottom(); }));
}

TEST_F(ScrollTracker, MovedIntoAnotherWindowItWatchesTheListThereOnly)
{
    auto host = lists(1000, 1000);
    auto other = lists(1000, 1000);
    ASSERT_TRUE(host->show());
    ASSERT_TRUE(other->show());
    auto *tracker = qobject_cast<ScrollPositionTracker *>(host->item(QStringLiteral("tracker")));
    QQuickItem *before = host->item(QStringLiteral("first"));
    QQuickItem *after = other->item(QStringLiteral("second"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->observedScrollView() == before; }));

    tracker->setParentItem(after->property("contentItem").value<QQuickItem *>());
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->observedScrollView() == after; }));
    QSignalSpy writes(tracker, &ScrollPositionTracker::nearBottomChanged);
    scroll(before, 800);
    EventLoop::runFor(50);
    EXPECT_EQ(writes.count(), 0);
    scroll(after, 800);
    ASSERT_TRUE(EventLoop::runUntil([&] { return tracker->nearBottom(); }));
}

} // namespace
