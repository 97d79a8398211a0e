#pragma once

#include "tracking/AxisMotionSettings.h"

namespace velmora {

// The motion state of one camera axis. Each step turns an aim error into a speed that can go on
// air: errors inside the hold box are ignored, the speed eases towards its target with limited
// acceleration and jerk, never overshoots it, and shrinks as the error shrinks so that the axis
// can stop on the aim point with the acceleration it has.
struct MotionLimiter {
    double velocity = 0;     // speed last commanded, degrees per second
    double acceleration = 0; // acceleration of the last step, degrees per second squared

    void reset() { *this = MotionLimiter{}; }

    // error and deadZone in degrees (the settings' own deadZone, a picture fraction, is not read),
    // feedforward in degrees per second, dt in seconds. Returns the new velocity, also stored.
    // Inputs that are not finite never leave the state non-finite: a bad error or feed-forward
    // counts as 0, a bad time step as no step at all.
    double step(double error, double feedforward, double deadZone, const AxisMotionSettings& settings,
                double dt);

    friend bool operator==(const MotionLimiter&, const MotionLimiter&) = default;
};

} // namespace velmora
