/*
 * Moves a value towards a target by evaluating the closed-form solution of a damped spring, with
 * the current offset and velocity as the starting state of each step. A new target or parameter
 * keeps the velocity, so motion bends instead of restarting; setting the value clears it. The
 * settled flag is derived again after each change of value or target, and stepping does nothing
 * while it is true.
 */
#include "pill-ui/kit/SpringStepper.h"

#include <cmath>
#include <numbers>

namespace {
// Close enough to rest that the rest of the motion cannot be seen.
constexpr double restDistance = 1e-4;
// Both limits must hold, since a spring crossing its target is near it yet still fast.
constexpr double restSpeed = 1e-3;
} // namespace

SpringStepper::SpringStepper(QObject *parent)
    : QObject(parent)
{
}

void SpringStepper::setValue(qreal value)
{
    // Setting the current value again in mid-motion is not a no-op: it stops the spring.
    if (value == m_value && m_velocity == 0)
        return;
    m_value = value;
    m_velocity = 0;
    Q_EMIT valueChanged();
    updateSettled();
}

void SpringStepper::setTarget(qreal target)
{
    if (target == m_target)
        return;
    m_target = target;
    Q_EMIT targetChanged();
    updateSettled();
}

void SpringStepper::setResponse(qreal response)
{
    // A response of 0 or less would be an infinitely stiff spring.
    if (!(response > 0) || response == m_response)
        return;
    m_response = response;
    Q_EMIT parametersChanged();
}

void SpringStepper::setDampingFraction(qreal fraction)
{
    // The negated test also turns away NaN. 0 is accepted and gives a swing that does not decay.
    if (!(fraction >= 0) || fraction == m_damping)
        return;
    m_damping = fraction;
    Q_EMIT parametersChanged();
}

void SpringStepper::step(qreal seconds)
{
    if (m_settled || !(seconds > 0))
        return;
    const double omega = 2 * std::numbers::pi / m_response;
    const double zeta = m_damping;
    const double x0 = m_value - m_target;
    const double v0 = m_velocity;
    const double t = seconds;
    double x = 0;
    double v = 0;
    // `b` is chosen so that the speed at t = 0 equals v0.
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * t);
        const double a = x0;
        const double b = (v0 + zeta * omega * x0) / wd;
        const double c = std::cos(wd * t);
        const double s = std::sin(wd * t);
        x = decay * (a * c + b * s);
        v = decay * ((b * wd - zeta * omega * a) * c - (a * wd + zeta * omega * b) * s);
    } else if (zeta == 1) {
        // Critical damping needs its own form: `wd` and `root` would both be 0 here, and the other
        // branches divide by them.
        const double decay = std::exp(-omega * t);
        const double b = v0 + omega * x0;
        x = decay * (x0 + b * t);
        v = decay * (b - omega * (x0 + b * t));
    } else {
        const double root = omega * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega + root;
        const double r2 = -zeta * omega - root;
        // Solves c1 + c2 = x0 together with c1 * r1 + c2 * r2 = v0.
        const double c2 = (v0 - r1 * x0) / (r2 - r1);
        const double c1 = x0 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
    m_value = m_target + x;
    m_velocity = v;
    if (std::abs(x) < restDistance && std::abs(v) < restSpeed) {
        // Lands exactly on the target, because updateSettled() compares with ==.
        m_value = m_target;
        m_velocity = 0;
    }
    Q_EMIT valueChanged();
    updateSettled();
}

void SpringStepper::updateSettled()
{
    const bool settled = m_value == m_target && m_velocity == 0;
    if (settled == m_settled)
        return;
    m_settled = settled;
    Q_EMIT settledChanged();
}
