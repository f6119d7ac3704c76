#pragma once
// The small rules by which the settings screen decides which sync it shows and what of it.
#include <string>
#include <string_view>
#include <vector>

#include "settings/SyncConfig.hpp"

namespace quib {

struct VisibleSync {
    enum class Kind { rowSync, actionLog };

    static std::string_view rawValue(Kind kind);

    // The sync the screen shows.
    static constexpr Kind current = Kind::actionLog;
    // Whether the screen offers the folder path beside iCloud.
    static constexpr bool offersFolder = false;

    static bool showsPathPicker(const SyncConfig& config, bool folderOffered);
    // A ready sync needs no first line telling the user how to start it.
    static std::vector<std::string> settingsStatusLines(std::vector<std::string> lines,
                                                        const SyncConfig& config);
    static bool showsRowSyncGroup(bool rowSyncOn, Kind shown);
    static bool showsMachines(bool logSyncOn, bool rowSyncOn);
};

}  // namespace quib
