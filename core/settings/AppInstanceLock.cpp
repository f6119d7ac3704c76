/*
 * Passes each request on to LockFile for one fixed file name, so claiming and probing look at the
 * same file.
 */
#include "settings/AppInstanceLock.hpp"

#include <utility>

namespace quib {

std::optional<AppInstanceLock> AppInstanceLock::claim(const std::filesystem::path& directory) {
    std::optional<LockFile> lock = LockFile::claim(directory, fileName);
    if (!lock) return std::nullopt;
    return AppInstanceLock(std::move(*lock));
}

bool AppInstanceLock::isHeld(const std::filesystem::path& directory) {
    return isHeldAt(directory / fileName);
}

bool AppInstanceLock::isHeldAt(const std::filesystem::path& lockFile) {
    return LockFile::probe(lockFile, false) == LockFile::Probe::held;
}

bool AppInstanceLock::isSurelyFree(const std::filesystem::path& directory) {
    // Not the opposite of isHeld: a probe that ends in neither result makes both false.
    return LockFile::probe(directory / fileName, true) == LockFile::Probe::free;
}

}  // namespace quib
