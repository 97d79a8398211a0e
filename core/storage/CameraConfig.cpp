#include "storage/CameraConfig.h"

#include "storage/Json.h"
#include "storage/TrackingJSON.h"
#include "storage/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    if (auto* value = json::member(object, key))
        return *value;
    throw JSONError(std::string("missing \"") + key + "\"");
}

} // namespace

std::string CameraConfig::presetKey() const {
    if (kind == Kind::simulator)
        return "simulator";
    return text::lowercased(text::trimSpaces(host));
}

std::optional<CameraConfig::Kind> cameraKindFromRawValue(std::string_view raw) {
    if (raw == "canon")
        return CameraConfig::Kind::canon;
    if (raw == "simulator")
        return CameraConfig::Kind::simulator;
    return std::nullopt;
}

const char* rawValue(CameraConfig::Kind kind) {
    switch (kind) {
    case CameraConfig::Kind::canon:
        return "canon";
    case CameraConfig::Kind::simulator:
        return "simulator";
    }
    return "canon";
}

nlohmann::json toJson(const CameraConfig& camera) {
    nlohmann::json zones = nlohmann::json::array();
    for (const auto& zone : camera.zones)
        zones.push_back(toJson(zone));
    nlohmann::json object = {
        {"id", camera.id.string()},
        {"name", camera.name},
        {"kind", rawValue(camera.kind)},
        {"host", camera.host},
        {"username", camera.username},
        {"videoStream", camera.videoStream},
        {"settings", toJson(camera.settings)},
        {"zones", std::move(zones)},
    };
    if (camera.password)
        object["password"] = *camera.password;
    return object;
}

CameraConfig cameraConfigFromJson(const nlohmann::json& object) {
    json::requireObject(object, "camera");
    auto id = UUID::parse(json::requiredString(object, "id"));
    if (!id)
        throw JSONError("\"id\" is not a UUID");
    auto kind = cameraKindFromRawValue(json::requiredString(object, "kind"));
    if (!kind)
        throw JSONError("\"kind\" is not a known camera kind");

    const auto& settings = required(object, "settings");
    json::requireObject(settings, "settings");
    const auto& zones = required(object, "zones");
    json::requireArray(zones, "zones");

    CameraConfig camera;
    camera.id = *id;
    camera.name = json::requiredString(object, "name");
    camera.kind = *kind;
    camera.host = json::requiredString(object, "host");
    camera.username = json::requiredString(object, "username");
    camera.password = json::optString(object, "password");
    camera.videoStream = json::asInteger(required(object, "videoStream"), "videoStream");
    camera.settings = trackingSettingsFromJson(settings);
    for (const auto& zone : zones)
        camera.zones.push_back(zoneFromJson(zone));
    return camera;
}

} // namespace velmora
