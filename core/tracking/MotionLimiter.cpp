/*
 * Moves an axis's speed towards a target made of feed-forward and aim error, one time step per
 * call. Unusable input is neutralised first; then the target speed, the wanted acceleration and
 * its jerk-limited change follow in turn. Velocity and acceleration carry over, so each step
 * continues from the last.
 */
#include "tracking/MotionLimiter.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}
} // namespace

double MotionLimiter::step(double error, double feedforward, double deadZone,
                           const AxisMotionSettings& settings, double dt) {
    // A state made non-finite from outside would otherwise stay so for good.
    if (!std::isfinite(velocity) || !std::isfinite(acceleration))
        reset();
    if (!(dt > 0) || !std::isfinite(dt))
        return velocity;
    error = finiteOr(error, 0);
    feedforward = finiteOr(feedforward, 0);
    if (std::isnan(deadZone))
        deadZone = 0;

    const double maxAcceleration = settings.acceleration();
    const double jerk = maxAcceleration / settings.easeTime();

    double e = 0;
    if (std::abs(error) > deadZone)
        e = error - std::copysign(deadZone, error);

    // The target speed is capped so that the axis can still stop at the aim point.
    const double stoppingLimit = std::sqrt(std::abs(e) * maxAcceleration);
    const double topSpeed = std::max(0.0, finiteOr(settings.maxSpeed, 0));
    double correction = std::clamp(settings.responsiveness * e, -stoppingLimit, stoppingLimit);
    // Clamping lets NaN through, for instance from a NaN responsiveness.
    if (std::isnan(correction))
        correction = 0;
    const double target = std::clamp(feedforward + correction, -topSpeed, topSpeed);

    const double difference = target - velocity;
    if (difference == 0) {
        acceleration = 0;
        return velocity;
    }
    // The largest acceleration that can still fade to zero at this jerk by the time the target is
    // reached. At inertia 0 the jerk is 60 / 0.15 = 400, so a difference of 2 asks for 40.
    const double wanted =
        std::copysign(std::min(std::sqrt(2 * jerk * std::abs(difference)), maxAcceleration), difference);
    double a = acceleration + std::clamp(wanted - acceleration, -jerk * dt, jerk * dt);
    a = std::clamp(a, -maxAcceleration, maxAcceleration);

    double next = velocity + a * dt;
    if ((difference > 0 && next > target) || (difference < 0 && next < target)) {
        next = target;
        a = 0;
    }
    acceleration = a;
    // A lowered maxSpeed applies at once, whatever the acceleration limit.
    velocity = std::clamp(next, -topSpeed, topSpeed);
    return velocity;
}

} // namespace velmora
