/*
 * Turns a camera record into its JSON object and back, and derives the key by which presets find
 * the camera. What depends on the kind comes from the CameraKind table in both directions, so the
 * word written for a kind is the word recognised on reading. Reading is all or nothing: a failure
 * leaves by exception, and no partly filled camera is returned.
 */
#include "storage/CameraConfig.h"

#include "storage/CameraKind.h"
#include "storage/Json.h"
#include "storage/TrackingJSON.h"
#include "storage/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// A key holding null counts as missing, because json::member treats it so. The reference points
// into `object`, which must outlive it.
const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    if (auto* value = json::member(object, key))
        return *value;
    throw JSONError(std::string("\u201C") + key + "\u201D is missing");
}

} // namespace

std::string CameraConfig::presetKey() const {
    const CameraKind& entry = CameraKind::of(kind);
    if (!entry.needsAddress)
        return std::string(entry.rawValue);
    // A host typed as " CAM-1 " gives "cam-1", so differences in case or outer spaces don't part a
    // camera from its presets. Two cameras with the same host share one key.
    return text::lowercased(text::trimSpaces(host));
}

std::optional<CameraConfig::Kind> cameraKindFromRawValue(std::string_view raw) {
    if (const CameraKind* entry = CameraKind::named(raw))
        return entry->kind;
    return std::nullopt;
}

const char* rawValue(CameraConfig::Kind kind) {
    // The table's raw values are literals, so their text ends where the view does.
    return CameraKind::of(kind).rawValue.data();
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
    // An absent password leaves no key, which optString reads back as absent. An empty but present
    // password is still written.
    if (camera.password)
        object["password"] = *camera.password;
    return object;
}

CameraConfig cameraConfigFromJson(const nlohmann::json& object) {
    json::requireObject(object, "camera");
    auto id = UUID::parse(json::requiredString(object, "id"));
    if (!id)
        throw JSONError("\u201Cid\u201D is not an identifier (UUID)");
    auto kind = cameraKindFromRawValue(json::requiredString(object, "kind"));
    if (!kind)
        throw JSONError("\u201Ckind\u201D is not a known camera kind");

    // Both shapes are checked before use: size() below would count an object's members, or take a
    // bare text for one element. The references stay valid while `object` lives.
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
    camera.settings = json::within("tracking settings", [&] { return trackingSettingsFromJson(settings); });
    // Zones keep their order in the file, which is their drawing order. Messages count from 1, so
    // a fault in zones[0] is reported for "zone 1".
    for (std::size_t i = 0; i < zones.size(); ++i)
        camera.zones.push_back(
            json::within("zone " + std::to_string(i + 1), [&] { return zoneFromJson(zones[i]); }));
    return camera;
}

} // namespace velmora
