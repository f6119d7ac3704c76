/*
 * Refuses one sync by reading the other's switch from the store at each call; no text means no
 * refusal.
 */
#include "settings/SyncExclusion.hpp"

#include "settings/SyncConfig.hpp"

namespace quib {

bool SyncExclusion::rowSyncOn(const UserDefaults& store) {
    return SyncConfig::readRowSyncOn(store);
}

bool SyncExclusion::logSyncOn(const UserDefaults& store) {
    return SyncConfig::readEnabled(store);
}

std::optional<std::string> SyncExclusion::logSyncRefusal(const UserDefaults& store) {
    if (rowSyncOn(store)) return rowSyncIsOn;
    return std::nullopt;
}

std::optional<std::string> SyncExclusion::rowSyncRefusal(const UserDefaults& store) {
    // Looks at the switch alone, so a log sync still lacking its folder refuses row sync too.
    if (logSyncOn(store)) return logSyncIsOn;
    return std::nullopt;
}

std::optional<std::string> SyncExclusion::machineChangeRefusal(const UserDefaults& store) {
    if (rowSyncOn(store)) return machinesAreTheLogSyncs;
    return std::nullopt;
}

}  // namespace quib
