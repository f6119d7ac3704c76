#include "settings/SyncConfig.hpp"

#include "settings/UserDefaults.hpp"

namespace quib {

bool SyncConfig::readEnabled(const UserDefaults& store) {
    return store.storedBool("actionSyncEnabled") == true;
}

bool SyncConfig::readRowSyncOn(const UserDefaults& store) {
    return store.storedBool("iCloudSyncEnabled") == true;
}

bool SyncConfig::isReady() const {
    if (!enabled || rowSyncOn) return false;
    return path == Path::icloud || folder.has_value();
}

SyncConfig SyncConfig::stored(const UserDefaults& store) {
    SyncConfig config;
    config.enabled = readEnabled(store);
    auto folder = store.storedString("syncFolder");
    if (folder && folder->starts_with('/')) config.folder = std::filesystem::path(*folder);
    auto path = store.storedString("syncPath");
    if (path == "folder") {
        config.path = Path::folder;
    } else if (path == "icloud") {
        config.path = Path::icloud;
    } else {
        config.path = config.folder ? Path::folder : Path::icloud;
    }
    auto interval = store.storedInt("syncInterval");
    config.interval = interval && *interval >= 15 && *interval <= 3600 ? *interval : 60;
    auto afterWrite = store.storedInt("syncAfterWrite");
    if (!afterWrite || *afterWrite < 0 || *afterWrite > 600) {
        config.afterWrite = 5;
    } else if (*afterWrite == 0) {
        config.afterWrite = std::nullopt;
    } else {
        config.afterWrite = *afterWrite;
    }
    config.rowSyncOn = readRowSyncOn(store);
    return config;
}

}  // namespace quib
