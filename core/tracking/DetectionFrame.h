#pragma once

#include "tracking/Detection.h"
#include "tracking/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One decoded video frame and the people found in it.
struct DetectionFrame {
    ImageRef image;                    // may be empty
    std::vector<Detection> detections; // in the detector's order
    double arrivalTime = 0;            // hostTime() when the frame arrived, before detection
    // Why nobody could be looked for in this picture: the detector could not be started, or it
    // failed on it. None when the detector ran, and for a camera without one.
    std::optional<std::string> detectorProblem{};
};

} // namespace velmora
