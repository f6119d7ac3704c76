#pragma once
// The sync between this Mac's others and the older row sync are never on at once. The
// refusals of either switch, and of changing another Mac while row sync runs, are worded here
// and nowhere else.
#include <optional>
#include <string>

namespace quib {

class UserDefaults;

struct SyncExclusion {
    static constexpr const char* rowSyncIsOn =
        "Row sync, the older iCloud sync (sync.enabled), is on. Turn it off first: the two never "
        "run at once.";
    static constexpr const char* logSyncIsOn =
        "Sync with your other Macs (logsync.enabled) is on. Turn it off first: the two never run "
        "at once.";
    static constexpr const char* machinesAreTheLogSyncs =
        "Row sync, the older iCloud sync (sync.enabled), is on: another Mac cannot be forgotten "
        "or renamed from here, since forgetting it would end its running timer through iCloud. "
        "Nothing was changed.";

    static bool rowSyncOn(const UserDefaults& store);
    static bool logSyncOn(const UserDefaults& store);

    // Asked before the sync with the other Macs is turned on.
    static std::optional<std::string> logSyncRefusal(const UserDefaults& store);
    // Asked before row sync is turned on.
    static std::optional<std::string> rowSyncRefusal(const UserDefaults& store);
    // Asked by the commands that forget or rename another Mac, which then change nothing.
    static std::optional<std::string> machineChangeRefusal(const UserDefaults& store);
};

}  // namespace quib
