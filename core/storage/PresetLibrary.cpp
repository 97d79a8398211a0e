/*
 * Keeps presets as JSON files and derives each path from the preset's name and, for one tied to a
 * camera, its cameraHost. Saving and removing both go through file(), which builds the name with
 * fileName() and checks it before anything on disk changes. Listing goes the other way:
 * readPresetFolder decodes the files it finds, and a listed preset takes its name from the JSON
 * inside, not from the file name. The folder path is the only state, and no call has to come
 * before another, since save() creates the folders it needs.
 */
#include "storage/PresetLibrary.h"

#include "storage/ApplicationFolder.h"
#include "storage/AtomicFile.h"
#include "storage/FileContents.h"
#include "storage/Json.h"
#include "storage/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmora {

namespace {

const char* const trackingPresetsFolder = "Tracking Presets";
const char* const allCamerasFolder = "All Cameras";

// The longest file name the file system under `folder` takes, asked of the nearest folder that
// already exists.
std::size_t longestFileName(std::filesystem::path folder) {
    std::error_code error;
    // The preset folders may not exist before the first save, so this climbs to one that does. A
    // relative path such as "a/b" can end as the empty path, which then stands for the current
    // folder.
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        auto parent = folder.parent_path();
        // The root is its own parent; without this stop the loop would not end when even the root
        // fails the test.
        if (parent == folder)
            break;
        folder = parent;
    }
    long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 for a failure as well as for no fixed limit; NAME_MAX serves for both.
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// A name that would be cut short at a NUL, or that the file system would refuse, fails clearly
// here instead of reaching the wrong file or an obscure error.
void checkFileName(const std::string& name, const std::filesystem::path& folder, const char* what) {
    if (text::containsControlCharacter(name))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                std::string("A ") + what + " with a control character cannot be used");
    // Bytes are counted, not letters: an "é" in UTF-8 takes two.
    if (name.size() > longestFileName(folder))
        throw std::system_error(std::make_error_code(std::errc::filename_too_long),
                                std::string("The ") + what + " is longer than the file system allows");
}

// Appends to `out`, so that one list can gather several folders. A folder that cannot be opened
// adds nothing, and an error midway keeps what was read before it.
template <typename Record, typename Decode>
void readPresetFolder(const std::filesystem::path& folder, Decode decode, std::vector<Record>& out) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error)
            return;
        const auto& path = entries->path();
        // The match is exact: "Stage.JSON" is passed over.
        if (path.extension() != ".json")
            continue;
        auto content = readFileContents(path);
        if (!content)
            continue;
        try {
            out.push_back(decode(json::parse(*content)));
        } catch (const std::exception&) {
            // Not a preset of this kind: left out without a word.
        }
    }
}

template <typename Record> void sortByName(std::vector<Record>& presets) {
    std::stable_sort(presets.begin(), presets.end(), [](const Record& a, const Record& b) {
        return text::compareNatural(a.name, b.name) < 0;
    });
}

void removeFile(const std::filesystem::path& path) {
    // A file that is already gone is the wanted result, so ENOENT does not throw.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(),
                                "Could not delete \xE2\x80\x9C" + path.string() + "\xE2\x80\x9D");
}

} // namespace

PresetLibrary::PresetLibrary(std::optional<std::filesystem::path> folder)
    : folder_(folder ? std::move(*folder) : defaultFolder()) {}

std::filesystem::path PresetLibrary::defaultFolder() {
    return applicationFolder() / "Presets";
}

std::string PresetLibrary::fileName(std::string_view text) {
    std::string replaced(text);
    // Without this a "/" in a name would lead into another folder. Different names can share a
    // file: "A/B" and "A:B" both give "A-B.json".
    std::replace_if(
        replaced.begin(), replaced.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '-');
    std::string name = text::trimWhitespaceAndNewlines(replaced);
    // A leading dot would hide the file, and as a camera's folder ".." would climb out of the
    // presets; here it becomes "Preset..".
    if (name.empty() || name.front() == '.')
        name.insert(0, "Preset");
    return name + ".json";
}

