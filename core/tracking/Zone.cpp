/*
 * Builds zones, tests whether a subject lies inside one, and converts zones to and from JSON.
 * Reading goes through required() for each field, so the first one missing ends the read with a
 * JSONError and no partial zone is returned.
 */
#include "tracking/Zone.h"

#include "tracking/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace velmora {

// Inside the initialisers the names mean the parameters, not the members, so both edges of a pair
// are computed from the untouched arguments: panMin 30 and panMax -10 are stored as -10 and 30.
Zone::Zone(UUID id, std::string name, bool enabled, double panMin, double panMax, double tiltMin,
           double tiltMax, double dwellTime, int preset, double moveTime, bool restoreZoom)
    : id(id), name(std::move(name)), enabled(enabled), panMin(std::min(panMin, panMax)),
      panMax(std::max(panMin, panMax)), tiltMin(std::min(tiltMin, tiltMax)),
      tiltMax(std::max(tiltMin, tiltMax)), dwellTime(dwellTime), preset(preset), moveTime(moveTime),
      restoreZoom(restoreZoom) {}

bool Zone::contains(Angle2D point, const std::optional<ClosedRange<double>>& panRange,
                    const std::optional<ClosedRange<double>>& tiltRange) const {
    // An axis without a range shrinks to the point itself, so one comparison serves both cases.
    // With zone edges 10 and 20, a pan of 19 alone is inside, but a pan range of 17 to 21 is not.
    const ClosedRange<double> pr = panRange.value_or(ClosedRange<double>{point.pan, point.pan});
    const ClosedRange<double> tr = tiltRange.value_or(ClosedRange<double>{point.tilt, point.tilt});
    return panMin <= pr.lowerBound && pr.upperBound <= panMax && tiltMin <= tr.lowerBound &&
           tr.upperBound <= tiltMax;
}

nlohmann::json toJson(const Zone& zone) {
    return nlohmann::json{{"id", zone.id.string()},         {"name", zone.name},
                          {"enabled", zone.enabled},        {"panMin", zone.panMin},
                          {"panMax", zone.panMax},          {"tiltMin", zone.tiltMin},
                          {"tiltMax", zone.tiltMax},        {"dwellTime", zone.dwellTime},
                          {"preset", zone.preset},          {"moveTime", zone.moveTime},
                          {"restoreZoom", zone.restoreZoom}};
}

namespace {
const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    if (auto* value = json::member(object, key))
        return *value;
    throw JSONError(std::string("\u201C") + key + "\u201D is missing");
}
} // namespace

// Turns a missing key or an unparsable id into a JSONError.
Zone zoneFromJson(const nlohmann::json& value) {
    json::requireObject(value, "zone");
    auto id = UUID::parse(json::asString(required(value, "id"), "id"));
    if (!id)
        throw JSONError("\u201Cid\u201D is not an identifier (UUID)");
    // The four zeros only fill the edge parameters, because passing the stored edges here would
    // sort them. The bounds given for the preset are those of int, to suit the narrowing cast.
    Zone zone(
        *id, json::asString(required(value, "name"), "name"),
        json::asBool(required(value, "enabled"), "enabled"), 0, 0, 0, 0,
        json::asNumber(required(value, "dwellTime"), "dwellTime"),
        static_cast<int>(json::asInteger(required(value, "preset"), "preset", std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max())),
        json::asNumber(required(value, "moveTime"), "moveTime"),
        json::asBool(required(value, "restoreZoom"), "restoreZoom"));
    // Stored edges are taken as they are, not reordered.
    zone.panMin = json::asNumber(required(value, "panMin"), "panMin");
    // A stored pair of 20 and 10 therefore stays that way, and such a zone contains no point.
    zone.panMax = json::asNumber(required(value, "panMax"), "panMax");
    zone.tiltMin = json::asNumber(required(value, "tiltMin"), "tiltMin");
    zone.tiltMax = json::asNumber(required(value, "tiltMax"), "tiltMax");
    return zone;
}

} // namespace velmora
