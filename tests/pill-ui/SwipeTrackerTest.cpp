#include "pill-ui/SwipeTracker.h"

#include <gtest/gtest.h>

namespace {
// Fingers moving right by `x` and down by `y` points, without natural scrolling (pixel deltas
// then point the other way).
QPointF fingers(double x, double y) { return {-x, y}; }

struct Outcome {
    std::optional<double> lastProgress;
    std::optional<bool> ended;
    int consumed = 0;
    int passed = 0;
};

// Feeds the steps 20 ms apart, then lets the gesture go quiet.
Outcome swipe(SwipeTracker &tracker, const std::vector<QPointF> &steps, qint64 startMs = 10'000)
{
    Outcome run;
    qint64 t = startMs;
    for (const QPointF &step : steps) {
        const SwipeTracker::Output out = tracker.wheel(step, {}, false, t);
        t += 20;
        (out.consumed ? run.consumed : run.passed) += 1;
        if (out.progress)
            run.lastProgress = out.progress;
    }
    const SwipeTracker::Output end = tracker.quiet();
    if (end.progress)
        run.lastProgress = end.progress;
    run.ended = end.ended;
    return run;
}
} // namespace

TEST(SwipeTracker, CommitsPastSixtyWithResistanceAndLeavesOtherScrollingToTheList)
{
    struct Case {
        const char *name;
        std::vector<QPointF> steps;
        std::optional<double> lastProgress;
        std::optional<bool> ended;
        int passed;
    };
    const Case cases[] = {
        {"50 to the right", {fingers(10, 0), fingers(20, 0), fingers(20, 0)}, 50, false, 0},
        {"80 to the right", {fingers(10, 0), fingers(30, 0), fingers(40, 0)}, 67, true, 0},
        {"leftward", {fingers(-10, 0), fingers(-30, 0), fingers(-40, 0)}, 0, std::nullopt, 3},
        {"vertical", {fingers(2, 20), fingers(3, 30)}, 0, std::nullopt, 2},
        // 8 × 1.3 = 10.4 is not below 10: not taken until the horizontal distance pulls ahead.
        {"diagonal 10/8, then on", {fingers(10, 8), fingers(10, 0)}, 20, false, 1},
    };
    for (const Case &c : cases) {
        SwipeTracker tracker;
        const Outcome run = swipe(tracker, c.steps);
        EXPECT_EQ(run.lastProgress, c.lastProgress) << c.name;
        EXPECT_EQ(run.ended, c.ended) << c.name;
        EXPECT_EQ(run.passed, c.passed) << c.name;
    }
}

TEST(SwipeTracker, AngleDeltasCountTwentyPointsANotchAndNaturalScrollingFlips)
{
    SwipeTracker tracker;
    // A horizontal wheel turned right (negative x) four notches: fingers to the right.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(tracker.wheel({}, {-120, 0}, false, 1000 + i * 30).consumed);
    EXPECT_EQ(tracker.quiet().ended, std::optional(true));

    const SwipeTracker::Output natural = tracker.wheel({30, 0}, {}, true, 5000);
    EXPECT_TRUE(natural.consumed);
    EXPECT_EQ(natural.progress, std::optional(30.0));
}

TEST(SwipeTracker, QuietBetweenEventsEndsOneGestureAndStartsTheNext)
{
    SwipeTracker tracker;
    tracker.wheel(fingers(40, 0), {}, false, 1000);
    EXPECT_TRUE(tracker.inSwipe());
    // No quiet() call came (the owner's timer was late): the gap alone starts a fresh gesture,
    // whose first leftward step is no swipe.
    const SwipeTracker::Output next = tracker.wheel(fingers(-5, 0), {}, false, 1000 + SwipeTracker::quietMs);
    EXPECT_FALSE(next.consumed);
    EXPECT_FALSE(tracker.inSwipe());
    // A gesture that never became a swipe resets the offset once at its end.
    EXPECT_EQ(tracker.quiet().progress, std::optional(0.0));
    EXPECT_FALSE(tracker.quiet().progress);
}
