/*
 * Carries a parsed remote command out on the camera or preset it names and answers with JSON.
 * perform() picks the answer() overload for the command's case, which resolves the caller's text
 * to a camera through cameraMatching() and hands over to a helper that does the work. Helpers that
 * wait hold the camera by shared_ptr; the others take a plain reference. After waiting on a camera
 * they reach model() again, directly or through withCamera(), which throws if the application
 * model has gone meanwhile. Settings and zones are edited on a copy and stored with a single
 * setConfig() call.
 */
#include "remote/CommandExecutor.h"

#include "model/AppModel.h"
#include "model/CameraModel.h"
#include "model/ShotSize.h"
#include "remote/APIError.h"
#include "remote/APIRouter.h"
#include "remote/DiagnosticsJSON.h"
#include "remote/RemoteSettingKeys.h"
#include "remote/StatusJSON.h"
#include "remote/TrackingSettingKeys.h"
#include "text/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

namespace {

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        // The separator goes in front of a name once there is text before it, so "Wide" and
        // "Close" give "Wide, Close" with no comma left at the end.
        if (!out.empty())
            out += ", ";
        out += name;
    }
    return out;
}

} // namespace

std::shared_ptr<CameraModel> cameraMatching(const AppModel& model, std::string_view text) {
    const auto& cameras = model.cameras();
    auto index = APIRouter::index(
        text, cameras, [](const auto& camera) { return camera->id(); },
        [](const auto& camera) -> const std::string& { return camera->config().name; });
    if (!index)
        throw unknownCamera(text);
    // The position is zero-based although callers count from 1: the text "2" yields cameras[1].
    // Returning a shared_ptr lets a coroutine keep the camera across its waits even if it leaves
    // the list.
    return cameras[*index];
}

APIError unknownCamera(std::string_view text) {
    return APIError(404,
                    "No camera " + inQuotes(text) + ". Use its name or its position in the list (1, 2, …).");
}

// Gives a position rather than a reference because callers change the zone in their own copy of
// the configuration. The position holds only while the zone list stays as it is, so use it before
// any wait.
std::size_t zoneIndexMatching(const CameraModel& camera, std::string_view text) {
    const auto& zones = camera.config().zones;
    auto index = APIRouter::index(
        text, zones, [](const Zone& zone) { return zone.id; },
        [](const Zone& zone) -> const std::string& { return zone.name; });
    if (!index)
        throw APIError(404, "No zone " + inQuotes(text) + " on " + camera.config().name + ".");
    return *index;
}

CommandExecutor::CommandExecutor(QPointer<AppModel> model) : model_(std::move(model)) {}

// Do not keep the returned reference across a co_await: the model can be destroyed while the
// command waits. Call this again afterwards instead.
AppModel& CommandExecutor::model() const {
    if (!model_)
        throw APIError(500, "The app is closing.");
    return *model_;
}

nlohmann::json CommandExecutor::withCamera(const CameraModel& camera) const {
    return cameraStatusAnswerJSON(model(), camera);
}

asio::awaitable<nlohmann::json> CommandExecutor::perform(APICommand command) {
    // One overload per case: a case added to the command and not answered here does not compile.
    // The command stays in this frame while the answer, which holds a reference to it, runs.
    auto answer = std::visit([this](const auto& c) { return this->answer(c); }, command.value);
    // An asio::awaitable starts suspended, so the chosen coroutine first runs here, and what it
    // throws comes out of this co_await.
    nlohmann::json result = co_await std::move(answer);
    co_return result;
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::Status&) const {
    co_return status();
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::ApplyAllCamerasPreset& c) const {
    co_return applyAllCamerasPreset(c.name);
}

