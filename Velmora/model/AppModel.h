#pragma once

#include "async/Task.h"
#include "model/CameraModel.h"
#include "model/CameraServices.h"
#include "model/ScanModel.h"
#include "remote/HTTPRequest.h"
#include "remote/HTTPResponse.h"
#include "remote/HTTPServer.h"
#include "simulator/SimRenderOptions.h"
#include "storage/AllCamerasPreset.h"
#include "storage/AppConfig.h"
#include "storage/ConfigStore.h"
#include "storage/PresetLibrary.h"
#include "storage/SettingsPreset.h"

#include <QObject>

#include <asio.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Where the application model keeps its files and how it reaches cameras. The application takes
// the defaults; tests always give their own folders.
struct AppModelOptions {
    std::optional<std::filesystem::path> settingsFile;         // default: ConfigStore's
    std::optional<std::filesystem::path> defaultPresetsFolder; // default: PresetLibrary's
    std::shared_ptr<const CameraServices> services = CameraServices::standard();
    // The addresses the add-camera sheet's scan asks; the default asks none.
    ScanModel::Hosts scanHosts;
};

// The one observable object holding the state of the whole application, on the main thread: the
// camera list, the remote-control settings and server, the preset lists, the settings store and
// the pending delayed save. Every window, menu and the remote-control handler act through it.
//
// Properties tell their observers only when a stored value differs (`cameras` always tells).
// Nothing here blocks the main thread on a camera: sessions are awaited in main-thread tasks.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::AppModel::CameraList cameras READ cameras WRITE setCameras NOTIFY camerasChanged)
    Q_PROPERTY(velmora::SimRenderOptions renderOptions READ renderOptions WRITE setRenderOptions NOTIFY
                   renderOptionsChanged)
    Q_PROPERTY(
        std::optional<velmora::UUID> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool apiEnabled READ apiEnabled WRITE setApiEnabled NOTIFY apiEnabledChanged)
    Q_PROPERTY(std::int64_t apiPort READ apiPort WRITE setApiPort NOTIFY apiPortChanged)
    Q_PROPERTY(std::string apiToken READ apiToken WRITE setApiToken NOTIFY apiTokenChanged)
    Q_PROPERTY(
        std::optional<std::string> apiProblem READ apiProblem WRITE setApiProblem NOTIFY apiProblemChanged)
    Q_PROPERTY(std::vector<velmora::SettingsPreset> settingsPresets READ settingsPresets WRITE
                   setSettingsPresets NOTIFY settingsPresetsChanged)
    Q_PROPERTY(std::vector<velmora::AllCamerasPreset> allCamerasPresets READ allCamerasPresets WRITE
                   setAllCamerasPresets NOTIFY allCamerasPresetsChanged)
    Q_PROPERTY(std::optional<std::string> presetsFolderPath READ presetsFolderPath WRITE setPresetsFolderPath
                   NOTIFY presetsFolderPathChanged)
    Q_PROPERTY(std::optional<std::string> presetProblem READ presetProblem WRITE setPresetProblem NOTIFY
                   presetProblemChanged)

