/*
 * Turns angles, axis motion settings, zones and tracking settings into JSON objects and back.
 * Writing copies the fields and checks nothing; reading first demands an object, then fetches each
 * key through the json helpers. The tracking settings nest the axis form under "pan" and "tilt",
 * and they alone tolerate missing keys, which fall back on a default-constructed TrackingSettings.
 * They are also where an older form is converted, so the stored version has to be consulted before
 * the result is stamped with the current one.
 */
#include "storage/TrackingJSON.h"

#include "storage/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {
// Files with a lower version, or none, have their detection smoothing shifted on reading. Raising
// this number alone would send files stored as 2 through that shift as well, so the test at the
// end of trackingSettingsFromJson has to be split first.
constexpr int currentFormatVersion = 2;
} // namespace

nlohmann::json toJson(const Angle2D& angle) {
    return {{"pan", angle.pan}, {"tilt", angle.tilt}};
}

Angle2D angle2DFromJson(const nlohmann::json& value) {
    json::requireObject(value, "angle");
    return Angle2D{json::requiredNumber(value, "pan"), json::requiredNumber(value, "tilt")};
}

nlohmann::json toJson(const AxisMotionSettings& settings) {
    return {{"maxSpeed", settings.maxSpeed},
            {"inertia", settings.inertia},
            {"responsiveness", settings.responsiveness},
            {"deadZone", settings.deadZone}};
}

AxisMotionSettings axisMotionSettingsFromJson(const nlohmann::json& value) {
    json::requireObject(value, "axis motion settings");
    AxisMotionSettings settings;
    settings.maxSpeed = json::requiredNumber(value, "maxSpeed");
    settings.inertia = json::requiredNumber(value, "inertia");
    settings.responsiveness = json::requiredNumber(value, "responsiveness");
    settings.deadZone = json::requiredNumber(value, "deadZone");
    return settings;
}

nlohmann::json toJson(const Zone& zone) {
    return nlohmann::json{{"id", zone.id.string()},         {"name", zone.name},
                          {"enabled", zone.enabled},        {"panMin", zone.panMin},
                          {"panMax", zone.panMax},          {"tiltMin", zone.tiltMin},
                          {"tiltMax", zone.tiltMax},        {"dwellTime", zone.dwellTime},
                          {"preset", zone.preset},          {"moveTime", zone.moveTime},
                          {"restoreZoom", zone.restoreZoom}};
}

Zone zoneFromJson(const nlohmann::json& value) {
    json::requireObject(value, "zone");
    // A text that is no UUID comes back as an empty result, which is turned into a JSONError so
    // that it fails like every other bad key of the zone.
    auto id = UUID::parse(json::asString(json::required(value, "id"), "id"));
    if (!id)
        throw JSONError("\u201Cid\u201D is not an identifier (UUID)");
    // The four zeros only fill the places of the edges, which are assigned after construction. The
    // bounds given for "preset" are those of int, so the narrowing cast is meant for a number that
    // fits.
    Zone zone(
        *id, json::asString(json::required(value, "name"), "name"),
        json::asBool(json::required(value, "enabled"), "enabled"), 0, 0, 0, 0,
        json::asNumber(json::required(value, "dwellTime"), "dwellTime"),
        static_cast<int>(json::asInteger(json::required(value, "preset"), "preset",
                                         std::numeric_limits<int>::min(), std::numeric_limits<int>::max())),
        json::asNumber(json::required(value, "moveTime"), "moveTime"),
        json::asBool(json::required(value, "restoreZoom"), "restoreZoom"));
    // Stored edges are taken as they are, not reordered.
    zone.panMin = json::asNumber(json::required(value, "panMin"), "panMin");
    zone.panMax = json::asNumber(json::required(value, "panMax"), "panMax");
    zone.tiltMin = json::asNumber(json::required(value, "tiltMin"), "tiltMin");
    zone.tiltMax = json::asNumber(json::required(value, "tiltMax"), "tiltMax");
    // A zone can leave here with panMin above panMax, or with a dwell time out of range;
    // keepWithinLimits is the step that corrects both.
    return zone;
}

