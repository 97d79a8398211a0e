#include "storage/ConfigStore.h"

#include "storage/ApplicationFolder.h"
#include "storage/AtomicFile.h"
#include "storage/FileContents.h"
#include "storage/Json.h"

#include <nlohmann/json.hpp>

namespace velmora {

ConfigStore::ConfigStore(std::optional<std::filesystem::path> fileURL)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL()) {}

std::filesystem::path ConfigStore::defaultFileURL() {
    return applicationFolder() / "config.json";
}

AppConfig ConfigStore::load() const {
    auto content = readFileContents(fileURL_);
    if (!content)
        return {};
    try {
        return appConfigFromJson(json::parse(*content));
    } catch (const std::exception&) {
        return {};
    }
}

void ConfigStore::save(const AppConfig& config) const {
    createFolders(fileURL_.parent_path());
    // The file may hold the remote-control token: owner-only from the moment it is created.
    writeFileAtomically(fileURL_, json::dumpPretty(toJson(config)), true);
}

} // namespace velmora
