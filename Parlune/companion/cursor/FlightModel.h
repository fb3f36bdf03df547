#pragma once

#include <QPointF>
#include <QRectF>

// One flight leg of the companion: a quadratic Bézier arc from start to end, eased with
// smoothstep, at 60 frames a second. Pure arithmetic, no timers.
class FlightModel
{
public:
    struct Frame {
        QPointF position;
        double rotationDegrees = 0; // the arrowhead's tip along the direction of travel
        double scale = 1;           // swells to 1.3 halfway
    };

    static constexpr double pointsPerSecond = 800;
    static constexpr double minimumSeconds = 0.6;
    static constexpr double maximumSeconds = 1.4;
    static constexpr double frameSeconds = 1.0 / 60.0;
    static constexpr int minimumFrames = 36;

    FlightModel(QPointF start, QPointF end);

    // Moving frames of a leg over `distance` points (the landing on the end is one more).
    static int frameCount(double distance);
    static double durationSeconds(double distance);
    // Where the companion points at a located element: the location in `screen` (both global),
    // nudged by (8, 12) and kept 20 points inside the screen.
    static QPointF target(QPointF location, const QRectF &screen);
    static double smoothstep(double p) { return p * p * (3 - 2 * p); }

    QPointF start() const { return m_start; }
    QPointF end() const { return m_end; }
    QPointF control() const { return m_control; }
    int frames() const { return m_frames; }
    // Frame k of 1…frames(); beyond that the landing: the end at scale 1.
    Frame frame(int k) const;

private:
    QPointF m_start;
    QPointF m_end;
    QPointF m_control;
    int m_frames;
};
