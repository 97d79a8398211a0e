#include "storage/AtomicFile.h"

#include "tracking/UUID.h"

#include <cerrno>
#include <fcntl.h>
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

// Owns the temporary file until it has been renamed into place; removes it on every failure.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& folder, bool ownerOnly) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            // A fixed short name keeps the temporary file valid however long the final name is,
            // and its ".tmp" ending keeps it out of every listing of ".json" files.
            path_ = folder / (".velmora-" + UUID::random().string() + ".tmp");
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
            if (fd_ >= 0 || errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            fail(errno, "Could not create a file in the folder " + quoted(folder));
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!renamed_)
            ::unlink(path_.c_str());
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

void createFolders(const std::filesystem::path& folder) {
    if (folder.empty()) // a bare file name lives in the current folder
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::system_error(error, "Could not create the folder " + quoted(folder));
}

} // namespace velmora
