#pragma once

#include "tracking/Detection.h"
#include "tracking/Image.h"

#include <stdexcept>
#include <vector>

namespace velmora {

// Finds the people in one decoded video frame. The camera client calls it once per frame, off the
// network threads; a failure leaves that frame without detections.
class PersonDetector {
public:
    virtual ~PersonDetector() = default;
    // Detections in normalised frame coordinates: bodies first (each with the face matched to
    // it), then faces that no body took. Throws PersonDetectorError (or another std::exception).
    virtual std::vector<Detection> detect(const Image& image) = 0;
};

// A detector failure; what() is the text shown to the operator.
class PersonDetectorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velmora
