#pragma once

#include "tracking/Rect.h"

#include <optional>

namespace velmora {

// One person found in a video frame, in normalised frame coordinates (origin top left, y down).
struct Detection {
    Rect rect; // body box
    Point aim; // the point to keep on the picture's aim point, normally the head
    bool faceVisible = false;
    std::optional<double> feetY; // y of the feet when they were seen or could be estimated

    Detection() = default;
    Detection(Rect rect, Point aim, bool faceVisible = false, std::optional<double> feetY = std::nullopt)
        : rect(rect), aim(aim), faceVisible(faceVisible), feetY(feetY) {}

    // headPosition is the fraction of the box height, from its top edge, at which the aim lies.
    static Detection fromBody(Rect bodyRect, double headPosition) {
        return Detection(bodyRect, Point{bodyRect.midX(), bodyRect.minY() + bodyRect.height * headPosition});
    }

    friend bool operator==(const Detection&, const Detection&) = default;
};

} // namespace velmora
