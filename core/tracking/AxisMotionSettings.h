#pragma once

namespace velmora {

// The four dials that shape the motion of one camera axis.
struct AxisMotionSettings {
    double maxSpeed = 0;       // degrees per second; at or below 0 the axis stands still
    double inertia = 0;        // 0...1 (outside: the nearer end); heavier means gentler starts and stops
    double responsiveness = 0; // speed asked per degree of error beyond the hold box, 1/s
    double deadZone = 0; // half size of the hold box: a fraction of the picture width (pan) or height (tilt)

    // Largest acceleration, degrees per second squared: 60 at inertia 0 down to 1 at inertia 1.
    double acceleration() const;
    // Time over which the acceleration builds up, seconds: 0.15 at inertia 0 up to 0.75 at 1.
    double easeTime() const;

    friend bool operator==(const AxisMotionSettings&, const AxisMotionSettings&) = default;
};

} // namespace velmora
