#pragma once

#include <QPointF>

// A damped spring towards a target, integrated in small fixed steps: the motion of a spring
// animation with the given response (seconds per undamped oscillation) and damping fraction.
class Spring
{
public:
    Spring(double response, double dampingFraction);

    QPointF position() const { return m_position; }
    QPointF velocity() const { return m_velocity; }
    QPointF target() const { return m_target; }
    void setTarget(QPointF target) { m_target = target; }
    // Jumps to `position` at rest.
    void reset(QPointF position);
    // Advances by `seconds`.
    void step(double seconds);
    // Within a hundredth of a point of the target and nearly still.
    bool isSettled() const;

private:
    double m_omega;
    double m_damping;
    QPointF m_position;
    QPointF m_velocity;
    QPointF m_target;
};
