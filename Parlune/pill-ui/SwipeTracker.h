#pragma once

#include <QPoint>
#include <QPointF>

#include <optional>

// Swipe-to-reply from wheel events. X11 wheel events carry no gesture phases, so a gesture begins
// with the first event after `quietMs` without events and ends when `quietMs` pass after its last
// one (the owner calls quiet() then). Steps come from pixel deltas when the device gives them,
// else from angle deltas at `pointsPerNotch` a notch.
class SwipeTracker
{
public:
    static constexpr double startThreshold = 6;
    static constexpr double dominance = 1.3;
    static constexpr double stepFloor = -2;
    static constexpr double commitDistance = 60;
    static constexpr double resistance = 0.35;
    static constexpr int quietMs = 150;
    static constexpr double pointsPerNotch = 20;

    struct Output {
        // The bubble took the event; otherwise it goes on to the list.
        bool consumed = false;
        // The offset to show (0 resets).
        std::optional<double> progress;
        // The swipe finished: whether it went far enough to count.
        std::optional<bool> ended;
    };

    // `inverted`: the device reports natural scrolling. `timestampMs` of the event.
    Output wheel(QPointF pixelDelta, QPoint angleDelta, bool inverted, qint64 timestampMs);
    // `quietMs` have passed since the last event.
    Output quiet();

    bool inGesture() const { return m_inGesture; }
    bool inSwipe() const { return m_inSwipe; }

private:
    bool m_inGesture = false;
    bool m_inSwipe = false;
    qint64 m_lastEventMs = 0;
    double m_accX = 0;
    double m_accY = 0;
};
