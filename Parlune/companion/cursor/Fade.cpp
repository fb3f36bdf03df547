/*
 * Moves a number along a Bézier easing curve as its owner feeds in frame times. The state is a
 * start, a target and the elapsed time, and a fade counts as running while the elapsed time is
 * short of the duration.
 */
#include "companion/cursor/Fade.h"

#include <QPointF>

namespace {
QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}
} // namespace

QEasingCurve Fade::easeOut()
{
    return bezier({0, 0}, {0.58, 1});
}

QEasingCurve Fade::easeInOut()
{
    return bezier({0.42, 0}, {0.58, 1});
}

Fade::Fade(double seconds, QEasingCurve curve, double value)
    : m_seconds(seconds)
    , m_curve(std::move(curve))
    , m_value(value)
    , m_from(value)
    , m_to(value)
    , m_elapsed(seconds)
{
}

bool Fade::animateTo(double target)
{
    // Asking again for the target already being eased to must not restart the ease, or a call on
    // every frame would keep it from ever arriving.
    if (target == m_to && (isRunning() || m_value == target))
        return isRunning();
    m_from = m_value;
    m_to = target;
    m_elapsed = m_value == target ? m_seconds : 0;
    return isRunning();
}

void Fade::jumpTo(double target)
{
    m_value = m_from = m_to = target;
    m_elapsed = m_seconds;
}

bool Fade::step(double dt)
{
    if (!isRunning())
        return false;
    // Frames of a fraction of a second never add up to the fade's time exactly.
    m_elapsed = m_elapsed + dt >= m_seconds - 1e-9 ? m_seconds : m_elapsed + dt;
    const double before = m_value;
    // The last step takes the target itself, so no rounding from the curve remains.
    m_value = m_elapsed >= m_seconds ? m_to : m_from + (m_to - m_from) * m_curve.valueForProgress(m_elapsed / m_seconds);
    return m_value != before;
}
