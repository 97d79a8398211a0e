#pragma once

#include "tracking/Detection.h"
#include "tracking/Image.h"

#include <vector>

namespace velmora {

// One decoded video frame and the people found in it.
struct DetectionFrame {
    ImageRef image;                    // may be empty
    std::vector<Detection> detections; // in the detector's order
    double arrivalTime = 0;            // hostTime() when the frame arrived, before detection
};

} // namespace velmora
