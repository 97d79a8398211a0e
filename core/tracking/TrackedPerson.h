#pragma once

#include "tracking/Angle2D.h"
#include "tracking/Rect.h"

#include <optional>

namespace velmora {

// One person followed by the subject tracker, in world directions (degrees), independent of where
// the camera points.
struct TrackedPerson {
    int id = 0;                      // fixed for the track's life, never reused
    Angle2D position;                // filtered direction plus the lag term: what everyone else uses
    Angle2D velocity;                // degrees per second
    Rect rect;                       // body box of the last matched detection, normalised frame coordinates
    double lastSeen = 0;             // capture time of the last frame that updated the track
    int sightings = 0;               // frames that matched the track, the creating one included
    double leftReach = 0;            // pan of the box's left edge minus the pan of the aim point
    double rightReach = 0;           // pan of the box's right edge minus the pan of the aim point
    double topReach = 0;             // tilt of the box's top edge minus the tilt of the aim point
    double bottomReach = 0;          // tilt of the box's bottom edge minus the tilt of the aim point
    std::optional<double> footReach; // tilt of the feet minus the tilt of the aim point, once seen
    Angle2D filtered;                // low-pass state: the smoothed direction without the lag term
    Angle2D lastMeasured;            // last measured direction of the aim point
    // Where the aim point lies in the body box (x from the box centre, y from its top, as fractions
    // of the box size), learned from frames that showed a face.
    std::optional<Point> headOffset;

    // The pan and tilt intervals the person's box covers when the aim point is at the given
    // direction; they always contain that direction.
    ClosedRange<double> panRange(double pan) const;
    ClosedRange<double> tiltRange(double tilt) const;

    friend bool operator==(const TrackedPerson&, const TrackedPerson&) = default;
};

} // namespace velmora
