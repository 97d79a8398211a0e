#include "tracking/AxisMotionSettings.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
// Inertia as used: limited to 0...1. A value that is not a number counts as the heaviest, the
// gentlest motion, so a damaged dial can never make the camera jump.
double usedInertia(double inertia) {
    if (std::isnan(inertia))
        return 1;
    return std::clamp(inertia, 0.0, 1.0);
}
} // namespace

double AxisMotionSettings::acceleration() const {
    return 60 * std::pow(1.0 / 60, usedInertia(inertia));
}

double AxisMotionSettings::easeTime() const {
    if (inertia <= 0)
        return 0.15;
    return 0.15 + 0.6 * usedInertia(inertia);
}

} // namespace velmora
