#pragma once

#include "tracking/Rect.h"

#include <map>
#include <string>

namespace velmora {

// What a camera reports about itself.
struct CameraInfo {
    std::string model;
    double minSpeed = 0.1;                      // slowest drive speed, degrees per second
    double maxSpeed = 100;                      // fastest drive speed
    ClosedRange<double> presetTimeRange{2, 99}; // allowed preset move durations, seconds
    std::map<int, std::string> presets;         // number -> name
    std::map<int, double> presetPans;           // number -> pan of that preset, when known

    // What the pipeline and the snapshot hold before a camera has answered.
    static CameraInfo placeholder() { return CameraInfo{}; }

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

} // namespace velmora
