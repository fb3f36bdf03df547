#include "pill-ui/SwipeTracker.h"

#include <cmath>

SwipeTracker::Output SwipeTracker::wheel(QPointF pixelDelta, QPoint angleDelta, bool inverted, qint64 timestampMs)
{
    if (!m_inGesture || timestampMs - m_lastEventMs >= quietMs) {
        m_inGesture = true;
        m_inSwipe = false;
        m_accX = 0;
        m_accY = 0;
    }
    m_lastEventMs = timestampMs;

    const QPointF delta = !pixelDelta.isNull() ? pixelDelta : QPointF(angleDelta) / 120.0 * pointsPerNotch;
    // Positive when the fingers move right, under either scrolling setting.
    const double step = inverted ? delta.x() : -delta.x();
    m_accX += step;
    m_accY += std::abs(delta.y());

    if (!m_inSwipe) {
        const bool dominant = m_accX > startThreshold && m_accY * dominance < m_accX;
        if (!dominant || step <= stepFloor)
            return {};
        m_inSwipe = true;
    }
    double shown = m_accX > 0 ? m_accX : 0;
    if (shown > commitDistance)
        shown = commitDistance + (shown - commitDistance) * resistance;
    return {true, shown, std::nullopt};
}

SwipeTracker::Output SwipeTracker::quiet()
{
    if (!m_inGesture)
        return {};
    m_inGesture = false;
    if (!m_inSwipe)
        return {false, 0.0, std::nullopt};
    m_inSwipe = false;
    return {false, std::nullopt, m_accX > commitDistance};
}
