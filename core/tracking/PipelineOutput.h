#pragma once

#include "tracking/DriveCommand.h"
#include "tracking/ZoneAction.h"

#include <optional>
#include <vector>

namespace velmora {

// The result of one control tick.
struct PipelineOutput {
    // Absent: send nothing this tick, leaving the camera doing what it was last told. This is not the
    // same as a drive of (0, 0), which stops it.
    std::optional<DriveCommand> drive;
    std::vector<ZoneAction> actions; // for the session to carry out in order

    friend bool operator==(const PipelineOutput&, const PipelineOutput&) = default;
};

} // namespace velmora
