#pragma once

#include "tracking/TrackingSettings.h"
#include "tracking/Zone.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A named set of one camera's dials and, optionally, its zones.
struct SettingsPreset {
    std::string name;
    TrackingSettings settings;
    // Absent: applying the preset leaves the camera's zones alone; present (even empty): replaces them.
    std::optional<std::vector<Zone>> zones;
    // Absent: for any camera; present: the presetKey of the one camera it belongs to.
    std::optional<std::string> cameraHost;

    // Its identity in lists: cameraHost (or nothing), "/", name.
    std::string id() const;
    // True when the preset is for any camera or for the camera with this preset key (exact match).
    bool belongs(std::string_view presetKey) const;

    friend bool operator==(const SettingsPreset&, const SettingsPreset&) = default;
};

// "zones" and "cameraHost" only when present.
nlohmann::json toJson(const SettingsPreset& preset);
// "name" and "settings" required, the others optional (null counts as absent); throws JSONError.
SettingsPreset settingsPresetFromJson(const nlohmann::json& json);

} // namespace velmora
