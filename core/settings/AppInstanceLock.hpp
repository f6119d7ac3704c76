#pragma once
// The running app's hold on a data folder: an exclusive lock on "app.lock" inside it, taken
// and probed as a LockFile so that the app, the tool and the idle answer all see one kind.
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/LockFile.hpp"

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
    // The same for the folder's "app.lock" itself, for a caller that asks many times.
    static bool isHeldAt(const std::filesystem::path& lockFile);
    // True only when the probe works and finds no lock.
    static bool isSurelyFree(const std::filesystem::path& directory);

private:
    explicit AppInstanceLock(LockFile lock) : lock_(std::move(lock)) {}
    LockFile lock_;
};

}  // namespace quib
