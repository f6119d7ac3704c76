#include "settings/AppInstanceLock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

enum class Probe { held, free, failed };

Probe probe(const std::filesystem::path& directory, int mode) {
    const std::filesystem::path file = directory / AppInstanceLock::fileName;
    int fd = ::open(file.c_str(), mode | O_CLOEXEC);
    if (fd < 0) return Probe::failed;
    struct flock lock = wholeFileWriteLock();
    int rc = ::fcntl(fd, F_OFD_GETLK, &lock);
    ::close(fd);
    if (rc != 0) return Probe::failed;
    return lock.l_type == F_UNLCK ? Probe::free : Probe::held;
}

}  // namespace

std::optional<AppInstanceLock> AppInstanceLock::claim(const std::filesystem::path& directory) {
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
    struct flock lock = wholeFileWriteLock();
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK || error == EAGAIN || error == EACCES) return std::nullopt;
        throw FileError(
            "Could not lock " + file.string() + ": " + std::generic_category().message(error),
            error);
    }
    return AppInstanceLock(fd);
}

bool AppInstanceLock::isHeld(const std::filesystem::path& directory) {
    return probe(directory, O_RDWR) == Probe::held;
}

bool AppInstanceLock::isSurelyFree(const std::filesystem::path& directory) {
    return probe(directory, O_RDONLY) == Probe::free;
}

AppInstanceLock::AppInstanceLock(AppInstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

AppInstanceLock& AppInstanceLock::operator=(AppInstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

AppInstanceLock::~AppInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quib
