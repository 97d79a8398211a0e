#pragma once

#include "model/CameraModel.h"
#include "storage/CameraConfig.h"
#include "tracking/TrackingSettings.h"
#include "tracking/UUID.h"
#include "tracking/Zone.h"

#include <algorithm>
#include <utility>

namespace velmora {

// One user action of the inspector is one edit of the camera's settings record: a copy is changed
// and stored back, and the camera model decides what the change means (send dials or zones to the
// session, ask for the delayed save). Nothing here saves or sends by itself.

template <typename Edit> void editConfig(CameraModel& camera, Edit&& edit) {
    CameraConfig config = camera.config();
    std::forward<Edit>(edit)(config);
    camera.setConfig(std::move(config));
}

template <typename Edit> void editSettings(CameraModel& camera, Edit&& edit) {
    editConfig(camera, [&](CameraConfig& config) { std::forward<Edit>(edit)(config.settings); });
}

// Edits the zone with that identity; a zone that has gone meanwhile (deleted on the picture or
// remotely) is left alone and nothing is stored.
template <typename Edit> bool editZone(CameraModel& camera, const UUID& zone, Edit&& edit) {
    CameraConfig config = camera.config();
    const auto found =
        std::find_if(config.zones.begin(), config.zones.end(), [&](const Zone& z) { return z.id == zone; });
    if (found == config.zones.end())
        return false;
    std::forward<Edit>(edit)(*found);
    camera.setConfig(std::move(config));
    return true;
}

} // namespace velmora
