#pragma once
// What this Mac remembers about its sync path between passes: the single row of
// `path_state`. A database that never synced (no table, no row) reads as the
// empty record, and a stored collection that does not decode reads as empty:
// the sync repairs its own state on the next pass, so a damaged column must
// never stop a command that only wants to know how fresh the sync is.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/DatabaseValue.hpp"
#include "support/Instant.hpp"

namespace quib {

class Database;

struct PathState {
    // Where one machine's actions in this database differ from what the path holds.
    struct Behind {
        std::int64_t from = 0;             // first differing sequence number
        std::int64_t path = 0;             // up to where the path holds them; 0 when unknown
        std::optional<std::int64_t> lost;  // highest number known to lie in lost batches

        friend bool operator==(const Behind&, const Behind&) = default;
    };

    // What the path reported for one of this Mac's files; compared member by
    // member, so a NaN `modified` equals nothing.
    struct Stamp {
        std::optional<std::int64_t> size;
        std::optional<double> modified;

        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    std::optional<std::string> pathId;
    std::vector<std::string> pathFrom;
    std::optional<Instant> lastRunAt;
    std::optional<Instant> lastReceiveAt;
    std::optional<Instant> lastSendAt;
    std::optional<Instant> lastFoldAt;
    std::optional<std::string> lastError;
    std::map<std::string, Instant> unreadableSince;  // file id → first seen damaged
    std::map<std::string, Stamp> ownChecked;         // file id → stamp when last confirmed
    std::map<std::string, Instant> unverified;       // file id → first seen unverified
    std::optional<std::string> probed;
    std::optional<bool> needsBackup;  // none counts as true
    std::optional<Instant> snapshotSentAt;
    std::optional<std::string> snapshotSentKey;
    std::map<std::string, Behind> behind;  // machine key → where it differs
    std::optional<Instant> emptySeenAt;
    std::optional<std::string> backedUpFor;
    std::optional<std::string> joinBackedUpFor;
    std::optional<std::string> refusedSnapshot;
    std::optional<Instant> refusedSince;
    std::optional<Blob> token;
    std::optional<std::string> pathIndex;

    // The whole row inside the caller's read; the empty record when the table or
    // the row is missing. Throws the database's errors only.
    static PathState read(Database& db);

    // This Mac has joined the shared log.
    static bool joined(Database& db);

    friend bool operator==(const PathState&, const PathState&) = default;
};

}  // namespace quib
