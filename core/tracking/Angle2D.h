#pragma once

namespace velmora {

// A direction: pan grows to the right, tilt grows upwards, both in degrees.
struct Angle2D {
    double pan = 0;
    double tilt = 0;

    static constexpr Angle2D zero() { return {0, 0}; }
    friend bool operator==(const Angle2D&, const Angle2D&) = default;
};

} // namespace velmora
