#pragma once

#include "tracking/Angle2D.h"
#include "tracking/Rect.h"

namespace velmora {

// The followed person predicted to a moment.
struct SubjectEstimate {
    Angle2D position;              // direction, degrees
    Angle2D velocity;              // degrees per second
    ClosedRange<double> panRange;  // pan interval covered by the person's box at position
    ClosedRange<double> tiltRange; // tilt interval covered by the person's box at position

    friend bool operator==(const SubjectEstimate&, const SubjectEstimate&) = default;
};

} // namespace velmora