// With no co_return in its body this is a plain function, so it throws while perform() is still
// choosing the overload. The awaiter of perform() sees the same APIError either way.
asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::DevFrame&) const {
    throw APIError(404, "Unknown action.");
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::CameraStatus& c) const {
    co_return withCamera(*cameraMatching(model(), c.camera));
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::Diagnostics& c) const {
    nlohmann::json answer = co_await diagnostics(cameraMatching(model(), c.camera));
    co_return answer;
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::Tracking& c) const {
    // Tested before the lookup and in any letter case, so "ALL" means the whole list. A camera
    // that is itself named "all" can be reached here only by its position or identity.
    if (text::asciiLowercased(c.camera) == "all") {
        nlohmann::json answer = co_await trackingAll(c.value);
        co_return answer;
    }
    nlohmann::json answer = co_await tracking(cameraMatching(model(), c.camera), c.value);
    co_return answer;
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::Connection& c) const {
    std::shared_ptr<CameraModel> camera = cameraMatching(model(), c.camera);
    // Disconnecting is waited for, so that answer is built once the call has finished, unlike the
    // one for connecting below.
    if (!c.connect) {
        nlohmann::json answer = co_await disconnect(camera);
        co_return answer;
    }
    // The answer does not wait: it shows the state from before the attempt.
    camera->connect();
    co_return withCamera(*camera);
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::Set& c) const {
    co_return set(*cameraMatching(model(), c.camera), c.values);
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::ZoneEnabled& c) const {
    co_return zoneEnabled(*cameraMatching(model(), c.camera), c.zone, c.value);
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::ZoneSet& c) const {
    co_return zoneSet(*cameraMatching(model(), c.camera), c.zone, c.values);
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::Subject& c) const {
    // The action shrinks to a flag: next gives true and any other action gives false.
    nlohmann::json answer =
        co_await subject(cameraMatching(model(), c.camera), c.action == APICommand::SubjectAction::next);
    co_return answer;
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::ApplySettingsPreset& c) const {
    co_return applySettingsPreset(*cameraMatching(model(), c.camera), c.name);
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::RecallCameraPreset& c) const {
    nlohmann::json answer = co_await recallCameraPreset(cameraMatching(model(), c.camera), c);
    co_return answer;
}

asio::awaitable<nlohmann::json> CommandExecutor::answer(const APICommand::Shot& c) const {
    co_return shot(*cameraMatching(model(), c.camera), c.size);
}

asio::awaitable<nlohmann::json> CommandExecutor::diagnostics(std::shared_ptr<CameraModel> camera) const {
    SessionDiagnostics logs = co_await camera->diagnostics();
    // Called only for its throw; the returned reference is dropped.
    model();
    // The name is read here, after the wait; the rows are built away from the main thread.
    auto built = diagnosticsJSONOnRuntime(std::move(logs), camera->config().name);
    nlohmann::json answer = co_await std::move(built);
    co_return answer;
}

asio::awaitable<nlohmann::json> CommandExecutor::trackingAll(Switch value) const {
    // A copy of the list, since other work may add or remove cameras during the waits below and
    // would upset a loop over the model's own list.
    AppModel::CameraList cameras = model().cameras();
    for (const auto& camera : cameras) {
        co_await camera->refresh();
        model();
    }

    cameras = model().cameras();
    const bool someTracking =
        std::any_of(cameras.begin(), cameras.end(), [](const auto& camera) { return camera->isTracking(); });
    // One target is worked out for the whole group, from whether any camera tracks. With one
    // camera tracking and two idle, someTracking is true, and all three are then given the result
    // of applied(true).
    const bool target = value.applied(someTracking);

    // Cameras that are not connected refuse to start; switching off reaches every camera.
    for (const auto& camera : cameras) {
        // The loop runs over the list read after the refreshes, so a camera added during these
        // waits is not switched, though it does appear in the answer.
        co_await camera->setTracking(target);
        model();
    }

    nlohmann::json list = nlohmann::json::array();
    for (const auto& camera : model().cameras())
        list.push_back(statusJSON(model(), *camera));
    // Here "tracking" is the target that was asked for, while tracking() for one camera reports
    // the state read back from it.
    co_return nlohmann::json{{"ok", true}, {"tracking", target}, {"cameras", std::move(list)}};
}

