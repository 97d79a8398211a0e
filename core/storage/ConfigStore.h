#pragma once

#include "storage/AppConfig.h"

#include <filesystem>
#include <optional>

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
    // reported, the file is left alone).
    AppConfig load() const;

    // Creates the folder, then atomically replaces the file with the record as pretty-printed JSON
    // with sorted keys, readable and writable by its owner only from the moment it exists. Throws
    // std::system_error carrying the system's message; the old file then stays as it was.
    void save(const AppConfig& config) const;

private:
    std::filesystem::path fileURL_;
};

} // namespace velmora
