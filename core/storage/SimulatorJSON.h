#pragma once

// The stored form of the simulated stage's values.

#include "tracking/SimRenderOptions.h"
#include "tracking/SimScene.h"

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// Writes all twelve keys.
nlohmann::json toJson(const SimScene& scene);
// A missing or null key keeps its default; a key that is present but not a number throws JSONError.
SimScene simSceneFromJson(const nlohmann::json& json);

// Writes all four keys.
nlohmann::json toJson(const SimRenderOptions& options);
// All four keys are required booleans; anything else throws JSONError.
SimRenderOptions simRenderOptionsFromJson(const nlohmann::json& json);

} // namespace velmora
