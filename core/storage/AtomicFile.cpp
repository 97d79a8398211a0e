#include "storage/AtomicFile.h"

#include "tracking/UUID.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmora {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string quoted(const std::filesystem::path& path) {
    return "\xE2\x80\x9C" + path.string() + "\xE2\x80\x9D";
}

constexpr std::string_view temporaryPrefix = ".velmora-";
constexpr std::string_view temporarySuffix = ".tmp";

bool isTemporaryName(std::string_view name) {
    if (name.size() != temporaryPrefix.size() + 36 + temporarySuffix.size() ||
        !name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix))
        return false;
    return UUID::parse(name.substr(temporaryPrefix.size(), 36)).has_value();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the file open on `fd`.
bool stillNamed(int fd, const std::filesystem::path& path) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
}

// Owns the temporary file until it has been renamed into place; removes it on every failure.
// It holds an exclusive lock on the file while it writes, which tells a file still being written
// from one left behind by a writer that was killed (see removeStaleTemporaryFiles).
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& folder, bool ownerOnly) {
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // A fixed short name keeps the temporary file valid however long the final name is,
            // and its ".tmp" ending keeps it out of every listing of ".json" files.
            path_ = folder /
                    (std::string(temporaryPrefix) + UUID::random().string() + std::string(temporarySuffix));
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
            if (fd_ < 0) {
                error = errno;
                if (error == EEXIST)
                    continue;
                break;
            }
            // Between its creation and the lock another process's clean-up may have taken the new
            // file for a stale one and removed it: then start again under a new name.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
            const bool named = stillNamed(fd_, path_);
            // A second descriptor holds the lock on past close(), until the file is in place.
            if (named && (lock_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0)) >= 0)
                return;
            error = named ? errno : EEXIST;
            if (named)
                ::unlink(path_.c_str());
            ::close(fd_);
            fd_ = -1;
            if (error != EEXIST)
                break;
        }
        fail(error, "Could not create a file in the folder " + quoted(folder));
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!renamed_)
            ::unlink(path_.c_str());
        if (lock_ >= 0)
            ::close(lock_);
    }

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void markRenamed() { renamed_ = true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    int lock_ = -1;
    bool renamed_ = false;
};

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly) {
    const std::string what = "Could not write " + quoted(path);
    if (!path.has_filename())
        fail(EISDIR, what);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";

    TemporaryFile file(folder, ownerOnly);
    // The umask may have narrowed the mode further; set exactly owner read and write, and refuse
    // to go on when that is not possible rather than leave the secret in a file of unknown mode.
    if (ownerOnly && ::fchmod(file.fd(), 0600) != 0)
        fail(errno, what);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(file.fd(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, what);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd()) != 0)
        fail(errno, what);
    if (file.close() != 0)
        fail(errno, what);
    if (::rename(file.path().c_str(), path.c_str()) != 0)
        fail(errno, what);
    file.markRenamed();

    // Make the rename itself durable. Some file systems cannot sync a folder; the file is in place
    // by now, so that is not reported.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec)
        return 0;
    for (const auto& entry : entries) {
        const std::filesystem::path path = entry.path();
        if (!isTemporaryName(path.filename().native()))
            continue;
        // Never through a link, never blocking on a FIFO; a file that cannot be opened stays.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // Only files of ours: a regular file owned by this user that no writer holds locked.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path) && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

void createFolders(const std::filesystem::path& folder) {
    if (folder.empty()) // a bare file name lives in the current folder
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::system_error(error, "Could not create the folder " + quoted(folder));
}

} // namespace velmora