asio::awaitable<nlohmann::json> CommandExecutor::tracking(std::shared_ptr<CameraModel> camera,
                                                          Switch value) const {
    // Refreshed before isTracking() is read, because the target may depend on the present state.
    co_await camera->refresh();
    model();
    const bool target = value.applied(camera->isTracking());
    // Only starting needs a connection. Switching off goes through for a disconnected camera too.
    if (target && camera->connection() != ConnectionStatus::connected)
        throw APIError(400, camera->config().name + " is not connected, so tracking cannot start.");
    co_await camera->setTracking(target);
    nlohmann::json answer = withCamera(*camera);
    // What the camera now does, which need not be what was asked.
    answer["tracking"] = camera->isTracking();
    co_return answer;
}

asio::awaitable<nlohmann::json> CommandExecutor::disconnect(std::shared_ptr<CameraModel> camera) const {
    co_await camera->disconnect();
    model();
    co_return withCamera(*camera);
}

asio::awaitable<nlohmann::json> CommandExecutor::subject(std::shared_ptr<CameraModel> camera,
                                                         bool next) const {
    co_await camera->selectSubject(next);
    // No separate model() call is needed after the wait, as withCamera() makes one and throws if
    // the model is gone.
    co_return withCamera(*camera);
}

asio::awaitable<nlohmann::json>
CommandExecutor::recallCameraPreset(std::shared_ptr<CameraModel> camera,
                                    APICommand::RecallCameraPreset command) const {
    // This refers into the camera's configuration, which may be replaced during the wait below, so
    // the message after the wait reads the name afresh.
    const std::string& name = camera->config().name;
    // A number wins over a name: the text "5" means preset 5 even if some preset is called "5".
    // Names are tried only when the text is not an integer, and the first match counts.
    std::optional<std::int64_t> number = text::readInteger(command.preset);
    if (!number) {
        for (const auto& [presetNumber, presetName] : camera->snapshot().info.presets) {
            if (text::equalsIgnoringCase(presetName, command.preset)) {
                number = presetNumber;
                break;
            }
        }
    }
    // The range also applies to a number found by name, so a preset stored under 120 is refused
    // just like the text "120". Checking the 64-bit value first keeps the cast to int below from
    // changing it.
    if (!number || *number < 1 || *number > 100)
        throw APIError(404, "No preset " + inQuotes(command.preset) + " on " + name +
                                ". Use its number (1–100) or its name on the camera.");
    if (camera->snapshot().connection != ConnectionStatus::connected)
        throw APIError(400, name + " is not connected.");

    const int preset = static_cast<int>(*number);
    const double duration = command.time.value_or(4);
    const bool recalled = co_await camera->recallPreset(preset, duration);
    model();
    if (!recalled)
        throw APIError(403, "Calling presets is not available on " + camera->config().name + " right now.");
    co_return withCamera(*camera);
}

nlohmann::json CommandExecutor::set(CameraModel& camera, const APICommand::Values& values) const {
    // All or nothing: the first bad pair fails the request before anything is stored.
    TrackingSettings settings = camera.config().settings;
    // apply() works on the local copy, so an exception from it leaves the camera's configuration
    // untouched.
    for (const auto& [key, value] : values)
        apply(settings, key, value);
    // setConfig() takes a whole configuration, so the rest, such as the name and zones, is copied
    // along unchanged.
    CameraConfig changed = camera.config();
    changed.settings = settings;
    camera.setConfig(std::move(changed));
    return withCamera(camera);
}

nlohmann::json CommandExecutor::zoneEnabled(CameraModel& camera, std::string_view zone, Switch value) const {
    const std::size_t index = zoneIndexMatching(camera, zone);
    CameraConfig changed = camera.config();
    // The switch is resolved against the zone's own present state, not the camera's.
    changed.zones[index].enabled = value.applied(changed.zones[index].enabled);
    camera.setConfig(std::move(changed));
    return withCamera(camera);
}

