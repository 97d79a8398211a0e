#include "model/AppModel.h"

#include "model/SystemLog.h"
#include "storage/Json.h"
#include "storage/WithinLimits.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmora {

namespace {

// The whole file, or an error that says why it cannot be read. Only regular files are read, so a
// FIFO or device chosen by mistake cannot hold the main thread.
std::string readWholeFile(const std::filesystem::path& file) {
    const std::string what = "Could not read \"" + file.string() + "\"";
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), what);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw std::runtime_error(what + ": it is not a regular file.");
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), what);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

} // namespace

AppConfig AppModel::exportConfig() const {
    AppConfig config;
    for (const auto& camera : cameras_) {
        CameraConfig record = camera->config();
        // No password ever leaves the keyring through an export.
        record.password = std::string();
        config.cameras.push_back(std::move(record));
    }
    config.apiEnabled = apiEnabled_;
    config.apiPort = apiPort_;
    config.apiToken = apiToken_;
    config.presetsFolder = presets_.presetsFolderPath();
    return config;
}

void AppModel::exportSettings(const std::filesystem::path& file) const {
    // The settings file's own form and writing: atomic, readable by its owner only (the file
    // carries the access token).
    ConfigStore(file).save(exportConfig());
}

asio::awaitable<void> AppModel::importSettings(std::filesystem::path file) {
    // Nothing changes until the file has been read and decoded.
    AppConfig config = appConfigFromJson(json::parse(readWholeFile(file)));
    for (const std::string& correction : keepWithinLimits(config, "The imported settings file"))
        logToSystem(correction);

    const std::uint64_t generation = ++importGeneration_;
    const QPointer<AppModel> self(this);
    // Every camera in the list goes down first, one after another, including those added while
    // this waits, so that no session is left running without its model.
    std::vector<std::shared_ptr<CameraModel>> stopped;
    for (;;) {
        if (!self || importGeneration_ != generation)
            co_return; // the application is closing, or a newer import has taken over
        std::shared_ptr<CameraModel> next;
        for (const auto& camera : cameras_) {
            if (std::find(stopped.begin(), stopped.end(), camera) == stopped.end()) {
                next = camera;
                break;
            }
        }
        if (!next)
            break;
        stopped.push_back(next);
        co_await next->retire();
    }

    CameraList cameras;
    for (auto& record : config.cameras)
        cameras.push_back(makeCamera(std::move(record)));
    setCameras(std::move(cameras));
    setSelection(cameras_.empty() ? std::nullopt : std::optional<UUID>(cameras_.front()->id()));

    // Through the setters: a changed port or switch restarts the server.
    setApiToken(config.apiToken);
    setApiPort(config.apiPort);
    setApiEnabled(config.apiEnabled);
    presets_.setPresetsFolderPath(config.presetsFolder);
    presets_.reloadPresets();

    for (const auto& camera : cameras_)
        camera->connect();
    scheduleSave();
}

} // namespace velmora
