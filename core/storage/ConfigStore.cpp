#include "storage/ConfigStore.h"

#include "storage/ApplicationFolder.h"
#include "storage/AtomicFile.h"
#include "storage/FileContents.h"
#include "storage/Json.h"
#include "storage/WithinLimits.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmora {

ConfigStore::ConfigStore(std::optional<std::filesystem::path> fileURL)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL()) {}

std::filesystem::path ConfigStore::defaultFileURL() {
    return applicationFolder() / "config.json";
}

AppConfig ConfigStore::load() const {
    return loadChecked().config;
}

ConfigStore::Loaded ConfigStore::loadChecked() const {
    // A save cut short by a kill leaves its temporary file, a whole copy of the settings and the
    // token in it; nothing else would ever remove it.
    removeStaleTemporaryFiles(fileURL_.parent_path().empty() ? "." : fileURL_.parent_path());
    auto content = readFileContents(fileURL_);
    if (!content) {
        std::error_code ec;
        const bool missing =
            std::filesystem::symlink_status(fileURL_, ec).type() == std::filesystem::file_type::not_found;
        return {AppConfig(), !missing};
    }
    Loaded loaded;
    try {
        loaded.config = appConfigFromJson(json::parse(*content));
    } catch (const std::exception&) {
        return {AppConfig(), true};
    }
    // The file stays as it is until the next save writes what is in use.
    loaded.corrections = keepWithinLimits(loaded.config, "The settings file", &loaded.newCameraIds);
    return loaded;
}

namespace {

std::string timestamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Creates `path`, owner-only, and writes `bytes` into it; never replaces an existing file.
// Returns 0 or the errno of the failure (EEXIST when the name is taken); a failed write leaves
// no file behind.
int writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    while (error == 0 && !bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(path.c_str());
    return error;
}

} // namespace

std::optional<std::filesystem::path> ConfigStore::keepCopy(std::chrono::system_clock::time_point now) const {
    const std::optional<std::string> content = readFileContents(fileURL_);
    const std::string stem = fileURL_.filename().string() + ".unreadable-" + timestamp(now);
    for (int number = 1;; ++number) {
        std::filesystem::path copy = fileURL_;
        copy.replace_filename(number == 1 ? stem : stem + "-" + std::to_string(number));
        int result;
        if (content) {
            result = writeNewFile(copy, *content);
        } else {
            // Not readable (no permission, not a regular file): a second name keeps it all the same.
            result = ::link(fileURL_.c_str(), copy.c_str()) == 0 ? 0 : errno;
            if (result == ENOENT)
                return std::nullopt;
            // The second name is the same file, with the mode that kept us out. When the file is
            // ours, make it what every copy is, readable and writable by its owner only: the save
            // that follows puts a new file under the first name, so this mode ends up on the
            // kept copy alone.
            struct stat info {};
            if (result == 0 && ::lstat(copy.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_uid == ::geteuid())
                ::chmod(copy.c_str(), 0600);
        }
        if (result == 0)
            return copy;
        if (result != EEXIST)
            throw std::system_error(result, std::generic_category(),
                                    "Could not keep a copy of " + fileURL_.string());
    }
}

void ConfigStore::save(const AppConfig& config) const {
    createFolders(fileURL_.parent_path());
    // The file may hold the remote-control token: owner-only from the moment it is created.
    writeFileAtomically(fileURL_, json::dumpPretty(toJson(config)), true);
}

} // namespace velmora
