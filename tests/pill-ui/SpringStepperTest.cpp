// The shared spring: how fast it settles and how far it overshoots, at any frame rate.
#include "pill-ui/kit/SpringStepper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct SpringRun {
    double settledBy = -1; // first time after which it stays within 1 % of the distance
    double maxOvershoot = 0; // past the target, as a fraction of the distance
};

SpringRun run(double response, double damping, const std::vector<double> &frames, double seconds)
{
    SpringStepper spring;
    spring.setResponse(response);
    spring.setDampingFraction(damping);
    spring.setValue(0);
    spring.setTarget(1);
    SpringRun result;
    double t = 0;
    size_t frame = 0;
    while (t < seconds) {
        const double dt = frames[frame++ % frames.size()];
        spring.step(dt);
        t += dt;
        const double error = std::abs(spring.value() - 1);
        if (error > 0.01)
            result.settledBy = -1;
        else if (result.settledBy < 0)
            result.settledBy = t;
        result.maxOvershoot = std::max(result.maxOvershoot, spring.value() - 1);
    }
    return result;
}

struct SpringCase {
    double response;
    double damping;
    double settledBy;
    double overshootBelow;
};

TEST(SpringStepper, SettlesInTimeWithLittleOvershoot)
{
    const SpringCase cases[] = {
        {0.32, 0.92, 0.3, 0.001},
        {0.45, 1.0, 0.5, 1e-9},
        {0.5, 1.6, 1.2, 1e-9}, // overdamped: slower, never past the target
    };
    // Steady 60 Hz, steady 144 Hz, and uneven frames with a long stall.
    const std::vector<std::vector<double>> frameSets = {{1.0 / 60}, {1.0 / 144}, {0.004, 0.031, 0.016, 0.09, 0.011}};
    for (const SpringCase &c : cases) {
        for (const auto &frames : frameSets) {
            const SpringRun r = run(c.response, c.damping, frames, 3.0);
            EXPECT_GE(r.settledBy, 0) << c.response << "/" << c.damping;
            // Measured at frame ends: the frame that crosses the mark may end after it.
            EXPECT_LE(r.settledBy, c.settledBy + *std::max_element(frames.begin(), frames.end())) << c.response << "/" << c.damping;
            EXPECT_LT(r.maxOvershoot, c.overshootBelow) << c.response << "/" << c.damping;
        }
    }
}

TEST(SpringStepper, StepsTheSamePathWhateverTheFrameRate)
{
    SpringStepper coarse;
    SpringStepper fine;
    for (SpringStepper *s : {&coarse, &fine}) {
        s->setResponse(0.32);
        s->setDampingFraction(0.92);
        s->setTarget(240);
    }
    coarse.step(0.1);
    for (int i = 0; i < 10; ++i)
        fine.step(0.01);
    EXPECT_NEAR(coarse.value(), fine.value(), 1e-9);
    EXPECT_NEAR(coarse.velocity(), fine.velocity(), 1e-6);
}

TEST(SpringStepper, ComesToRestExactlyAndReportsIt)
{
    SpringStepper spring;
    EXPECT_TRUE(spring.settled());
    spring.setResponse(0.32);
    spring.setDampingFraction(0.92);
    spring.setTarget(1);
    EXPECT_FALSE(spring.settled());
    for (int i = 0; i < 600 && !spring.settled(); ++i)
        spring.step(1.0 / 60);
    EXPECT_TRUE(spring.settled());
    EXPECT_EQ(spring.value(), 1.0);
    EXPECT_EQ(spring.velocity(), 0.0);

    // A jump places the value without motion; a retarget mid-flight keeps the velocity.
    spring.setValue(0);
    spring.step(0.05);
    const double speed = spring.velocity();
    EXPECT_GT(speed, 0);
    spring.setTarget(-1);
    EXPECT_EQ(spring.velocity(), speed);
    // Bad times and parameters change nothing.
    const double value = spring.value();
    spring.step(0);
    spring.step(-1);
    spring.step(std::nan(""));
    spring.setResponse(0);
    spring.setDampingFraction(-1);
    EXPECT_EQ(spring.value(), value);
    EXPECT_DOUBLE_EQ(spring.response(), 0.32);
    EXPECT_DOUBLE_EQ(spring.dampingFraction(), 0.92);
}

} // namespace
