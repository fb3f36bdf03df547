/*
 * Pulls a point towards a target that may change at any time, since position and velocity carry
 * over from one step to the next.
 */
#include "companion/cursor/Spring.h"

#include <QLineF>

#include <cmath>
#include <numbers>

namespace {
constexpr double kSubstepSeconds = 0.002;
}

Spring::Spring(double response, double dampingFraction)
    : m_omega(2 * std::numbers::pi / response)
    , m_damping(dampingFraction)
{
}

void Spring::reset(QPointF position)
{
    m_position = position;
    m_target = position;
    m_velocity = {};
}

void Spring::step(double seconds)
{
    // Semi-implicit Euler in steps small against the period keeps the integration stable.
    const int steps = std::max(1, int(std::ceil(seconds / kSubstepSeconds)));
    const double dt = seconds / steps;
    for (int i = 0; i < steps; ++i) {
        const QPointF acceleration = -m_omega * m_omega * (m_position - m_target) - 2 * m_damping * m_omega * m_velocity;
        // The velocity goes first and the position uses the new one; this order is what makes the
        // method semi-implicit.
        m_velocity += acceleration * dt;
        m_position += m_velocity * dt;
    }
    // Landing exactly on the target ends the endless tail of ever smaller moves.
    if (isSettled())
        reset(m_target);
}

bool Spring::isSettled() const
{
    return QLineF(m_position, m_target).length() < 0.01 && QLineF(QPointF(), m_velocity).length() < 0.1;
}
