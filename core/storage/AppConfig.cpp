#include "storage/AppConfig.h"

#include "storage/Json.h"

#include <nlohmann/json.hpp>

namespace velmora {

nlohmann::json toJson(const AppConfig& config) {
    nlohmann::json cameras = nlohmann::json::array();
    for (const auto& camera : config.cameras)
        cameras.push_back(toJson(camera));
    nlohmann::json object = {
        {"cameras", std::move(cameras)},
        {"apiEnabled", config.apiEnabled},
        {"apiPort", config.apiPort},
        {"apiToken", config.apiToken},
    };
    if (config.presetsFolder)
        object["presetsFolder"] = *config.presetsFolder;
    return object;
}

AppConfig appConfigFromJson(const nlohmann::json& object) {
    json::requireObject(object, "settings file");
    auto* cameras = json::member(object, "cameras");
    if (!cameras)
        throw JSONError("missing \"cameras\"");
    json::requireArray(*cameras, "cameras");
    auto* enabled = json::member(object, "apiEnabled");
    auto* port = json::member(object, "apiPort");
    if (!enabled || !port)
        throw JSONError(!enabled ? "missing \"apiEnabled\"" : "missing \"apiPort\"");

    AppConfig config;
    for (const auto& camera : *cameras)
        config.cameras.push_back(cameraConfigFromJson(camera));
    config.apiEnabled = json::asBool(*enabled, "apiEnabled");
    config.apiPort = json::asInteger(*port, "apiPort");
    config.apiToken = json::requiredString(object, "apiToken");
    config.presetsFolder = json::optString(object, "presetsFolder");
    return config;
}

} // namespace velmora
