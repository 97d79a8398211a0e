#pragma once

#include "tracking/Angle2D.h"
#include "tracking/Rect.h"
#include "tracking/UUID.h"

#include <optional>
#include <string>

namespace velmora {

// A preset zone: an area of the stage, as pan and tilt angles in the world (not picture positions),
// in which a subject who dwells long enough makes the camera move to one of its own presets.
struct Zone {
    UUID id;
    std::string name;
    bool enabled;
    double panMin;    // left edge, degrees
    double panMax;    // right edge
    double tiltMin;   // bottom edge
    double tiltMax;   // top edge
    double dwellTime; // seconds in the zone before the preset is recalled
    int preset;       // the camera's own preset number
    double moveTime;  // seconds asked for the preset move
    bool restoreZoom; // return to the earlier field of view when tracking resumes

    // Every field must be given. Each pair of edges is put in order, so a zone dragged from right to
    // left or from top to bottom comes out the same; assigning an edge later stores it as it is.
    Zone(UUID id, std::string name, bool enabled, double panMin, double panMax, double tiltMin,
         double tiltMax, double dwellTime, int preset, double moveTime, bool restoreZoom);

    // Whether the whole extent (the ranges, or the point alone on an axis without a range) lies
    // within the zone, edges included. `enabled` is not looked at.
    bool contains(Angle2D point, const std::optional<ClosedRange<double>>& panRange = std::nullopt,
                  const std::optional<ClosedRange<double>>& tiltRange = std::nullopt) const;

    friend bool operator==(const Zone&, const Zone&) = default;
};

} // namespace velmora