std::filesystem::path PresetLibrary::file(const SettingsPreset& preset) const {
    std::filesystem::path folder = folder_ / trackingPresetsFolder;
    if (preset.cameraHost) {
        std::string subfolder = fileName(*preset.cameraHost);
        // Takes off the five characters of ".json": the key "cam:80" gives "cam-80.json" and then
        // the folder "cam-80".
        subfolder.resize(subfolder.size() - 5);
        checkFileName(subfolder, folder, "camera address");
        folder /= subfolder;
    }
    std::string name = fileName(preset.name);
    // The name is checked with its ".json", so a limit of 255 bytes leaves 250 for the rest. The
    // camera's folder need not exist yet.
    checkFileName(name, folder, "preset name");
    return folder / name;
}

std::filesystem::path PresetLibrary::file(const AllCamerasPreset& preset) const {
    std::filesystem::path folder = folder_ / allCamerasFolder;
    std::string name = fileName(preset.name);
    checkFileName(name, folder, "preset name");
    return folder / name;
}

std::vector<SettingsPreset> PresetLibrary::settingsPresets() const {
    const std::filesystem::path top = folder_ / trackingPresetsFolder;
    // Only one level of camera subfolders; an entry is a subfolder by what it is itself.
    std::vector<std::filesystem::path> subfolders;
    std::error_code error;
    std::filesystem::directory_iterator entries(top, error);
    if (!error) {
        for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            if (error)
                break;
            std::error_code statusError;
            // symlink_status looks at the entry itself, so a link to a folder is not entered;
            // fingerprint() does not follow such links either.
            if (entries->symlink_status(statusError).type() == std::filesystem::file_type::directory &&
                !statusError)
                subfolders.push_back(entries->path());
        }
    }

    std::vector<SettingsPreset> presets;
    readPresetFolder(top, settingsPresetFromJson, presets);
    for (const auto& subfolder : subfolders)
        readPresetFolder(subfolder, settingsPresetFromJson, presets);
    // Sorting waits until all folders are read, so that general and camera presets mix by name;
    // among equal names those from the top folder come first.
    sortByName(presets);
    return presets;
}

std::vector<AllCamerasPreset> PresetLibrary::allCamerasPresets() const {
    std::vector<AllCamerasPreset> presets;
    readPresetFolder(folder_ / allCamerasFolder, allCamerasPresetFromJson, presets);
    sortByName(presets);
    return presets;
}

std::string PresetLibrary::fingerprint() const {
    std::string print = folder_.string();
    std::error_code error;
    auto entries = std::filesystem::recursive_directory_iterator(
        folder_, std::filesystem::directory_options::skip_permission_denied, error);
    // A folder that does not exist yet gives its bare path, a valid value to compare with later
    // ones.
    if (error)
        return print;
    for (; entries != std::filesystem::recursive_directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        struct stat info {};
        if (::lstat(entries->path().c_str(), &info) != 0)
            continue;
        // The change time moves with every write and rename, even one that keeps size and mtime.
        print += '\0';
        // A path cannot contain NUL, so the NUL in front keeps neighbouring entries apart.
        print += entries->path().native();
        print += '\n' + std::to_string(info.st_size) + ' ' + std::to_string(info.st_ctim.tv_sec) + '.' +
                 std::to_string(info.st_ctim.tv_nsec) + ' ' + std::to_string(info.st_mtim.tv_sec) + '.' +
                 std::to_string(info.st_mtim.tv_nsec);
    }
    return print;
}

void PresetLibrary::save(const SettingsPreset& preset) const {
    // Comes first so that an unusable name throws before any folder is created.
    auto path = file(preset);
    createFolders(path.parent_path());
    writeFileAtomically(path, json::dumpPretty(toJson(preset)), false);
}

void PresetLibrary::save(const AllCamerasPreset& preset) const {
    auto path = file(preset);
    createFolders(path.parent_path());
    writeFileAtomically(path, json::dumpPretty(toJson(preset)), false);
}

// The file is found by name and cameraHost alone, so after a rename the preset with the old name
// must be passed to delete the old file.
void PresetLibrary::remove(const SettingsPreset& preset) const {
    removeFile(file(preset));
}

void PresetLibrary::remove(const AllCamerasPreset& preset) const {
    removeFile(file(preset));
}

} // namespace velmora
