/*
 * Converts a single-camera preset to and from JSON and answers which cameras it suits. Absent
 * optional parts stay absent through writing and reading, and a bad part throws, so no half-read
 * preset is returned.
 */
#include "storage/SettingsPreset.h"

#include "storage/Json.h"
#include "storage/TrackingJSON.h"

#include <nlohmann/json.hpp>

namespace velmora {

// A preset for any camera begins with the slash: "/Stage".
std::string SettingsPreset::id() const {
    return cameraHost.value_or("") + "/" + name;
}

bool SettingsPreset::belongs(std::string_view presetKey) const {
    return !cameraHost || *cameraHost == presetKey;
}

nlohmann::json toJson(const SettingsPreset& preset) {
    // nlohmann::json makes an object of this list because each element is a pair that begins with
    // a string.
    nlohmann::json object = {{"name", preset.name}, {"settings", toJson(preset.settings)}};
    if (preset.zones) {
        // Starting from an array writes an empty zone list as [] and not as null, which would read
        // back as absent.
        nlohmann::json zones = nlohmann::json::array();
        for (const auto& zone : *preset.zones)
            zones.push_back(toJson(zone));
        object["zones"] = std::move(zones);
    }
    if (preset.cameraHost)
        object["cameraHost"] = *preset.cameraHost;
    return object;
}

SettingsPreset settingsPresetFromJson(const nlohmann::json& object) {
    json::requireObject(object, "preset");
    auto* settings = json::member(object, "settings");
    if (!settings)
        throw JSONError("\u201Csettings\u201D is missing");
    json::requireObject(*settings, "settings");

    SettingsPreset preset;
    preset.name = json::requiredString(object, "name");
    preset.settings = trackingSettingsFromJson(*settings);
    if (auto* zones = json::member(object, "zones")) {
        json::requireArray(*zones, "zones");
        // Makes the list present before the loop, so that [] yields an empty list.
        preset.zones.emplace();
        for (const auto& zone : *zones)
            preset.zones->push_back(zoneFromJson(zone));
    }
    preset.cameraHost = json::optString(object, "cameraHost");
    return preset;
}

} // namespace velmora
