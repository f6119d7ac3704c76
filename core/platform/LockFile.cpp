#include "platform/LockFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "support/Files.hpp"

namespace quib {

namespace {

struct flock wholeFileWriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long the file grows
    lock.l_pid = 0;  // required for open-file-description locks
    return lock;
}

// Another holder shows as one of these, by name: their numbers differ between systems.
bool heldElsewhere(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

int openLockFile(const std::filesystem::path& directory, std::string_view fileName) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        throw FileError("Could not create the folder " + directory.string() + ": " + ec.message(),
                        ec.value());
    }
    const std::filesystem::path file = directory / fileName;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        int error = errno;
        throw FileError(
            "Could not open " + file.string() + ": " + std::generic_category().message(error),
            error);
    }
    return fd;
}

}  // namespace

std::optional<LockFile> LockFile::claim(const std::filesystem::path& directory,
                                        std::string_view fileName) {
    const std::filesystem::path file = directory / fileName;
    const int fd = openLockFile(directory, fileName);
    struct flock lock = wholeFileWriteLock();
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        int error = errno;
        ::close(fd);
        if (heldElsewhere(error)) return std::nullopt;
        throw FileError(
            "Could not lock " + file.string() + ": " + std::generic_category().message(error),
            error);
    }
    return LockFile(fd);
}

LockFile LockFile::waitFor(const std::filesystem::path& directory, std::string_view fileName) {
    const std::filesystem::path file = directory / fileName;
    const int fd = openLockFile(directory, fileName);
    struct flock lock = wholeFileWriteLock();
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        ::close(fd);
        throw FileError(
            "Could not lock " + file.string() + ": " + std::generic_category().message(error),
            error);
    }
    return LockFile(fd);
}

LockFile::Probe LockFile::probe(const std::filesystem::path& file, bool readOnly) {
    int fd = ::open(file.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return Probe::failed;
    struct flock lock = wholeFileWriteLock();
    int rc = ::fcntl(fd, F_OFD_GETLK, &lock);
    ::close(fd);
    if (rc != 0) return Probe::failed;
    return lock.l_type == F_UNLCK ? Probe::free : Probe::held;
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LockFile::~LockFile() {
    release();
}

void LockFile::release() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace quib
