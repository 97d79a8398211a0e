#pragma once

#include "async/Task.h"
#include "model/CameraModel.h"
#include "model/CameraServices.h"
#include "model/PresetsModel.h"
#include "model/ScanModel.h"
#include "storage/AppConfig.h"
#include "storage/ConfigStore.h"
#include "tracking/SimRenderOptions.h"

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
// camera list, the remote-control settings, the presets (its PresetsModel), the settings store and
// the pending delayed save. Every window, menu and the remote control act through it; the
// remote-control server (RemoteControl) observes it.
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

public:
    using CameraList = std::vector<std::shared_ptr<CameraModel>>;

    using Options = AppModelOptions;

    // Loads the settings file (defaults when missing or unreadable), loads the presets, makes the
    // cameras (the demo camera when there are none), selects the first and starts connecting every
    // camera.
    explicit AppModel(Options options = {}, QObject* parent = nullptr);
    ~AppModel() override;

    static constexpr std::chrono::milliseconds saveDelay{400};

    // The simulated demo camera: a new identity, "Demo (simulated)", the demo dials and one zone.
    static CameraConfig demoCameraConfig();

    // The addresses a search for cameras asks, as the application was started with.
    const ScanModel::Hosts& scanHosts() const { return options_.scanHosts; }

    // Camera list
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

    // Saving
    // Replaces any pending save by one that writes the settings file 0.4 s from now.
    void scheduleSave();
    // Cancels the pending delayed save; it will not write.
    void cancelSave();
    const async::TaskHandle& saveTask() const { return saveTask_; }
    // Writes the settings file now; a failure goes to the system log and changes nothing else.
    void save();
    const ConfigStore& store() const { return store_; }

    // Export and import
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

    // Remote-control settings (RemoteControl follows them)
    bool apiEnabled() const { return apiEnabled_; }
    void setApiEnabled(bool enabled);
    std::int64_t apiPort() const { return apiPort_; }
    void setApiPort(std::int64_t port);
    const std::string& apiToken() const { return apiToken_; }
    void setApiToken(std::string token);

    // Presets
    PresetsModel& presets() { return presets_; }
    const PresetsModel& presets() const { return presets_; }

Q_SIGNALS:
    void camerasChanged();
    void renderOptionsChanged();
    void selectionChanged();
    void apiEnabledChanged();
    void apiPortChanged();
    void apiTokenChanged();

private:
    template <typename T> bool store(T& field, T value, void (AppModel::*changed)()) {
        if (field == value)
            return false;
        field = std::move(value);
        Q_EMIT(this->*changed)();
        return true;
    }

    Options options_;

    CameraList cameras_;
    SimRenderOptions renderOptions_;
    std::optional<UUID> selection_;
    bool apiEnabled_ = false;
    std::int64_t apiPort_ = 8765;
    std::string apiToken_;
    PresetsModel presets_;
    ConfigStore store_;
    bool unreadableSettings_ = false; // the file could not be read and has not been kept aside yet
    async::TaskHandle saveTask_;
    std::uint64_t saveGeneration_ = 0;   // which delayed save may still write
    std::uint64_t importGeneration_ = 0; // the newest import; older ones give way
};

} // namespace velmora
