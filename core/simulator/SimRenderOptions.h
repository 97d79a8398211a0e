#pragma once

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// Which elements the simulated picture draws.
struct SimRenderOptions {
    bool wallMarkers = true; // vertical degree marks on the wall
    bool floor = true;       // the floor below the horizon
    bool presenter = true;
    bool pulpit = true;

    friend bool operator==(const SimRenderOptions&, const SimRenderOptions&) = default;
};

// Writes all four keys.
nlohmann::json toJson(const SimRenderOptions& options);
// All four keys are required booleans; anything else throws JSONError.
SimRenderOptions simRenderOptionsFromJson(const nlohmann::json& json);

} // namespace velmora
