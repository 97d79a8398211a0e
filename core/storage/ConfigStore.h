#pragma once

#include "storage/AppConfig.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// Reads and writes one settings file holding an AppConfig. The same store made on a file the user
// picked writes the export of all settings, which therefore has exactly the settings file's form.
class ConfigStore {
public:
    // Without a path the store uses "config.json" in the application's folder. Touches no file.
    explicit ConfigStore(std::optional<std::filesystem::path> fileURL = std::nullopt);

    static std::filesystem::path defaultFileURL();

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // Never fails: a missing, unreadable or undecodable file gives AppConfig's defaults (nothing is
    // reported, the file is left alone). What is read is kept within the settings' limits
    // (keepWithinLimits). Removes the temporary files that saves cut short left beside the file
    // (see removeStaleTemporaryFiles).
    AppConfig load() const;

    struct Loaded {
        AppConfig config;
        // A file is there but could not be read or decoded; `config` holds the defaults.
        bool unreadable = false;
        // One line for the system log per value that was brought within its limits.
        std::vector<std::string> corrections{};
        // The cameras whose identity an earlier camera held: their identity read and the new one.
        std::vector<std::pair<UUID, UUID>> newCameraIds{};
    };
    // load(), telling a missing file from one that could not be read, which the next save would
    // otherwise replace without a trace.
    Loaded loadChecked() const;

    // Keeps the file's present content beside it as "<name>.unreadable-<date>-<time>" (local
    // time; "-2", "-3", ... appended when that name is taken, so no earlier copy is ever
    // replaced), readable and writable by its owner only. A file this process cannot read is
    // kept under that name as a second link to it, set to owner read and write when it is this
    // user's (so the file keeps that mode too until the next save replaces it); one of another
    // user keeps its mode. The copy is never read back. Returns
    // its path, or nothing when there is no file any more. Throws std::system_error.
    std::optional<std::filesystem::path>
    keepCopy(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

    // Creates the folder, then atomically replaces the file with the record as pretty-printed JSON
    // with sorted keys, readable and writable by its owner only from the moment it exists. Throws
    // std::system_error carrying the system's message; the old file then stays as it was.
    void save(const AppConfig& config) const;

private:
    std::filesystem::path fileURL_;
};

} // namespace velmora
