#pragma once

#include "storage/AllCamerasPreset.h"
#include "storage/PresetLibrary.h"
#include "storage/SettingsPreset.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CameraModel;

// The saved tracking presets and all-camera presets, on the main thread: the lists as last read
// from the presets folder, the folder chosen (none: the default one) and the last write problem.
// Part of the application model, which saves the chosen folder with its settings; the presets act
// on the application model's cameras. It reaches its owner only through Owner.
//
// Properties tell their observers only when a stored value differs.
class PresetsModel : public QObject {
    Q_OBJECT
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
    // What the presets need of the model that holds them.
    struct Owner {
        std::function<const CameraList&()> cameras; // the cameras, in list order
        std::function<void()> scheduleSave;         // saves the chosen folder with the settings
    };

    // `defaultFolder` absent: PresetLibrary's default folder.
    PresetsModel(Owner owner, std::optional<std::filesystem::path> defaultFolder);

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
    // Absent: back to the default folder. An empty new folder receives a copy of the presets. The
    // application model saves the choice.
    void setPresetsFolder(const std::optional<std::filesystem::path>& folder);

Q_SIGNALS:
    void settingsPresetsChanged();
    void allCamerasPresetsChanged();
    void presetsFolderPathChanged();
    void presetProblemChanged();

private:
    template <typename T> void store(T& field, T value, void (PresetsModel::*changed)()) {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }
    // Runs a write to the presets folder, shows its problem on failure (none on success), and
    // reloads the lists from the folder either way.
    void writePresets(const std::function<void()>& write);

    Owner owner_;
    std::optional<std::filesystem::path> defaultFolder_;
    std::vector<SettingsPreset> settingsPresets_;
    std::vector<AllCamerasPreset> allCamerasPresets_;
    std::optional<std::string> presetsFolderPath_;
    std::optional<std::string> presetProblem_;
};

} // namespace velmora
