#pragma once
// The running app's hold on a data folder: an exclusive lock on "app.lock" inside it.
// Holder and probes use open-file-description locks, the one kind that both sees locks
// taken by other processes and is tied to the open file rather than to the process.
#include <filesystem>
#include <optional>

namespace quib {

class AppInstanceLock {
public:
    static constexpr const char* fileName = "app.lock";

    // Creates the folder when missing, opens "app.lock" (0644, close-on-exec) and takes the
    // lock without waiting. Nothing when another holder has it; throws FileError when the
    // folder or file cannot be made or the lock fails for another reason.
    static std::optional<AppInstanceLock> claim(const std::filesystem::path& directory);

    // True only when the probe works and finds the lock held.
    static bool isHeld(const std::filesystem::path& directory);
    // True only when the probe works and finds no lock.
    static bool isSurelyFree(const std::filesystem::path& directory);

    AppInstanceLock(AppInstanceLock&& other) noexcept;
    AppInstanceLock& operator=(AppInstanceLock&& other) noexcept;
    AppInstanceLock(const AppInstanceLock&) = delete;
    AppInstanceLock& operator=(const AppInstanceLock&) = delete;
    ~AppInstanceLock();

private:
    explicit AppInstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quib
