#include "detection/ModelFolder.h"

#include "detection/DNNPersonDetector.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace velmora {

namespace {

bool readable(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0 || ec)
        return false;
    // Another user's files may be there without being readable by this one.
    return std::ifstream(path, std::ios::binary).good();
}

} // namespace

bool ModelFolder::holdsModels(const std::filesystem::path& dir) {
    return readable(dir / DNNPersonDetector::poseModelFile) &&
           readable(dir / DNNPersonDetector::faceModelFile);
}

std::optional<std::filesystem::path> ModelFolder::installed() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty())
        return std::nullopt;
    return program.parent_path().parent_path() / "share" / "velmora" / "models";
}

std::filesystem::path ModelFolder::find() {
    if (const char* env = std::getenv("VELMORA_MODEL_DIR"); env && *env)
        return env;
    std::optional<std::filesystem::path> cache;
    if (const char* home = std::getenv("HOME"); home && *home)
        cache = std::filesystem::path(home) / ".cache" / "velmora" / "models";
    if (cache && holdsModels(*cache))
        return *cache;
    if (auto folder = installed(); folder && holdsModels(*folder))
        return *folder;
#ifdef VELMORA_BUILD_MODEL_DIR
    const std::filesystem::path built = VELMORA_BUILD_MODEL_DIR;
    if (holdsModels(built) || !cache)
        return built;
#endif
    return cache.value_or(std::filesystem::path());
}

} // namespace velmora
