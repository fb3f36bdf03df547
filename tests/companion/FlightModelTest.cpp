// The arithmetic of a flight leg and of the follow spring.
#include "companion/cursor/FlightModel.h"
#include "companion/cursor/Spring.h"

#include <QLineF>

#include <gtest/gtest.h>

namespace {

TEST(FlightModel, FrameCountFollowsTheDistance)
{
    const std::vector<std::pair<double, int>> cases = {
        {0, 36}, {480, 36}, {500, 37}, {800, 60}, {1000, 75}, {1119, 83}, {1120, 84}, {3000, 84}};
    for (const auto &[distance, frames] : cases) {
        EXPECT_EQ(FlightModel::frameCount(distance), frames) << distance;
        EXPECT_EQ(FlightModel(QPointF(0, 0), QPointF(distance, 0)).frames(), frames) << distance;
    }
    EXPECT_DOUBLE_EQ(FlightModel::durationSeconds(100), 0.6);
    EXPECT_DOUBLE_EQ(FlightModel::durationSeconds(1000), 1.25);
    EXPECT_DOUBLE_EQ(FlightModel::durationSeconds(5000), 1.4);
}

TEST(FlightModel, TargetIsNudgedAndKeptInsideItsScreen)
{
    const QRectF right(1280, 0, 1280, 800);
    struct Case {
        QPointF location;
        QPointF target;
    };
    const std::vector<Case> cases = {
        {{1280, 0}, {20, 20}},          // top-left corner
        {{2560, 800}, {1260, 780}},     // bottom-right corner
        {{1780, 300}, {508, 312}},      // inside: + (8, 12)
        {{1000, 900}, {20, 780}},       // outside the screen altogether
        {{2550, 10}, {1260, 22}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FlightModel::target(c.location, right), c.target) << c.location.x() << "," << c.location.y();
}

TEST(FlightModel, ArcRisesSwellsAndPointsAlongTheWay)
{
    const FlightModel flight(QPointF(0, 500), QPointF(480, 500));
    EXPECT_EQ(flight.control(), QPointF(240, 420)); // raised by 0.2 d, at most 80
    EXPECT_EQ(FlightModel(QPointF(0, 500), QPointF(100, 500)).control(), QPointF(50, 480));

    const FlightModel::Frame middle = flight.frame(flight.frames() / 2);
    EXPECT_NEAR(middle.scale, 1.3, 1e-9);
    EXPECT_NEAR(middle.rotationDegrees, 90, 1e-6); // heading straight right
    EXPECT_NEAR(middle.position.y(), 460, 1e-6);   // halfway up the control's rise
    EXPECT_LT(flight.frame(1).rotationDegrees, 90); // climbing at first
    EXPECT_GT(flight.frame(flight.frames() - 1).rotationDegrees, 90);

    const FlightModel::Frame last = flight.frame(flight.frames());
    EXPECT_NEAR(QLineF(last.position, flight.end()).length(), 0, 1e-9);
    const FlightModel::Frame landing = flight.frame(flight.frames() + 1);
    EXPECT_EQ(landing.position, flight.end());
    EXPECT_EQ(landing.scale, 1);
    // Eased: the first tenth of the frames covers far less than a tenth of the way.
    EXPECT_LT(flight.frame(flight.frames() / 10).position.x(), 48 / 2.0);
}

TEST(Spring, OvershootsALittleAndSettles)
{
    Spring spring(0.2, 0.6);
    spring.reset(QPointF(0, 0));
    spring.setTarget(QPointF(100, 0));
    double furthest = 0;
    int ticks = 0;
    while (!spring.isSettled() && ticks < 200) {
        spring.step(0.016);
        furthest = std::max(furthest, spring.position().x());
        ++ticks;
    }
    EXPECT_TRUE(spring.isSettled());
    EXPECT_EQ(spring.position(), QPointF(100, 0));
    // A damping fraction of 0.6 overshoots by about 9.5 %.
    EXPECT_NEAR(furthest, 109.5, 1.5);
    EXPECT_LE(ticks * 0.016, 0.6);

    Spring stiff(0.2, 1.0);
    stiff.reset(QPointF());
    stiff.setTarget(QPointF(0, 50));
    double top = 0;
    for (int i = 0; i < 60; ++i) {
        stiff.step(0.016);
        top = std::max(top, stiff.position().y());
    }
    EXPECT_LE(top, 50.0); // critically damped: no overshoot
}

} // namespace
