#pragma once

#include "tracking/Angle2D.h"
#include "tracking/PTZState.h"
#include "tracking/Rect.h"

namespace velmora {

// The mapping between a point in the picture (normalised, origin top left, y down) and a world
// direction, for a pinhole camera with a 16:9 picture whatever the real video format. Pan and tilt
// map independently: the horizontal position depends only on the pan difference, the vertical
// only on the tilt difference. Every part of the system that places a direction in the picture
// goes through here so that they all agree.
struct Geometry {
    Geometry() = delete;

    static constexpr double aspectRatio = 16.0 / 9.0;

    // Vertical field of view, degrees, of a picture with the given horizontal one.
    static double vfov(double hfov);
    // The direction seen at a picture point from the pose (only pan, tilt and hfov are read).
    static Angle2D worldAngle(Point point, const PTZState& ptz);
    // Where a direction is seen in the picture. Not limited to the unit square: a direction off
    // screen gives a point outside it. Differences beyond 89 degrees count as 89, which keeps the
    // result finite; directions behind the camera are not told apart.
    static Point screenPoint(Angle2D angle, const PTZState& ptz);
};

} // namespace velmora
