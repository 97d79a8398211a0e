#pragma once

#include <optional>
#include <string>

namespace velmora {

// The diagnostic record of one control tick.
struct TickTrace {
    double time = 0;                               // the tick's now
    double pan = 0, tilt = 0, hfov = 0;            // of the newest pose
    double stateAge = 0;                           // now minus the newest pose's time
    bool subjectVisible = false;                   // the tracker had a subject estimate at now
    std::optional<double> offsetX;                 // subject's distance from the aim point, picture widths
    std::optional<double> offsetY;                 // picture heights, positive upwards
    std::optional<double> subjectPanVelocity;      // degrees per second
    std::optional<double> commandPan, commandTilt; // the tick's drive, when one was produced
    double holdBoxScale = 0;                       // after the tick
    std::string phase;                             // the zone engine's phase after the tick
    int people = 0;                                // tracks in the tracker

    friend bool operator==(const TickTrace&, const TickTrace&) = default;
};

} // namespace velmora
