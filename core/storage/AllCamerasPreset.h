#pragma once

#include "storage/CameraConfig.h"
#include "tracking/TrackingSettings.h"
#include "tracking/Zone.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The dials and zones of every camera at one moment, one entry per camera.
struct AllCamerasPreset {
    struct Entry {
        std::string cameraHost; // presetKey of the camera the entry was taken from
        std::string cameraName; // for display only; matching uses cameraHost
        TrackingSettings settings;
        std::vector<Zone> zones;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::string name; // also its identity
    std::vector<Entry> cameras;

    // One entry per camera in list order. Cameras sharing a preset key (two simulated cameras, say)
    // give several entries with the same cameraHost.
    static AllCamerasPreset capturing(std::string name, const std::vector<CameraConfig>& cameras);

    const std::string& id() const { return name; }
    // The first entry whose cameraHost equals the key exactly.
    std::optional<Entry> entry(std::string_view presetKey) const;

    friend bool operator==(const AllCamerasPreset&, const AllCamerasPreset&) = default;
};

// Every key is written and every key is required to read (throws JSONError).
nlohmann::json toJson(const AllCamerasPreset& preset);
AllCamerasPreset allCamerasPresetFromJson(const nlohmann::json& json);

} // namespace velmora
