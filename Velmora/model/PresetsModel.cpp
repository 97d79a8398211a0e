/*
 * Keeps two preset lists in memory as a mirror of the presets folder. Saving and deleting go
 * through writePresets(), which runs the change, records a failure as text and rereads the folder,
 * so the lists are not edited in place. Applying goes the other way: a preset's values are copied
 * into camera configurations, and the folder is not touched. All-camera presets find their cameras
 * by presetKey(). The lists start out empty and need a reloadPresets() or a write before they show
 * what is on disk.
 */
#include "model/PresetsModel.h"

#include "model/CameraModel.h"

#include "storage/UnicodeText.h"

#include <filesystem>

namespace velmora {

namespace {

// The same name in another letter case (the identical name is the same file and simply replaced).
bool isOtherCaseVariant(const std::string& name, const std::string& wanted) {
    return name != wanted && text::lowercased(name) == text::lowercased(wanted);
}

// Whether two paths name one existing file, as on a file system that ignores letter case.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The error_code overload does not throw; a comparison that fails, for instance because
    // neither file exists, counts as two different files.
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

} // namespace

PresetsModel::PresetsModel(Owner owner, std::optional<std::filesystem::path> defaultFolder)
    : owner_(std::move(owner)), defaultFolder_(std::move(defaultFolder)) {}

void PresetsModel::setSettingsPresets(std::vector<SettingsPreset> presets) {
    store(settingsPresets_, std::move(presets), &PresetsModel::settingsPresetsChanged);
}

void PresetsModel::setAllCamerasPresets(std::vector<AllCamerasPreset> presets) {
    store(allCamerasPresets_, std::move(presets), &PresetsModel::allCamerasPresetsChanged);
}

void PresetsModel::setPresetsFolderPath(std::optional<std::string> path) {
    store(presetsFolderPath_, std::move(path), &PresetsModel::presetsFolderPathChanged);
}

void PresetsModel::setPresetProblem(std::optional<std::string> problem) {
    store(presetProblem_, std::move(problem), &PresetsModel::presetProblemChanged);
}

// Built anew on each call, so a changed folder path takes effect with the next operation. The save
// methods hold on to one library, so that the paths they compare lie in the folder they wrote to.
PresetLibrary PresetsModel::presetLibrary() const {
    if (presetsFolderPath_)
        return PresetLibrary(std::filesystem::path(*presetsFolderPath_));
    return PresetLibrary(defaultFolder_);
}

// The lists are replaced one after the other, each with its own signal: an observer of the first
// signal still sees the old all-camera list.
void PresetsModel::reloadPresets() {
    PresetLibrary library = presetLibrary();
    setSettingsPresets(library.settingsPresets());
    setAllCamerasPresets(library.allCamerasPresets());
}

void PresetsModel::writePresets(const std::function<void()>& write) {
    try {
        write();
        setPresetProblem(std::nullopt);
    } catch (const std::exception& failure) {
        setPresetProblem("The presets folder could not be written: " + std::string(failure.what()));
    }
    // Outside the try block, so that a write that failed halfway still leaves the lists showing
    // what actually reached the folder.
    reloadPresets();
}

void PresetsModel::saveSettingsPreset(std::string_view name, const CameraModel& camera) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.empty())
        return;
    // Stored in the preset as its camera, which limits both the later listing and the clean-up
    // below to this camera's presets.
    const std::string key = camera.config().presetKey();
    PresetLibrary library = presetLibrary();
    SettingsPreset preset{trimmed, camera.config().settings, camera.config().zones, key};
    writePresets([&] {
        // The new file first: the other-case variants go only once it is safely written, so a
        // failed write loses nothing.
        library.save(preset);
        const auto written = library.file(preset);
        // Saving "Stage" over "stage" leaves two files where letter case counts, and the older one
        // is removed. Where case is ignored both paths name the file just written, and removing it
        // would lose the new preset; sameFile() prevents that. Presets for any camera or for
        // another camera are left alone. The list can be walked here because it is reloaded only
        // after this function returns.
        for (const auto& existing : settingsPresets_) {
            if (existing.cameraHost == key && isOtherCaseVariant(existing.name, trimmed) &&
                !sameFile(library.file(existing), written))
                library.remove(existing);
        }
    });
}

void PresetsModel::deleteSettingsPreset(const SettingsPreset& preset) {
    // The preset may be an element of the list itself: the removal is finished before the reload
    // replaces that list.
    writePresets([&] { presetLibrary().remove(preset); });
}

