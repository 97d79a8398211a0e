#pragma once

#include "storage/CameraConfig.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The whole settings file.
struct AppConfig {
    std::vector<CameraConfig> cameras; // in the user's order
    bool apiEnabled = false;           // whether the local remote-control server runs
    std::int64_t apiPort = 8765;
    std::string apiToken;                     // empty: no token is asked for
    std::optional<std::string> presetsFolder; // absent: the default presets folder

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// One member per field; "presetsFolder" only when present.
nlohmann::json toJson(const AppConfig& config);
// Every key but "presetsFolder" is required, and a camera that fails to read fails the whole
// record (throws JSONError): the defaults never fill a gap.
AppConfig appConfigFromJson(const nlohmann::json& json);

} // namespace velmora
