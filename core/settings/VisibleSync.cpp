/*
 * Pure functions of their arguments: they keep no state and can be called in any order.
 */
#include "settings/VisibleSync.hpp"

namespace quib {

std::string_view VisibleSync::rawValue(Kind kind) {
    return kind == Kind::rowSync ? "rowSync" : "actionLog";
}

bool VisibleSync::showsPathPicker(const SyncConfig& config, bool folderOffered) {
    // A configuration already on the folder path keeps the picker even when folders are not
    // offered.
    return folderOffered || config.path == SyncConfig::Path::folder;
}

std::vector<std::string> VisibleSync::settingsStatusLines(std::vector<std::string> lines,
                                                          const SyncConfig& config) {
    // Erasing from an empty vector is undefined, hence the emptiness check.
    if (config.isReady() && !lines.empty()) lines.erase(lines.begin());
    return lines;
}

bool VisibleSync::showsRowSyncGroup(bool rowSyncOn, Kind shown) {
    return rowSyncOn || shown == Kind::rowSync;
}

bool VisibleSync::showsMachines(bool logSyncOn, bool rowSyncOn) {
    return logSyncOn && !rowSyncOn;
}

}  // namespace quib
