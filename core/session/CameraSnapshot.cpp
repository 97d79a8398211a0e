#include "session/CameraSnapshot.h"

#include "session/CameraSession.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {
// Whole seconds for the status line, defined for every double: the settings file may hold any
// number, and a cast of NaN or of a value beyond the integer range is undefined. NaN reads as 0,
// values beyond the range as its ends.
std::string integer(double value) {
    constexpr double limit = 9223372036854775808.0; // 2^63, exactly representable
    long long whole = 0;
    if (std::isnan(value))
        whole = 0;
    else if (value >= limit)
        whole = std::numeric_limits<long long>::max();
    else if (value < -limit)
        whole = std::numeric_limits<long long>::min();
    else
        whole = static_cast<long long>(value);
    return std::to_string(whole);
}
} // namespace

std::string CameraSnapshot::statusText(const std::vector<Zone>& zones, double now) const {
    const int maxAttempts = CameraSession::maxAttempts;
    switch (connection) {
    case ConnectionStatus::connecting:
        return "Connecting…";
    case ConnectionStatus::disconnected:
        if (gaveUp)
            return "Couldn't connect";
        if (failedAttempts == 0)
            return "Disconnected";
        return "Not answering, trying again (" + std::to_string(std::min(failedAttempts + 1, maxAttempts)) +
               " of " + std::to_string(maxAttempts) + ")";
    case ConnectionStatus::connected:
        break;
    }
    // A connection works once pictures come, and tracking needs people to be looked for in them.
    if (waitingForPictures)
        return "Waiting for pictures";
    if (detectorProblem)
        return "Person detector failed";
    if (!isTracking)
        return "Tracking off";

    const Zone* zone = nullptr;
    if (auto id = phase.zoneID()) {
        auto it = std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == *id; });
        if (it != zones.end())
            zone = &*it;
    }
    const std::string zoneName = zone ? zone->name : "zone";
    const std::string presetNumber = std::to_string(zone ? zone->preset : 0);

    if (auto dwelling = phase.get<ZonePhase::Dwelling>()) {
        double dwellTime = zone ? zone->dwellTime : 0;
        double left = std::ceil(std::max(dwellTime - (now - dwelling->since), 0.0));
        return "Dwelling in " + zoneName + " (" + integer(left) + " s left)";
    }
    if (phase.is(ZonePhase::Kind::gliding))
        return "Easing onto preset " + presetNumber + " for " + zoneName;
    if (phase.is(ZonePhase::Kind::presetMoving))
        return "Moving to preset " + presetNumber + " for " + zoneName;
    if (phase.is(ZonePhase::Kind::holding))
        return "Holding preset for " + zoneName;

    if (lostPreset) {
        if (auto waiting = lostPreset->get<LostPresetStatus::Waiting>())
            return "Subject out of sight: preset " + std::to_string(waiting->preset) + " in " +
                   integer(std::ceil(std::max(waiting->at - now, 0.0))) + " s";
        if (auto moving = lostPreset->get<LostPresetStatus::Moving>())
            return "Subject lost: moving to preset " + std::to_string(moving->preset);
        return "Waiting for a subject";
    }
    if (!selectedID)
        return "Waiting for a subject";
    if (subjectVisible)
        return "Tracking";
    return "Subject out of sight";
}

} // namespace velmora
