/*
 * Builds the pan and tilt intervals from the box reaches, counting a reach of the wrong sign as
 * zero.
 */
#include "tracking/TrackedPerson.h"

#include <algorithm>

namespace velmora {

ClosedRange<double> TrackedPerson::panRange(double pan) const {
    return {pan + std::min(leftReach, 0.0), pan + std::max(rightReach, 0.0)};
}

ClosedRange<double> TrackedPerson::tiltRange(double tilt) const {
    return {tilt + std::min(bottomReach, 0.0), tilt + std::max(topReach, 0.0)};
}

} // namespace velmora
