#pragma once

#include "session/ConnectionStatus.h"
#include "tracking/CameraInfo.h"
#include "tracking/HoldBox.h"
#include "tracking/Image.h"
#include "tracking/LostPresetStatus.h"
#include "tracking/PTZState.h"
#include "tracking/TrackedPerson.h"
#include "tracking/Zone.h"
#include "tracking/ZonePhase.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Everything the rest of the application knows about one camera at one moment. The session owns
// one, changes it field by field and publishes copies of it.
struct CameraSnapshot {
    ImageRef image;                    // the latest video frame; kept when the connection ends
    std::vector<TrackedPerson> people; // tracks, each rect replaced by its display box
    std::optional<int> selectedID;
    bool subjectVisible = false;
    std::optional<PTZState> ptz;
    ZonePhase phase;
    bool isTracking = false;
    ConnectionStatus connection = ConnectionStatus::disconnected;
    // Connected, and no picture has arrived since: the connection is not yet known to work.
    bool waitingForPictures = false;
    // Why nobody can be looked for in the pictures of this connection (the newest picture's
    // detector problem); none while the detector works.
    std::optional<std::string> detectorProblem;
    CameraInfo info = CameraInfo::placeholder();
    std::optional<std::string> error;
    int failedAttempts = 0;
    bool gaveUp = false;
    double framesPerSecond = 0; // frames of the last 2 seconds, per second
    double capturedAt = 0;      // arrival time of the frame in image
    std::optional<HoldBox> holdBox;
    std::optional<LostPresetStatus> lostPreset;

    // The one-line status under the picture.
    std::string statusText(const std::vector<Zone>& zones, double now) const;
};

} // namespace velmora
