#include "platform/LockFile.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <thread>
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

std::optional<LockFile> LockFile::waitFor(const std::filesystem::path& directory,
                                          std::string_view fileName,
                                          std::chrono::milliseconds patience) {
    // A lock that waits cannot be given a time limit on this system, so the wait is a claim
    // tried again and again, at first often (most holders are about to let go), then a few
    // times a second.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::chrono::milliseconds pause{1};
    while (true) {
        std::optional<LockFile> held = claim(directory, fileName);
        if (held) return held;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
}

void LockFile::markHolder() noexcept {
    if (fd_ < 0) return;
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) != 0) return;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
}

std::optional<pid_t> LockFile::holderOf(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::array<char, 24> bytes{};
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    // Exactly the decimal id and a line break, as markHolder writes it.
    const std::string_view text(bytes.data(), static_cast<std::size_t>(got));
    if (text.size() < 2 || text.back() != '\n') return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size() - 1, pid);
    if (error != std::errc() || end != text.data() + text.size() - 1 || pid <= 0) {
        return std::nullopt;
    }
    if (pid == ::getpid()) return std::nullopt;
    // A holder that is gone let go with its end; its mark is only what it left.
    if (::kill(pid, 0) != 0 && errno != EPERM) return std::nullopt;
    return pid;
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
