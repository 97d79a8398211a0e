/*
 * Keeps the application's cameras and settings in memory, loads them at construction and writes
 * them back after a short delay. A new camera list goes through setCameras, which replaces the old
 * one, tells observers and passes the shared render options on to the cameras. Edits that belong
 * in the settings file, made here or reported by a camera's change callback, end in scheduleSave.
 * It restarts one delayed task, which calls save to collect the records from the cameras and hand
 * them to the store. A generation counter decides which pending task may still write.
 */
#include "model/AppModel.h"

#include "model/QtExecutor.h"
#include "model/SystemLog.h"
#include "text/Text.h"

#include <QPointer>

#include <algorithm>

namespace velmora {

// options_ is declared ahead of presets_ and store_, so it is ready when they are built from it.
// The presets get a callback, not a copy of the list, and so see the cameras as they are at the
// time of the call.
AppModel::AppModel(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      presets_({.cameras = [this]() -> const CameraList& { return cameras_; },
                .scheduleSave = [this] { scheduleSave(); }},
               options_.defaultPresetsFolder),
      store_(options_.settingsFile) {
    // The default in the options does not cover a caller that passes a null pointer explicitly.
    if (!options_.services)
        options_.services = CameraServices::standard();

    // A missing or unreadable file gives the defaults, silently; an unreadable one is kept aside
    // before the first save replaces it.
    ConfigStore::Loaded loaded = store_.loadChecked();
    AppConfig config = std::move(loaded.config);
    unreadableSettings_ = loaded.unreadable;
    for (const std::string& correction : loaded.corrections)
        logToSystem(correction);
    // Cameras that shared an identity shared its keyring item too: the one given a new identity
    // keeps the password under it.
    for (const auto& [shared, fresh] : loaded.newCameraIds) {
        // Each pair is tried by itself: a keyring failure for one camera is logged and the rest
        // still get their copy. This has to come before the cameras are made, because
        // CameraModel::create looks the password up under the new identity.
        try {
            if (const std::string password = options_.services->readPassword(shared); !password.empty())
                options_.services->writePassword(password, fresh);
        } catch (const std::exception& e) {
            logToSystem(std::string(e.what()));
        }
    }
    // Taken as they are: loading neither saves nor starts the server.
    apiEnabled_ = config.apiEnabled;
    apiPort_ = config.apiPort;
    apiToken_ = config.apiToken;
    presets_.setPresetsFolderPath(config.presetsFolder);
    presets_.reloadPresets();

    CameraList cameras;
    for (auto& record : config.cameras)
        cameras.push_back(makeCamera(std::move(record)));
    setCameras(std::move(cameras));
    if (cameras_.empty())
        setCameras({makeCamera(demoCameraConfig())});
    // front() is valid here because the demo camera has filled an empty list.
    setSelection(cameras_.front()->id());

    for (const auto& camera : cameras_)
        camera->connect();

    // The file still holds the passwords that just moved into the keyring.
    if (std::any_of(cameras_.begin(), cameras_.end(),
                    [](const auto& camera) { return camera->migratedPassword(); }))
        scheduleSave();
}

AppModel::~AppModel() {
    // A change still waiting to be saved is not written here; if it must reach the file, save()
    // has to be called before the model goes.
    ++saveGeneration_;
    saveTask_.cancel();
}

CameraConfig AppModel::demoCameraConfig() {
    CameraConfig config;
    config.id = UUID::random();
    config.name = "Demo (simulated)";
    config.kind = CameraConfig::Kind::simulator;
    // CameraModel::create treats an empty password as not given, so nothing is written to the
    // keyring for this camera.
    config.password = std::string();
    config.videoStream = 0;
    config.settings.tiltEnabled = false;
    config.settings.framingX = 0.5;
    config.settings.framingY = 0.213;
    config.settings.anticipation = 0.5;
    config.settings.pan.deadZone = 0.073;
    config.settings.tilt.deadZone = 0.095;
    config.zones = {Zone(UUID::random(), "Podium", true, -4, 4, -90, 90, 2, 1, 4, true)};
    return config;
}

// Camera list

void AppModel::setCameras(CameraList cameras) {
    cameras_ = std::move(cameras);
    // Slots run before the render options are passed on, so a newly listed camera may still hold
    // its old ones inside them.
    Q_EMIT camerasChanged();
    camerasDidChange();
}

// Returns null for an identity that is not in the list, so callers must check. The shared pointer
// keeps the camera alive even if it is removed meanwhile.
std::shared_ptr<CameraModel> AppModel::camera(const UUID& id) const {
    for (const auto& camera : cameras_)
        if (camera->id() == id)
            return camera;
    return nullptr;
}

void AppModel::setRenderOptions(SimRenderOptions options) {
    store(renderOptions_, options, &AppModel::renderOptionsChanged);
    camerasDidChange();
}

void AppModel::setSelection(std::optional<UUID> selection) {
    // The identity is not checked against the list, and no save follows: the constructor selects
    // the first camera at each start.
    store(selection_, selection, &AppModel::selectionChanged);
}

void AppModel::camerasDidChange() {
    for (const auto& camera : cameras_)
        if (camera->renderOptions() != renderOptions_)
            camera->setRenderOptions(renderOptions_);
}

std::shared_ptr<CameraModel> AppModel::makeCamera(CameraConfig config) {
    auto camera = CameraModel::create(std::move(config), options_.services);
    // A camera can outlive this model, for example while a removal task still holds it, so the
    // callback keeps only a guarded pointer and then does nothing.
    camera->setOnChange([model = QPointer<AppModel>(this)] {
        if (model)
            model->scheduleSave();
    });
    return camera;
}

void AppModel::addCamera(CameraConfig config, std::optional<std::string> password) {
    // The name is settled before the camera joins the list; otherwise it would collide with
    // itself.
    config.name = uniqueName(config.name);
    config.password = std::move(password);
    auto camera = makeCamera(std::move(config));
    CameraList cameras = cameras_;
    cameras.push_back(camera);
    setCameras(std::move(cameras));
    setSelection(camera->id());
    camera->connect();
    scheduleSave();
}

std::string AppModel::uniqueName(const std::string& name) const {
    auto taken = [this](const std::string& candidate) {
        return std::any_of(cameras_.begin(), cameras_.end(),
                           [&](const auto& camera) { return camera->config().name == candidate; });
    };
    if (!taken(name))
        return name;
    // With "Stage" and "Stage 2" in the list, another "Stage" tries "Stage 2", finds it taken and
    // becomes "Stage 3". The list is finite, so a free number turns up.
    for (long long number = 2;; ++number) {
        std::string candidate = name + " " + text::decimal(number);
        if (!taken(candidate))
            return candidate;
    }
}

void AppModel::moveCameras(const std::set<int>& fromOffsets, int toOffset) {
    CameraList moved;
    CameraList kept;
    // Each moved camera that stood before the target shifts it down by one. Moving offset 0 to 3
    // in A B C D leaves B C D, lowers the target to 2 and gives B C A D.
    int insertAt = toOffset;
    for (int i = 0; i < static_cast<int>(cameras_.size()); ++i) {
        if (fromOffsets.count(i)) {
            moved.push_back(cameras_[i]);
            if (i < toOffset)
                --insertAt;
        } else {
            kept.push_back(cameras_[i]);
        }
    }
    // A target outside the list lands at the nearer end: moving offset 0 to 9 among four cameras
    // gives 8, clamped to 3, the end of the three kept.
    insertAt = std::clamp(insertAt, 0, static_cast<int>(kept.size()));
    kept.insert(kept.begin() + insertAt, moved.begin(), moved.end());
    setCameras(std::move(kept));
    scheduleSave();
}

void AppModel::removeCamera(const CameraModel& camera) {
    const UUID id = camera.id();
    CameraList removed;
    CameraList kept;
    for (const auto& candidate : cameras_)
        (candidate->id() == id ? removed : kept).push_back(candidate);
    setCameras(std::move(kept));
    // The list has been replaced by now, so front() is a camera that stays. Removing the selected
    // B from A B C selects A; removing the only camera clears the selection.
    if (selection_ == id)
        setSelection(cameras_.empty() ? std::nullopt : std::optional<UUID>(cameras_.front()->id()));

    // The task keeps the removed models alive until their sessions have stopped.
    async::TaskHandle::spawn(mainExecutor(), [removed = std::move(removed)]() -> asio::awaitable<void> {
        for (const auto& camera : removed)
            co_await camera->retire();
    });
    scheduleSave();
}

// Saving

void AppModel::scheduleSave() {
    // Each request restarts the wait, so a burst of edits is written once: changes at 0, 300 and
    // 500 ms lead to one write at about 900 ms.
    saveTask_.cancel();
    const std::uint64_t generation = ++saveGeneration_;
    saveTask_ = async::TaskHandle::spawn(
        mainExecutor(), [model = QPointer<AppModel>(this), generation]() -> asio::awaitable<void> {
            co_await async::sleepFor(saveDelay);
            if (co_await async::isCancelled())
                co_return;
            // A newer save request or a cancel since: this one never writes.
            if (!model || model->saveGeneration_ != generation)
                co_return;
            model->save();
        });
}

void AppModel::cancelSave() {
    ++saveGeneration_;
    saveTask_.cancel();
}

void AppModel::save() {
    AppConfig config;
    for (const auto& camera : cameras_) {
        // The copied record has no password of its own, since CameraModel strips it on creation
        // and in setConfig.
        CameraConfig record = camera->config();
        // Passwords live in the keyring; only one the keyring refused stays in the file.
        record.password = camera->passwordForSettingsFile();
        config.cameras.push_back(std::move(record));
    }
    config.apiEnabled = apiEnabled_;
    config.apiPort = apiPort_;
    config.apiToken = apiToken_;
    config.presetsFolder = presets_.presetsFolderPath();
    try {
        if (unreadableSettings_) {
            // The user's cameras may still be in there, by hand: never replace it without a trace.
            if (auto copy = store_.keepCopy())
                logToSystem("Velmora could not read its settings file and kept a copy of it in " +
                            copy->string());
            // Cleared before the write, so if that fails, the next attempt does not make a second
            // copy.
            unreadableSettings_ = false;
        }
        store_.save(config);
    } catch (const std::exception& failure) {
        // Without the copy the file is not replaced: the next change tries again.
        logToSystem("Velmora could not save its settings: " + std::string(failure.what()));
    }
}

// Remote-control settings

// The remote control restarts its server on a changed switch or port.
void AppModel::setApiEnabled(bool enabled) {
    if (store(apiEnabled_, enabled, &AppModel::apiEnabledChanged))
        scheduleSave();
}

void AppModel::setApiPort(std::int64_t port) {
    // The range is not checked here; restartServer refuses a port outside 1 to 65535 and reports
    // it as a problem.
    if (store(apiPort_, port, &AppModel::apiPortChanged))
        scheduleSave();
}

void AppModel::setApiToken(std::string token) {
    // The server reads the token for every request, so a new one applies without a restart.
    if (store(apiToken_, std::move(token), &AppModel::apiTokenChanged))
        scheduleSave();
}

} // namespace velmora