nlohmann::json toJson(const TrackingSettings& s) {
    nlohmann::json j = nlohmann::json::object();
    j["pan"] = toJson(s.pan);
    j["tilt"] = toJson(s.tilt);
    j["tiltEnabled"] = s.tiltEnabled;
    j["framingX"] = s.framingX;
    j["framingY"] = s.framingY;
    j["anticipation"] = s.anticipation;
    j["deadZoneEnabled"] = s.deadZoneEnabled;
    j["smartDeadZone"] = s.smartDeadZone;
    j["deadZoneSettleTime"] = s.deadZoneSettleTime;
    j["deadZoneGrowTime"] = s.deadZoneGrowTime;
    // Written like the rest, but trackingSettingsFromJson ignores it, so editing this key in a
    // file changes nothing.
    j["videoDelay"] = s.videoDelay;
    j["autoSelect"] = s.autoSelect;
    if (s.resumeWhenLostAfter)
        j["resumeWhenLostAfter"] = *s.resumeWhenLostAfter;
    j["detectionSmoothing"] = s.detectionSmoothing;
    // The version the value carries is written, not currentFormatVersion. Settings holding a lower
    // version and a smoothing of 0.7 would therefore come back with about 0.2.
    j["formatVersion"] = s.formatVersion;
    j["pursueWhenLost"] = s.pursueWhenLost;
    if (s.lostPreset)
        j["lostPreset"] = *s.lostPreset;
    j["lostPresetDelay"] = s.lostPresetDelay;
    j["lostPresetMoveTime"] = s.lostPresetMoveTime;
    j["zoomEnabled"] = s.zoomEnabled;
    j["glideIntoPresets"] = s.glideIntoPresets;
    return j;
}

TrackingSettings trackingSettingsFromJson(const nlohmann::json& j) {
    json::requireObject(j, "tracking settings");
    // Supplies the fallback for the keys below. The result starts out equal to it, so "pan" and
    // "tilt" keep their defaults when their keys are absent.
    const TrackingSettings defaults;
    TrackingSettings s;
    if (auto* pan = json::member(j, "pan"))
        s.pan = json::within("pan", [&] { return axisMotionSettingsFromJson(*pan); });
    if (auto* tilt = json::member(j, "tilt"))
        s.tilt = json::within("tilt", [&] { return axisMotionSettingsFromJson(*tilt); });
    s.tiltEnabled = json::boolean(j, "tiltEnabled", defaults.tiltEnabled);
    s.framingX = json::number(j, "framingX", defaults.framingX);
    s.framingY = json::number(j, "framingY", defaults.framingY);
    s.anticipation = json::number(j, "anticipation", defaults.anticipation);
    s.deadZoneEnabled = json::boolean(j, "deadZoneEnabled", defaults.deadZoneEnabled);
    s.smartDeadZone = json::boolean(j, "smartDeadZone", defaults.smartDeadZone);
    s.deadZoneSettleTime = json::number(j, "deadZoneSettleTime", defaults.deadZoneSettleTime);
    s.deadZoneGrowTime = json::number(j, "deadZoneGrowTime", defaults.deadZoneGrowTime);
    // The video delay is a property of the build, not of the file: whatever was stored, the
    // default applies.
    s.videoDelay = defaults.videoDelay;
    s.autoSelect = json::boolean(j, "autoSelect", defaults.autoSelect);
    // There is no fallback value here: absence is itself a setting and has to survive a round
    // trip, which is why toJson leaves the key out.
    s.resumeWhenLostAfter = json::optNumber(j, "resumeWhenLostAfter");
    s.detectionSmoothing = json::number(j, "detectionSmoothing", defaults.detectionSmoothing);
    // Kept as an optional, because a file without a version counts as older and must not be
    // mistaken for a current one.
    const auto storedVersion = json::optInteger(j, "formatVersion");
    s.pursueWhenLost = json::boolean(j, "pursueWhenLost", defaults.pursueWhenLost);
    if (auto preset = json::optInteger(j, "lostPreset"))
        s.lostPreset = static_cast<int>(*preset);
    s.lostPresetDelay = json::number(j, "lostPresetDelay", defaults.lostPresetDelay);
    s.lostPresetMoveTime = json::number(j, "lostPresetMoveTime", defaults.lostPresetMoveTime);
    s.zoomEnabled = json::boolean(j, "zoomEnabled", defaults.zoomEnabled);
    s.glideIntoPresets = json::boolean(j, "glideIntoPresets", defaults.glideIntoPresets);

    // Older files stored smoothing on a scale shifted by one half: their 0.5 is today's 0.
    if (!storedVersion || *storedVersion < currentFormatVersion)
        s.detectionSmoothing =
            j.contains("detectionSmoothing") ? std::max(0.0, s.detectionSmoothing - 0.5) : 0;
    // Stamped whatever the file said, so that the next write pairs the converted smoothing with
    // the current version and it is not shifted a second time.
    s.formatVersion = currentFormatVersion;
    return s;
}

} // namespace velmora
