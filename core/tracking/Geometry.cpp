/*
 * Converts between picture points and world directions using the tangent of half the field of
 * view, so within 89 degrees of the pose the two mappings undo each other.
 */
#include "tracking/Geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {
constexpr double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}
constexpr double degrees(double radians) {
    return radians * 180 / std::numbers::pi;
}
double halfTan(double hfov) {
    return std::tan(radians(hfov) / 2);
}
} // namespace

double Geometry::vfov(double hfov) {
    return 2 * degrees(std::atan(halfTan(hfov) / aspectRatio));
}

Angle2D Geometry::worldAngle(Point point, const PTZState& ptz) {
    const double k = halfTan(ptz.hfov);
    // x = 0.5 gives the pose's own pan and x = 1 adds hfov / 2.
    return Angle2D{ptz.pan + degrees(std::atan(k * (2 * point.x - 1))),
                   ptz.tilt + degrees(std::atan(k / aspectRatio * (1 - 2 * point.y)))};
}

Point Geometry::screenPoint(Angle2D angle, const PTZState& ptz) {
    const double k = halfTan(ptz.hfov);
    // The tangent changes sign past 90 degrees, which would put the point on the wrong side.
    const double dp = std::clamp(angle.pan - ptz.pan, -89.0, 89.0);
    const double dt = std::clamp(angle.tilt - ptz.tilt, -89.0, 89.0);
    return Point{(std::tan(radians(dp)) / k + 1) * 0.5,
                 (1 - std::tan(radians(dt)) / (k / aspectRatio)) * 0.5};
}

} // namespace velmora
