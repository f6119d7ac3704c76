#pragma once
// What can be known of the older row sync without running it: its switch, when it last
// finished, whether the app waits for the user's OK on a changed iCloud account, and what
// waits in its tables.
#include <optional>

#include "support/Instant.hpp"
#include "sync/SyncCounts.hpp"

namespace quib {

class AppDatabase;
class UserDefaults;

struct SyncStoredState {
    bool enabled = false;
    std::optional<Instant> lastSyncAt;
    bool accountChangeNotice = false;
    SyncCounts counts;

    // Writes nothing. `state` holds the sync's own keys; without it there is no last sync time
    // and no notice. Only the database read can fail, and its error is passed on.
    static SyncStoredState read(const UserDefaults& settings,
                                const std::optional<UserDefaults>& state, AppDatabase& db);
    static SyncStoredState read(const UserDefaults& store, AppDatabase& db);

    friend bool operator==(const SyncStoredState&, const SyncStoredState&) = default;
};

}  // namespace quib