public:
    using CameraList = std::vector<std::shared_ptr<CameraModel>>;

    using Options = AppModelOptions;

    // Loads the settings file (defaults when missing or unreadable), loads the presets, makes the
    // cameras (the demo camera when there are none), selects the first, starts connecting every
    // camera and starts the remote-control server when it is switched on.
    explicit AppModel(Options options = {}, QObject* parent = nullptr);
    ~AppModel() override;

    static constexpr std::chrono::milliseconds saveDelay{400};

    // The simulated demo camera: a new identity, "Demo (simulated)", the demo dials and one zone.
    static CameraConfig demoCameraConfig();

    // The addresses a search for cameras asks, as the application was started with.
    const ScanModel::Hosts& scanHosts() const { return options_.scanHosts; }

    // MARK: Camera list
    const CameraList& cameras() const { return cameras_; }
    // Always tells the observers, then brings the cameras' render options up to date.
    void setCameras(CameraList cameras);
    std::shared_ptr<CameraModel> camera(const UUID& id) const;

    const SimRenderOptions& renderOptions() const { return renderOptions_; }
    void setRenderOptions(SimRenderOptions options);
    const std::optional<UUID>& selection() const { return selection_; }
    void setSelection(std::optional<UUID> selection);

    // Adds, selects and connects a camera; a name already in the list gets " 2", " 3", ...; the
    // password goes to the keyring with the camera, never into the settings file.
    void addCamera(CameraConfig config, std::optional<std::string> password);
    // A camera model for the record with the delayed save as its onChange; not added, not connected.
    std::shared_ptr<CameraModel> makeCamera(CameraConfig config);
    std::string uniqueName(const std::string& name) const;
    // The standard reorder of a list by drag and drop; `toOffset` counts before the move.
    void moveCameras(const std::set<int>& fromOffsets, int toOffset);
    // Takes the camera out of the list at once and disconnects it in a task; its keyring
    // password stays.
    void removeCamera(const CameraModel& camera);
    void camerasDidChange();

    // MARK: Saving
    // Replaces any pending save by one that writes the settings file 0.4 s from now.
    void scheduleSave();
    // Cancels the pending delayed save; it will not write.
    void cancelSave();
    const async::TaskHandle& saveTask() const { return saveTask_; }
    // Writes the settings file now; a failure goes to the system log and changes nothing else.
    void save();
    const ConfigStore& store() const { return store_; }

    // MARK: Export and import
    // The record an export writes: the settings file's content with every camera's password empty.
    AppConfig exportConfig() const;
    // Writes exportConfig() to the file atomically, readable by its owner only. Throws
    // std::system_error when the file cannot be written.
    void exportSettings(const std::filesystem::path& file) const;
    // Replaces the cameras and settings with a file's. A file that cannot be read or decoded throws
    // before anything changes. Otherwise every camera is disconnected first (the old ones stay
    // listed until then), then the file's cameras take their place and connect. An empty password
    // in the file means "not given": the keyring keeps the camera's stored password. A newer import
    // started meanwhile supersedes this one.
    asio::awaitable<void> importSettings(std::filesystem::path file);

    // MARK: Remote control
    bool apiEnabled() const { return apiEnabled_; }
    void setApiEnabled(bool enabled);
    std::int64_t apiPort() const { return apiPort_; }
    void setApiPort(std::int64_t port);
    const std::string& apiToken() const { return apiToken_; }
    void setApiToken(std::string token);
    const std::optional<std::string>& apiProblem() const { return apiProblem_; }
    void setApiProblem(std::optional<std::string> problem);
    HTTPServer* server() const { return server_.get(); }
    // Stops and drops the current server, then starts a new one when remote control is on.
    void restartServer();
    // A listener report (nothing: listening), on the main thread; the server's callback moves it
    // here. It counts only while `server` is still the server it came from.
    void serverStateChanged(std::optional<std::string> report, std::uint64_t serverGeneration);
    // Answers one remote request on the main thread, once the token has been checked.
    asio::awaitable<HTTPResponse> handleRemoteRequest(const HTTPRequest& request);

    // MARK: Presets
    const std::vector<SettingsPreset>& settingsPresets() const { return settingsPresets_; }
    void setSettingsPresets(std::vector<SettingsPreset> presets);
    const std::vector<AllCamerasPreset>& allCamerasPresets() const { return allCamerasPresets_; }
    void setAllCamerasPresets(std::vector<AllCamerasPreset> presets);
    const std::optional<std::string>& presetsFolderPath() const { return presetsFolderPath_; }
    void setPresetsFolderPath(std::optional<std::string> path);
    const std::optional<std::string>& presetProblem() const { return presetProblem_; }
    void setPresetProblem(std::optional<std::string> problem);

    // The library on presetsFolderPath, or on the default presets folder.
    PresetLibrary presetLibrary() const;
    void reloadPresets();
    void saveSettingsPreset(std::string_view name, const CameraModel& camera);
    void deleteSettingsPreset(const SettingsPreset& preset);
    void applySettingsPreset(const SettingsPreset& preset, CameraModel& camera);
    // The presets for any camera and those saved for this camera, in list order.
    std::vector<SettingsPreset> settingsPresets(const CameraModel& camera) const;
    std::string cameraLabel(const SettingsPreset& preset) const;
    void saveAllCamerasPreset(std::string_view name);
    void deleteAllCamerasPreset(const AllCamerasPreset& preset);
    // Returns the names of the cameras changed, in list order.
    std::vector<std::string> applyAllCamerasPreset(const AllCamerasPreset& preset);
    bool isCurrent(const AllCamerasPreset& preset) const;
    int matchedCameraCount(const AllCamerasPreset& preset) const;
    // Absent: back to the default folder. An empty new folder receives a copy of the presets.
    void setPresetsFolder(const std::optional<std::filesystem::path>& folder);

Q_SIGNALS:
    void camerasChanged();
    void renderOptionsChanged();
    void selectionChanged();
    void apiEnabledChanged();
    void apiPortChanged();
    void apiTokenChanged();
    void apiProblemChanged();
    void settingsPresetsChanged();
    void allCamerasPresetsChanged();
    void presetsFolderPathChanged();
    void presetProblemChanged();

private:
    template <typename T> bool store(T& field, T value, void (AppModel::*changed)()) {
        if (field == value)
            return false;
        field = std::move(value);
        Q_EMIT(this->*changed)();
        return true;
    }
    // The outcome of a preset write: the problem text on failure, none on success.
    void presetWriteOutcome(const std::exception* failure);

    // Tasks and callbacks hold the model through this: it expires when the model is destroyed.
    // Only ever dereferenced on the main thread.
    using Lifetime = std::shared_ptr<AppModel*>;
    Lifetime lifetime_;
    Options options_;

    CameraList cameras_;
    SimRenderOptions renderOptions_;
    std::optional<UUID> selection_;
    bool apiEnabled_ = false;
    std::int64_t apiPort_ = 8765;
    std::string apiToken_;
    std::optional<std::string> apiProblem_;
    std::vector<SettingsPreset> settingsPresets_;
    std::vector<AllCamerasPreset> allCamerasPresets_;
    std::optional<std::string> presetsFolderPath_;
    std::optional<std::string> presetProblem_;
    ConfigStore store_;
    std::unique_ptr<HTTPServer> server_;
    std::uint64_t serverGeneration_ = 0; // which server's reports count
    async::TaskHandle saveTask_;
    std::uint64_t saveGeneration_ = 0;   // which delayed save may still write
    std::uint64_t importGeneration_ = 0; // the newest import; older ones give way
};

} // namespace velmora
