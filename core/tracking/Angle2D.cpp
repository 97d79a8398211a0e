/*
 * Writes a direction as a JSON object holding the numbers pan and tilt, and reads the same two
 * keys back.
 */
#include "tracking/Angle2D.h"

#include "storage/Json.h"

#include <nlohmann/json.hpp>

namespace velmora {

nlohmann::json toJson(const Angle2D& angle) { return {{"pan", angle.pan}, {"tilt", angle.tilt}}; }

Angle2D angle2DFromJson(const nlohmann::json& value) {
    json::requireObject(value, "angle");
    return Angle2D{json::requiredNumber(value, "pan"), json::requiredNumber(value, "tilt")};
}

} // namespace velmora
