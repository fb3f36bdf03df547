// The pace of the desktop's gestures: a hand's presses and taps go on, a flood (a binding on key
// repeat, a program writing to the socket in a loop) is cut to a few a second, and releases always
// go on.
#include "voice/keys/GestureLimiter.h"

#include <gtest/gtest.h>

namespace {
struct Arrival {
    qint64 atMs;
    GesturePhase phase;
};

// Arrivals every `everyMs` from `fromMs`, `count` of them, alternating `phases`.
QList<Arrival> every(qint64 fromMs, qint64 everyMs, int count, QList<GesturePhase> phases)
{
    QList<Arrival> arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.append({fromMs + i * everyMs, phases.at(i % phases.size())});
    return arrivals;
}
} // namespace

TEST(GestureLimiter, AHandsGesturesGoOnAndAFloodIsCutToAFewASecond)
{
    const auto press = GesturePhase::Press;
    const auto release = GesturePhase::Release;
    const auto tap = GesturePhase::Tap;
    struct Case {
        const char *name;
        QList<Arrival> arrivals;
        // The times of the presses and taps that went on (releases always do).
        QList<qint64> admitted;
    };
    const Case cases[] = {
        {"a double tap, then a tap a second later", {{0, tap}, {150, tap}, {1150, tap}}, {0, 150, 1150}},
        {"holds pressed and released twice a second for ten seconds", every(0, 250, 40, {press, release}),
         [] {
             QList<qint64> times;
             for (int i = 0; i < 20; ++i)
                 times << i * 500;
             return times;
         }()},
        {"four taps at once, then the fifth waits for its share", {{0, tap}, {1, tap}, {2, tap}, {3, tap}, {4, tap}, {403, tap}},
         {0, 1, 2, 3, 403}},
        // 30 taps 40 ms apart: four at once, then one per 400 ms.
        {"a binding on key repeat", every(0, 40, 30, {tap}), {0, 40, 80, 120, 400, 800}},
        {"releases of a flood of holds all go on", every(0, 10, 20, {press, release}), {0, 20, 40, 60}},
        {"a clock that goes back refills nothing", {{1000, tap}, {1001, tap}, {1002, tap}, {1003, tap}, {0, tap}, {1399, tap}, {1403, tap}},
         {1000, 1001, 1002, 1003, 1403}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GestureLimiter limiter;
        QList<qint64> admitted;
        for (const Arrival &arrival : c.arrivals) {
            const bool goesOn = limiter.admit(arrival.phase, arrival.atMs);
            if (arrival.phase == GesturePhase::Release)
                EXPECT_TRUE(goesOn) << "release at " << arrival.atMs;
            else if (goesOn)
                admitted << arrival.atMs;
        }
        EXPECT_EQ(admitted, c.admitted);
    }
}
