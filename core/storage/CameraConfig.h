#pragma once

#include "tracking/TrackingSettings.h"
#include "tracking/UUID.h"
#include "tracking/Zone.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The stored setup of one configured camera.
struct CameraConfig {
    // What each kind is and needs: CameraKind.
    enum class Kind {
        canon,     // a network camera driven over its HTTP control protocol
        simulator, // the built-in simulated camera
    };

    UUID id; // identity for the camera's whole life; also the keyring account of its password
    std::string name;
    Kind kind = Kind::canon;
    std::string host;     // the address exactly as typed
    std::string username; // empty for none
    // Only carries a password on its way into the keyring (from an older or imported settings file,
    // or typed for a new camera); the records the application saves hold none.
    std::optional<std::string> password;
    std::int64_t videoStream = 0; // 0: automatic; 1 to 3: that stream of the camera
    TrackingSettings settings;
    std::vector<Zone> zones; // in order; the last is drawn on top

    // The name under which presets refer to this camera: the kind's raw value for a kind without
    // an address ("simulator" for the simulated camera), else the host without leading and
    // trailing spaces and tabs (line breaks stay), lower-cased.
    std::string presetKey() const;

    friend bool operator==(const CameraConfig&, const CameraConfig&) = default;
};

// A kind's raw value (CameraKind::rawValue); any other text, a different capitalisation included,
// gives nothing.
std::optional<CameraConfig::Kind> cameraKindFromRawValue(std::string_view raw);
const char* rawValue(CameraConfig::Kind kind);

// One member per field; "password" only when present.
nlohmann::json toJson(const CameraConfig& camera);
// Every key but "password" is required; a missing key, a wrong kind of value, a fraction where a
// whole number belongs or an unknown camera kind throws JSONError. Unknown keys are ignored.
CameraConfig cameraConfigFromJson(const nlohmann::json& json);

} // namespace velmora
