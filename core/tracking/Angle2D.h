#pragma once

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// A direction: pan grows to the right, tilt grows upwards, both in degrees.
struct Angle2D {
    double pan = 0;
    double tilt = 0;

    static constexpr Angle2D zero() { return {0, 0}; }
    friend bool operator==(const Angle2D&, const Angle2D&) = default;
};

nlohmann::json toJson(const Angle2D& angle);
Angle2D angle2DFromJson(const nlohmann::json& json); // both keys required; throws JSONError

} // namespace velmora
