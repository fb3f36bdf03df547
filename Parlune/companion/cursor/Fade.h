#pragma once

#include <QEasingCurve>

// A value that eases from where it is to a new target over a fixed time, stepped by its owner's
// animation frames. A new target while it moves starts a new ease from the current value.
class Fade
{
public:
    // SwiftUI-like curves: ease-out (0, 0, 0.58, 1) and ease-in-out (0.42, 0, 0.58, 1).
    static QEasingCurve easeOut();
    static QEasingCurve easeInOut();

    Fade(double seconds, QEasingCurve curve, double value = 0);

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isRunning() const { return m_elapsed < m_seconds; }

    // Starts easing towards `target`; returns whether there is anything to run.
    bool animateTo(double target);
    // Takes `target` at once.
    void jumpTo(double target);
    // Moves `dt` seconds along; returns whether the value changed.
    bool step(double dt);

private:
    double m_seconds;
    QEasingCurve m_curve;
    double m_value;
    double m_from;
    double m_to;
    double m_elapsed;
};
