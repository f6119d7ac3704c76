#pragma once
// An exclusive lock on a file in a folder, shared by the tool and the app: an
// open-file-description lock over the whole file, taken without waiting. These locks see
// locks of other processes and of other opens in this one, and are tied to the open file
// rather than to the process, so closing the file (or ending the process) lets go of them.
// A flock() lock and this kind do not see each other on this system: every holder and
// every probe of one file must use this type.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quib {

class LockFile {
public:
    // Creates the folder when missing, opens the file in it (created 0644 when missing,
    // close-on-exec) and takes the lock without waiting. Nothing when another open file
    // holds it; throws FileError when the folder or the file cannot be made or opened, or
    // the lock fails for another reason.
    static std::optional<LockFile> claim(const std::filesystem::path& directory,
                                         std::string_view fileName);

    // As claim, but waits up to `patience` for another holder to let go; nothing when one
    // still holds it then. Throws FileError as claim does.
    static std::optional<LockFile> waitFor(const std::filesystem::path& directory,
                                           std::string_view fileName,
                                           std::chrono::milliseconds patience);

    // Writes this process's id into the held file, over what an earlier holder wrote, so
    // that a process kept waiting can name the holder. A failure is passed over: the lock
    // itself holds all the same.
    void markHolder() noexcept;
    // The process that marked `file` as its holder, while that process lives and is not
    // this one; none when no such mark can be read.
    static std::optional<pid_t> holderOf(const std::filesystem::path& file);

    enum class Probe { held, free, failed };
    // Asks whether a lock over the whole file would conflict, without taking one. `failed`
    // when the file cannot be opened (it is not created) or the question fails.
    static Probe probe(const std::filesystem::path& file, bool readOnly);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    // Lets go of the lock by closing the file; a second release does nothing.
    void release() noexcept;
    bool isHeld() const { return fd_ >= 0; }

private:
    explicit LockFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quib
