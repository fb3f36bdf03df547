// The waveform's bar formula and the model that ticks it.
#include "pill-ui/kit/MicWaveform.h"
#include "pill-ui/kit/MicWaveformModel.h"
#include "platform/DateCodec.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The first tests check the bar formula as a pure function of index, time, count and level; the
// others check the model that evaluates it on a clock. The model tests use a manual clock, so the
// expected bars can be computed exactly, while real time passes in the event loop that drives the
// ticks.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct BarCase {
    int index;
    double time;
    int count;
    double level;
    double expected;
};

TEST(MicWaveform, BarValues)
{
    // At silence a bar is e * (w + 0.18): the middle gives 1 * (0.1656 + 0.18) = 0.3456, an end
    // 0.55 * (0.1 + 0.18) = 0.154. The rounded figures are why the comparison allows 5e-4.
    const BarCase cases[] = {
        {4, 0, 9, 0, 0.3456}, // middle at silence: e = 1, w ≈ 0.1656
        {0, 0, 9, 0, 0.1540}, // end: e = 0.55, w ≈ 0.1
        {8, 0, 9, 0, 0.55 * (0.18 * std::sin(1.6) + 0.12 * std::sin(-1.04) + 0.1 * std::cos(0.56) + 0.18)},
        {4, 0, 9, 1, 1.0},    // loud: the middle is pinned at the top
        {0, 0, 1, 0, 0.28},   // a single bar is the middle one: full envelope, w = 0.1
        {0, 0, 1, 1, 1.0},
        {4, 0, 9, nan, 0.3456}, // an unknown level is silence
        {4, 0, 9, -3, 0.3456},  // below the floor level too
    };
    for (const BarCase &c : cases)
        EXPECT_NEAR(MicWaveform::barValue(c.index, c.time, c.count, c.level), c.expected, 5e-4)
            << "bar " << c.index << " of " << c.count << " at " << c.time << " level " << c.level;
}

TEST(MicWaveform, LoudEndsStayHighAndEveryValueIsInRange)
{
    for (double t = 0; t < 20; t += 0.037) {
        EXPECT_DOUBLE_EQ(MicWaveform::barValue(4, t, 9, 1), 1.0) << t;
        for (int end : {0, 8}) {
            const double v = MicWaveform::barValue(end, t, 9, 1);
            EXPECT_GE(v, 0.80) << t;
            EXPECT_LE(v, 1.0) << t;
        }
        // Levels outside 0 to 1 and non-finite ones must still give a drawable bar between 0.05
        // and 1.
        for (double level : {0.0, 0.3, 1.0, 5.0, nan, inf, -inf}) {
            for (int count : {1, 2, 9}) {
                for (int i = 0; i < count; ++i) {
                    const double v = MicWaveform::barValue(i, t, count, level);
                    ASSERT_TRUE(std::isfinite(v)) << i << " " << count << " " << level;
                    ASSERT_GE(v, 0.05);
                    ASSERT_LE(v, 1.0);
                }
            }
        }
    }
}

TEST(MicWaveformModel, BarsFollowTheClockWhileActive)
{
    ManualClock clock;
    MicWaveformModel model;
    model.setClock(&clock);
    model.setBarCount(0);
    EXPECT_TRUE(model.values().isEmpty());

    model.setBarCount(9);
    model.setAudioPowerLevel(0.1);
    // The model is not active yet, so the values are brought up to date by hand.
    model.refresh();
    const double t = DateCodec::toReferenceSeconds(clock.now());
    ASSERT_EQ(model.values().size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(model.values()[i], MicWaveform::barValue(i, t, 9, 0.1));

    // Hidden: nothing ticks.
    QSignalSpy ticks(&model, &MicWaveformModel::valuesChanged);
    EventLoop::runFor(150);
    EXPECT_EQ(ticks.count(), 0);

    model.setActive(true);
    const QList<qreal> before = model.values();
    // Time stands still until this call, so any change in the values must come from a tick that
    // read the new time.
    clock.advanceMs(250);
    ASSERT_TRUE(EventLoop::runUntil([&] { return model.values() != before; }, 1000));
    const double later = DateCodec::toReferenceSeconds(clock.now());
    EXPECT_DOUBLE_EQ(model.values()[4], MicWaveform::barValue(4, later, 9, 0.1));

    model.setActive(false);
    // Drops the ticks counted while active, so that a count of 0 speaks for the time after the
    // stop.
    ticks.clear();
    EventLoop::runFor(150);
    EXPECT_EQ(ticks.count(), 0);
}

TEST(MicWaveformModel, NegativeCountsDrawNoBars)
{
    MicWaveformModel model;
    model.setBarCount(-2);
    // A negative count is stored as 0, not just drawn as none.
    EXPECT_EQ(model.barCount(), 0);
    EXPECT_TRUE(model.values().isEmpty());
}

} // namespace
