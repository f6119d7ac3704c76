#pragma once
// The links of heartbeats and agent sessions to time entries, kept aside while a merge
// rewrites the logged tables: deleting and inserting an entry would cut them through the
// foreign keys.
#include <utility>
#include <vector>

#include "database/DatabaseValue.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

struct SavedLinks {
    // (entryId, lastAliveAt) of every heartbeat, values as stored.
    std::vector<std::pair<DatabaseValue, DatabaseValue>> heartbeats;
    // (session, entryId) of every agent session that has an entry.
    std::vector<std::pair<DatabaseValue, DatabaseValue>> sessions;

    friend bool operator==(const SavedLinks&, const SavedLinks&) = default;
};

SavedLinks saveLinks(Database& db);

}  // namespace quib::ActionSync