nlohmann::json CommandExecutor::zoneSet(CameraModel& camera, std::string_view zone,
                                        const APICommand::Values& values) const {
    const std::size_t index = zoneIndexMatching(camera, zone);
    // The pairs go onto a copy of the zone, so a bad one throws before setConfig() is reached.
    // Nothing waits between the lookup and the write, which keeps the index valid.
    Zone changedZone = camera.config().zones[index];
    for (const auto& [key, value] : values)
        apply(changedZone, key, value);
    CameraConfig changed = camera.config();
    changed.zones[index] = changedZone;
    camera.setConfig(std::move(changed));
    return withCamera(camera);
}

nlohmann::json CommandExecutor::applyAllCamerasPreset(std::string_view name) const {
    AppModel& app = model();
    // Presets added or removed in the folder by hand, or by another computer, count at once.
    app.presets().reloadPresets();
    std::vector<std::string> saved;
    for (const AllCamerasPreset& preset : app.presets().allCamerasPresets()) {
        if (text::equalsIgnoringCase(preset.name, name)) {
            // Copied so that neither the call nor the answer depends on the list being walked,
            // should applying the preset change it.
            const AllCamerasPreset found = preset;
            std::vector<std::string> changed = app.presets().applyAllCamerasPreset(found);
            return {{"ok", true}, {"applied", found.name}, {"cameras", changed}};
        }
        // Gathers the names passed over; when no preset matches, the loop has run to the end and
        // the error can list them all.
        saved.push_back(preset.name);
    }
    throw APIError(404, "No all-camera preset " + inQuotes(name) + ". Saved: " + joined(saved) + ".");
}

nlohmann::json CommandExecutor::applySettingsPreset(CameraModel& camera, std::string_view name) const {
    AppModel& app = model();
    app.presets().reloadPresets();
    // Held as a local copy because chosen points into it until the preset has been applied.
    const std::vector<SettingsPreset> candidates = app.presets().settingsPresets(camera);
    const SettingsPreset* chosen = nullptr;
    for (const SettingsPreset& preset : candidates) {
        if (!text::equalsIgnoringCase(preset.name, name))
            continue;
        // One saved for this camera wins over one saved for any camera.
        if (preset.cameraHost) {
            chosen = &preset;
            break;
        }
        // Keeps the first match saved for any camera but goes on looking. If "Wide" for any camera
        // comes first and "Wide" with a cameraHost follows, the second replaces it and ends the
        // search.
        if (!chosen)
            chosen = &preset;
    }
    if (!chosen) {
        std::vector<std::string> names;
        for (const SettingsPreset& preset : candidates)
            names.push_back(preset.name);
        throw APIError(404, "No tracking preset " + inQuotes(name) + " for " + camera.config().name +
                                ". Saved: " + joined(names) + ".");
    }
    app.presets().applySettingsPreset(*chosen, camera);
    return withCamera(camera);
}

nlohmann::json CommandExecutor::shot(CameraModel& camera, std::string_view size) const {
    std::optional<ShotSize> shotSize = shotSizeFromRawValue(size);
    if (!shotSize)
        throw APIError(400, "Use close, medium, cowboy or full.");
    // Freeze zoom is the reverse of zoomEnabled, so it is on when the setting is false. The shot
    // is refused then, before anything moves.
    if (!camera.config().settings.zoomEnabled)
        throw APIError(400,
                       camera.config().name + " has Freeze zoom on. Turn it off first: set?zoomFreeze=off");
    camera.applyShot(*shotSize);
    return withCamera(camera);
}

nlohmann::json CommandExecutor::status() const {
    AppModel& app = model();
    // Read again first so that the list shows the presets now in the folder.
    app.presets().reloadPresets();
    return statusListAnswerJSON(app);
}

} // namespace velmora
