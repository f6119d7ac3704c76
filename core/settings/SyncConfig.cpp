/*
 * Turns the stored sync keys into one value and answers from it whether a pass can run and over
 * which path. stored() reads the keys one by one and puts a default in place of a missing or
 * unusable path or timing. pathKey() depends on isReady(), while unavailableReason() looks at the
 * chosen path alone.
 */
#include "settings/SyncConfig.hpp"

#include "settings/ICloudAvailability.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {

std::string_view SyncConfig::rawValue(Path path) {
    return path == Path::folder ? "folder" : "icloud";
}

std::optional<SyncConfig::Path> SyncConfig::pathFromRawValue(std::string_view text) {
    for (Path path : allPaths) {
        if (rawValue(path) == text) return path;
    }
    return std::nullopt;
}

bool SyncConfig::readEnabled(const UserDefaults& store) {
    // Comparing the optional with true makes a missing value count as off.
    return store.storedBool("actionSyncEnabled") == true;
}

bool SyncConfig::readRowSyncOn(const UserDefaults& store) {
    return store.storedBool("iCloudSyncEnabled") == true;
}

SyncConfig::Path SyncConfig::defaultPath(const UserDefaults& store) {
    auto folder = store.storedString("syncFolder");
    return folder && folder->starts_with('/') ? Path::folder : defaultPathValue;
}

std::filesystem::path SyncConfig::normalFolder(const std::filesystem::path& folder) {
    // "/a/b/../c/" normalizes to "/a/c/", whose empty filename makes the loop step up to "/a/c".
    // The root is its own parent, so has_relative_path() is what ends the loop there.
    std::filesystem::path path = folder.lexically_normal();
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

bool SyncConfig::isReady() const {
    if (!enabled || rowSyncOn) return false;
    return path == Path::icloud || folder.has_value();
}

std::optional<std::string> SyncConfig::pathKey() const {
    if (!isReady()) return std::nullopt;
    if (path == Path::icloud) return "icloud";
    return "folder:" + normalFolder(*folder).string();
}

std::optional<std::string> SyncConfig::unavailableReason(const Environment& environment) const {
    if (path != Path::icloud) return std::nullopt;
    // No build of this system is signed for iCloud; only the test switch with an emulated
    // record store's file named lets the action log sync through iCloud's path.
    const ICloudAvailability::Answer answer = ICloudAvailability::forActionLog(environment);
    if (answer.available) return std::nullopt;
    return answer.reason.value_or(ICloudAvailability::notSigned);
}

SyncConfig SyncConfig::stored(const UserDefaults& store) {
    SyncConfig config;
    config.enabled = readEnabled(store);
    auto folder = store.storedString("syncFolder");
    if (folder && folder->starts_with('/')) config.folder = std::filesystem::path(*folder);
    auto path = store.storedString("syncPath");
    // An unknown path text is treated like a missing one.
    config.path = (path ? pathFromRawValue(*path) : std::nullopt).value_or(defaultPath(store));
    auto interval = store.storedInt("syncInterval");
    // Out of range is replaced, not clamped: 10 becomes 60, not 15.
    config.interval = interval && intervalRange.contains(*interval) ? *interval : defaultInterval;
    auto afterWrite = store.storedInt("syncAfterWrite");
    // Zero means off and is tested first, since the range starts at 1 and would turn it into 5.
    if (afterWrite == 0) {
        config.afterWrite = std::nullopt;
    } else if (afterWrite && afterWriteRange.contains(*afterWrite)) {
        config.afterWrite = *afterWrite;
    } else {
        config.afterWrite = defaultAfterWrite;
    }
    config.rowSyncOn = readRowSyncOn(store);
    return config;
}

}  // namespace quib
