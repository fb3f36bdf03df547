/*
 * Computes a flight as a pure function of the frame number, so a frame can be asked for in any
 * order. The constructor fixes the control point and frame count from the straight distance, and
 * frame() evaluates the curve from them.
 */
#include "companion/cursor/FlightModel.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

FlightModel::FlightModel(QPointF start, QPointF end)
    : m_start(start)
    , m_end(end)
{
    const double distance = QLineF(start, end).length();
    // The middle of the straight line raised towards the top of the screen by at most 80 pt.
    m_control = QPointF((start.x() + end.x()) / 2, (start.y() + end.y()) / 2 - std::min(0.2 * distance, 80.0));
    m_frames = frameCount(distance);
}

int FlightModel::frameCount(double distance)
{
    const double seconds = distance / pointsPerSecond;
    if (seconds <= minimumSeconds)
        return minimumFrames;
    // The fraction is cut off: 900 points take 1.125 s, which is 67.5 frames and gives 67.
    return int(std::min(seconds, maximumSeconds) / frameSeconds);
}

double FlightModel::durationSeconds(double distance)
{
    return std::clamp(distance / pointsPerSecond, minimumSeconds, maximumSeconds);
}

QPointF FlightModel::target(QPointF location, const QRectF &screen)
{
    double x = location.x() - screen.left() + 8;
    double y = location.y() - screen.top() + 12;
    // The result counts from the screen's top left corner. On a screen 1920 wide, a location 1915
    // from its left becomes 1923 and is held at 1900.
    x = std::max(std::min(x, screen.width() - 20), 20.0);
    y = std::max(std::min(y, screen.height() - 20), 20.0);
    return {x, y};
}

FlightModel::Frame FlightModel::frame(int k) const
{
    if (k > m_frames)
        return {m_end, 0, 1};
    const double p = double(k) / m_frames;
    const double t = smoothstep(p);
    const double u = 1 - t;
    const QPointF position = u * u * m_start + 2 * u * t * m_control + t * t * m_end;
    const QPointF tangent = 2 * u * (m_control - m_start) + 2 * t * (m_end - m_control);
    // The arrowhead is drawn pointing up, so travel to the right, an angle of 0, needs a turn of
    // 90 degrees.
    const double rotation = std::atan2(tangent.y(), tangent.x()) * 180 / std::numbers::pi + 90;
    const double scale = 1 + 0.3 * std::sin(std::numbers::pi * p);
    return {position, rotation, scale};
}
