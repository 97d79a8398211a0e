#include "remote/StatusJSON.h"

#include "model/AppModel.h"
#include "model/CameraModel.h"
#include "model/Dial.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// The dials under the keys and in the units of the remote "set", so a value read here can be sent
// back as it is: switches as true or false, whole numbers as integers.
nlohmann::json settingsJSON(const TrackingSettings& s) {
    nlohmann::json o = nlohmann::json::object();
    for (const Dial& dial : Dial::all()) {
        if (!dial.remote || !dial.remote->inStatus)
            continue;
        const double value = dial.read(s);
        switch (dial.kind) {
        case Dial::Kind::number:
            o[dial.name] = value;
            break;
        case Dial::Kind::wholeNumber:
            o[dial.name] = static_cast<int>(value);
            break;
        case Dial::Kind::switchWord:
            o[dial.name] = value != 0;
            break;
        }
    }
    return o;
}

} // namespace

nlohmann::json statusJSON(const AppModel& model, const CameraModel& camera) {
    const CameraSnapshot& snapshot = camera.snapshot();
    const CameraConfig& config = camera.config();

    nlohmann::json o = nlohmann::json::object();
    o["id"] = camera.id().string();
    // A camera taken out of the list while a request about it was under way has no place in it;
    // giving it another camera's place would send a panel's next command to the wrong camera.
    const auto& cameras = model.cameras();
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (cameras[i]->id() == camera.id()) {
            o["index"] = i + 1;
            break;
        }
    }
    o["name"] = config.name;
    o["connected"] = snapshot.connection == ConnectionStatus::connected;
    // Connected, but not working until the first picture arrives ("status" says so too).
    o["waitingForPictures"] = snapshot.waitingForPictures;
    o["gaveUp"] = snapshot.gaveUp;
    o["tracking"] = snapshot.isTracking;
    o["status"] = camera.statusText();
    o["subjectVisible"] = snapshot.subjectVisible;
    o["settings"] = settingsJSON(config.settings);

    const std::optional<UUID> activeZone = snapshot.phase.zoneID();
    nlohmann::json zones = nlohmann::json::array();
    for (const Zone& zone : config.zones) {
        zones.push_back({{"name", zone.name},
                         {"enabled", zone.enabled},
                         {"dwell", zone.dwellTime},
                         {"moveTime", zone.moveTime},
                         {"preset", zone.preset},
                         {"active", activeZone == zone.id}});
    }
    o["zones"] = std::move(zones);

    nlohmann::json trackingPresets = nlohmann::json::array();
    for (const SettingsPreset& preset : model.presets().settingsPresets(camera))
        trackingPresets.push_back(preset.name);
    o["trackingPresets"] = std::move(trackingPresets);

    // The map keeps the numbers in ascending order.
    nlohmann::json presets = nlohmann::json::array();
    for (const auto& [number, name] : snapshot.info.presets)
        presets.push_back({{"number", number}, {"name", name}});
    o["presets"] = std::move(presets);

    if (snapshot.ptz) {
        o["pan"] = snapshot.ptz->pan;
        o["tilt"] = snapshot.ptz->tilt;
        o["fieldOfView"] = snapshot.ptz->hfov;
    }
    if (snapshot.error)
        o["error"] = *snapshot.error;
    return o;
}

nlohmann::json cameraStatusAnswerJSON(const AppModel& model, const CameraModel& camera) {
    return {{"ok", true}, {"camera", statusJSON(model, camera)}};
}

nlohmann::json statusListAnswerJSON(const AppModel& model) {
    nlohmann::json cameras = nlohmann::json::array();
    for (const auto& camera : model.cameras())
        cameras.push_back(statusJSON(model, *camera));
    return statusListAnswerJSON(model, std::move(cameras));
}

nlohmann::json statusListAnswerJSON(const AppModel& model, nlohmann::json cameras) {
    nlohmann::json presets = nlohmann::json::array();
    for (const AllCamerasPreset& preset : model.presets().allCamerasPresets())
        presets.push_back(preset.name);
    return {{"ok", true}, {"cameras", std::move(cameras)}, {"allCameraPresets", std::move(presets)}};
}

} // namespace velmora
