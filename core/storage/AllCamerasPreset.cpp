/*
 * Gathers the key, name, settings and zones of each configured camera into a named preset and
 * converts such presets to and from JSON. Reading checks the shape of each level before its
 * contents, and a missing key or wrong type throws, so no half-read preset is returned.
 */
#include "storage/AllCamerasPreset.h"

#include "tracking/Json.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// Names the missing key in the error, so callers need no check of their own.
const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    if (auto* value = json::member(object, key))
        return *value;
    throw JSONError(std::string("\u201C") + key + "\u201D is missing");
}

nlohmann::json toJson(const AllCamerasPreset::Entry& entry) {
    nlohmann::json zones = nlohmann::json::array();
    for (const auto& zone : entry.zones)
        zones.push_back(velmora::toJson(zone));
    return {
        {"cameraHost", entry.cameraHost},
        {"cameraName", entry.cameraName},
        {"settings", velmora::toJson(entry.settings)},
        {"zones", std::move(zones)},
    };
}

AllCamerasPreset::Entry entryFromJson(const nlohmann::json& object) {
    json::requireObject(object, "camera entry");
    const auto& settings = required(object, "settings");
    json::requireObject(settings, "settings");
    const auto& zones = required(object, "zones");
    // Must come before the loop: nlohmann::json also iterates over an object's values and treats
    // null as empty, so null would otherwise pass as a camera without zones.
    json::requireArray(zones, "zones");

    AllCamerasPreset::Entry entry;
    entry.cameraHost = json::requiredString(object, "cameraHost");
    entry.cameraName = json::requiredString(object, "cameraName");
    entry.settings = trackingSettingsFromJson(settings);
    for (const auto& zone : zones)
        entry.zones.push_back(zoneFromJson(zone));
    return entry;
}

} // namespace

AllCamerasPreset AllCamerasPreset::capturing(std::string name, const std::vector<CameraConfig>& cameras) {
    AllCamerasPreset preset{std::move(name), {}};
    // The four values fill Entry by position and must follow the order of its fields.
    for (const auto& camera : cameras)
        preset.cameras.push_back({camera.presetKey(), camera.name, camera.settings, camera.zones});
    return preset;
}

// Returns a copy, so the result stays valid after the preset changes or goes away.
std::optional<AllCamerasPreset::Entry> AllCamerasPreset::entry(std::string_view presetKey) const {
    for (const auto& e : cameras) {
        if (e.cameraHost == presetKey)
            return e;
    }
    return std::nullopt;
}

nlohmann::json toJson(const AllCamerasPreset& preset) {
    nlohmann::json cameras = nlohmann::json::array();
    for (const auto& entry : preset.cameras)
        cameras.push_back(toJson(entry));
    return {{"name", preset.name}, {"cameras", std::move(cameras)}};
}

AllCamerasPreset allCamerasPresetFromJson(const nlohmann::json& object) {
    json::requireObject(object, "preset");
    const auto& cameras = required(object, "cameras");
    json::requireArray(cameras, "cameras");
    AllCamerasPreset preset;
    preset.name = json::requiredString(object, "name");
    for (const auto& entry : cameras)
        preset.cameras.push_back(entryFromJson(entry));
    return preset;
}

} // namespace velmora
