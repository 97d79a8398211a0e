#pragma once

#include "model/SubjectHeight.h"
#include "session/CameraSnapshot.h"

#include <optional>

namespace velmora {

// Whose height the shot sizes are worked out from, and that person's measured height: the followed
// person, or without one the person nearest the middle of the picture (the earlier one on a tie).
// A height comes only from a sighting younger than 0.6 s, and a change of up to 5 % keeps the one
// measured before, so that measuring noise does not recompute a shot; another person starts
// without one.
struct SubjectMeasure {
    std::optional<int> subject;
    std::optional<SubjectHeight> height;

    // The measure after a snapshot, at `now` (seconds of hostTime()).
    SubjectMeasure next(const CameraSnapshot& snapshot, double now) const;
};

} // namespace velmora
