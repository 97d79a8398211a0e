#pragma once

#include <vector>

namespace velmora {

// The presenter's walk on the simulated stage: stops visited in order, then again from the first.
// The presenter always walks at tilt 0.
struct SubjectRoute {
    struct Stop {
        double pan = 0;   // degrees
        double pause = 0; // seconds standing here after arriving, times the scene's pauseScale
        double speed = 1; // factor on the scene's walkSpeed for the walk that leads to this stop
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    std::vector<Stop> stops;

    SubjectRoute() = default;
    explicit SubjectRoute(std::vector<Stop> stops) : stops(std::move(stops)) {}

    // The built-in route of the demo camera: from the pulpit out to both sides and back.
    static const SubjectRoute& demo();

    friend bool operator==(const SubjectRoute&, const SubjectRoute&) = default;
};

} // namespace velmora
