#pragma once

#include "storage/AllCamerasPreset.h"
#include "storage/SettingsPreset.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The presets folder: single-camera presets in "Tracking Presets" (those tied to one camera in a
// subfolder named after its preset key) and all-camera presets in "All Cameras", one JSON file each.
// Caches nothing: every listing reads the folder again.
class PresetLibrary {
public:
    // Without a folder the library uses defaultFolder(). Touches no file.
    explicit PresetLibrary(std::optional<std::filesystem::path> folder = std::nullopt);

    // "Presets" in the application's folder.
    static std::filesystem::path defaultFolder();

    // The file name for a preset name (or the folder name, less ".json", for a camera's key):
    // "/", ":" and "\" become "-", white space and line breaks are trimmed from both ends, an empty
    // result or one beginning with "." gets "Preset" in front, and ".json" is appended.
    static std::string fileName(std::string_view text);

    const std::filesystem::path& folder() const { return folder_; }

    // Where a preset's file lies. Throws std::system_error when the name (or the camera's key)
    // cannot be a file name: it holds a control character, or it is too long for the file system.
    std::filesystem::path file(const SettingsPreset& preset) const;
    std::filesystem::path file(const AllCamerasPreset& preset) const;

    // Never fail: what cannot be listed, read or decoded is left out. Sorted by name in the order a
    // file browser shows (case ignored, numbers by value); equal names keep their listing order.
    std::vector<SettingsPreset> settingsPresets() const;
    std::vector<AllCamerasPreset> allCamerasPresets() const;
    // What the folder holds now, as a text that differs whenever a listing could: the path, size
    // and change time of everything under the folder. Reads no file, so a caller can ask it often
    // and list the presets again only when it changed. Never fails: what cannot be read is left out.
    std::string fingerprint() const;

    // Atomically writes the preset's file, replacing one of the same name, after creating its folders.
    // Throws std::system_error carrying the system's message.
    void save(const SettingsPreset& preset) const;
    void save(const AllCamerasPreset& preset) const;

    // Removes the preset's file if there is one; folders stay. Throws std::system_error.
    void remove(const SettingsPreset& preset) const;
    void remove(const AllCamerasPreset& preset) const;

private:
    std::filesystem::path folder_;
};

} // namespace velmora
