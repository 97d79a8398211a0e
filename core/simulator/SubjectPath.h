#pragma once

#include "tracking/Angle2D.h"

#include <vector>

namespace velmora {

// The presenter's movement as timed keyframes, an alternative to a route.
struct SubjectPath {
    struct Keyframe {
        double time = 0; // seconds on the world's path clock
        Angle2D position;
        Keyframe() = default;
        Keyframe(double time, double pan, double tilt) : time(time), position{pan, tilt} {}
        friend bool operator==(const Keyframe&, const Keyframe&) = default;
    };

    std::vector<Keyframe> keyframes; // sorted by time
    bool loops = false;

    SubjectPath() = default;
    // Sorts stably by time, so keyframes sharing a time keep their given order.
    SubjectPath(std::vector<Keyframe> keyframes, bool loops);

    // Linear between keyframes, held before the first and after the last. A looping path repeats
    // with the last keyframe's time as its period, counted from 0.
    Angle2D position(double t) const;

    friend bool operator==(const SubjectPath&, const SubjectPath&) = default;
};

} // namespace velmora