void PresetsModel::applySettingsPreset(const SettingsPreset& preset, CameraModel& camera) {
    CameraConfig changed = camera.config();
    changed.settings = preset.settings;
    camera.setConfig(std::move(changed));
    // A preset without zones leaves the camera's own zones as they are. The configuration is read
    // again first, so that the second change builds on what the camera holds after the first and
    // not on the earlier copy.
    if (preset.zones) {
        changed = camera.config();
        changed.zones = *preset.zones;
        camera.setConfig(std::move(changed));
    }
}

std::vector<SettingsPreset> PresetsModel::settingsPresets(const CameraModel& camera) const {
    const std::string key = camera.config().presetKey();
    std::vector<SettingsPreset> result;
    for (const auto& preset : settingsPresets_)
        if (!preset.cameraHost || *preset.cameraHost == key)
            result.push_back(preset);
    return result;
}

// The first camera with the preset's key gives the label; when no camera has that key any more,
// the key itself is shown.
std::string PresetsModel::cameraLabel(const SettingsPreset& preset) const {
    if (!preset.cameraHost)
        return "Any camera";
    for (const auto& camera : owner_.cameras())
        if (camera->config().presetKey() == *preset.cameraHost)
            return camera->config().name;
    return *preset.cameraHost;
}

void PresetsModel::saveAllCamerasPreset(std::string_view name) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.empty())
        return;
    std::vector<CameraConfig> configs;
    for (const auto& camera : owner_.cameras())
        configs.push_back(camera->config());
    const AllCamerasPreset preset = AllCamerasPreset::capturing(trimmed, configs);
    PresetLibrary library = presetLibrary();
    writePresets([&] {
        library.save(preset);
        const auto written = library.file(preset);
        // Same clean-up as for a single camera's preset, but by name alone, since these presets
        // belong to no one camera.
        for (const auto& existing : allCamerasPresets_) {
            if (isOtherCaseVariant(existing.name, trimmed) && !sameFile(library.file(existing), written))
                library.remove(existing);
        }
    });
}

void PresetsModel::deleteAllCamerasPreset(const AllCamerasPreset& preset) {
    writePresets([&] { presetLibrary().remove(preset); });
}

std::vector<std::string> PresetsModel::applyAllCamerasPreset(const AllCamerasPreset& preset) {
    std::vector<std::string> changed;
    // A copy: applying may not reorder the list, but the loop must not depend on that.
    const CameraList cameras = owner_.cameras();
    for (const auto& camera : cameras) {
        // Cameras the preset has no entry for keep their configuration and are missing from the
        // result. A camera with an entry is reported even if its values were already the same.
        auto entry = preset.entry(camera->config().presetKey());
        if (!entry)
            continue;
        CameraConfig config = camera->config();
        config.settings = entry->settings;
        camera->setConfig(config);
        config = camera->config();
        config.zones = entry->zones;
        camera->setConfig(std::move(config));
        changed.push_back(camera->config().name);
    }
    return changed;
}

// Only cameras with an entry are compared: with entries for A and B and cameras A and C, A alone
// decides. If no camera matches, the preset is not current, rather than trivially so.
bool PresetsModel::isCurrent(const AllCamerasPreset& preset) const {
    bool matched = false;
    for (const auto& camera : owner_.cameras()) {
        auto entry = preset.entry(camera->config().presetKey());
        if (!entry)
            continue;
        matched = true;
        if (camera->config().settings != entry->settings || camera->config().zones != entry->zones)
            return false;
    }
    return matched;
}

// Counts cameras, not entries, so an entry whose camera is gone adds nothing.
int PresetsModel::matchedCameraCount(const AllCamerasPreset& preset) const {
    int count = 0;
    for (const auto& camera : owner_.cameras())
        if (preset.entry(camera->config().presetKey()))
            ++count;
    return count;
}

void PresetsModel::setPresetsFolder(const std::optional<std::filesystem::path>& folder) {
    // Taken before the path changes, because observers of that change run at once and could reload
    // the lists from the new folder.
    const auto keptSettings = settingsPresets_;
    const auto keptAllCameras = allCamerasPresets_;
    setPresetsFolderPath(folder ? std::optional<std::string>(folder->string()) : std::nullopt);

    PresetLibrary library = presetLibrary();
    // A single preset of either kind is enough to keep the new folder as it is; nothing is merged
    // into it. Copying only saves into the new folder and removes nothing from the former one.
    if (library.settingsPresets().empty() && library.allCamerasPresets().empty()) {
        writePresets([&] {
            for (const auto& preset : keptSettings)
                library.save(preset);
            for (const auto& preset : keptAllCameras)
                library.save(preset);
        });
    } else {
        reloadPresets();
    }
    owner_.scheduleSave();
}

} // namespace velmora
