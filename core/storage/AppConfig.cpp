/*
 * Converts the application settings, with their list of cameras, to and from JSON. Reading builds
 * a new config and throws at the first problem, so a caller never gets a partly filled one.
 */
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
    // The one optional key: it is left out when no folder is set, while the other four are written
    // each time and required on reading.
    if (config.presetsFolder)
        object["presetsFolder"] = *config.presetsFolder;
    return object;
}

AppConfig appConfigFromJson(const nlohmann::json& object) {
    if (!object.is_object())
        throw JSONError("it holds no settings record (a JSON object)");
    auto* cameras = json::member(object, "cameras");
    if (!cameras)
        throw JSONError("\u201Ccameras\u201D is missing");
    json::requireArray(*cameras, "cameras");
    auto* enabled = json::member(object, "apiEnabled");
    auto* port = json::member(object, "apiPort");
    // Both are checked before any camera is read; when both are missing, apiEnabled is the one
    // named.
    if (!enabled || !port)
        throw JSONError(!enabled ? "\u201CapiEnabled\u201D is missing" : "\u201CapiPort\u201D is missing");

    AppConfig config;
    for (std::size_t i = 0; i < cameras->size(); ++i) {
        const nlohmann::json& camera = (*cameras)[i];
        // The camera's name, when it has a readable one, helps find it in the file.
        std::string where = "camera " + std::to_string(i + 1);
        // An entry that is not an object is not searched for a name and keeps the bare number.
        // Counting starts at 1, so the second camera, named Hall, is reported as camera 2 “Hall”.
        if (auto* name = camera.is_object() ? json::member(camera, "name") : nullptr;
            name && name->is_string())
            where += " \u201C" + name->get<std::string>() + "\u201D";
        config.cameras.push_back(json::within(where, [&] { return cameraConfigFromJson(camera); }));
    }
    config.apiEnabled = json::asBool(*enabled, "apiEnabled");
    config.apiPort = json::asInteger(*port, "apiPort");
    config.apiToken = json::requiredString(object, "apiToken");
    config.presetsFolder = json::optString(object, "presetsFolder");
    return config;
}

} // namespace velmora
