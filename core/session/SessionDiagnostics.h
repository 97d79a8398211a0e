#pragma once

#include "tracking/CameraInfo.h"
#include "tracking/TickTrace.h"
#include "tracking/TrackingSettings.h"

#include <map>
#include <string>
#include <vector>

namespace velmora {

// A copy of a session's logs and state at one moment, for the remote diagnostics answer.
struct SessionDiagnostics {
    std::vector<TickTrace> ticks;     // oldest first
    std::vector<double> frameTimes;   // arrival times of the logged frames
    std::vector<int> frameDetections; // people in each logged frame
    std::vector<double> stateTimes;   // times of the poses received
    std::map<std::string, double> transport;
    TrackingSettings settings;
    CameraInfo info;
};

} // namespace velmora
