#pragma once

// The stored form of the tracking values: one coder for the settings file, the presets and the
// export, kept out of the values themselves so that the model knows nothing of any file format.

#include "tracking/Angle2D.h"
#include "tracking/AxisMotionSettings.h"
#include "tracking/TrackingSettings.h"
#include "tracking/Zone.h"

#include <nlohmann/json_fwd.hpp>

namespace velmora {

nlohmann::json toJson(const Angle2D& angle);
Angle2D angle2DFromJson(const nlohmann::json& json); // both keys required; throws JSONError

// All four keys are written, and all four are needed to read one back (throws JSONError).
nlohmann::json toJson(const AxisMotionSettings& settings);
AxisMotionSettings axisMotionSettingsFromJson(const nlohmann::json& json);

// Every key is written. Reading needs every key with a value of its kind (a missing key, a null or
// a wrong kind throws JSONError) and stores the edges as read.
nlohmann::json toJson(const Zone& zone);
Zone zoneFromJson(const nlohmann::json& json);

// Absent optionals are left out rather than written as null.
nlohmann::json toJson(const TrackingSettings& settings);

// Every key is optional: a missing or null key takes the default (a missing
// "resumeWhenLostAfter" or "lostPreset" is absent). A key of the wrong kind, or a "pan" or "tilt"
// object short of one of its keys, fails the whole read with JSONError. The video delay is never
// read, and files older than the current form have their detection smoothing converted.
TrackingSettings trackingSettingsFromJson(const nlohmann::json& json);

} // namespace velmora
