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
#include <string_view>
#include <vector>

#include "actionlog/PathNote.hpp"
#include "actionlog/Skipped.hpp"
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
    std::vector<Skipped> skipped;                    // what the last pass passed over
    std::map<std::string, Instant> unreadableSince;  // file id → first seen damaged
    std::map<std::string, Stamp> ownChecked;         // file id → stamp when last confirmed
    // The mark of the stored `ownChecked` this record was read with: rows read under one
    // mark hold the same stamps, so a held path need not compare them again. None when
    // unknown (a row written before marks, or stamps changed since the read). The writes
    // never take it from here: the row makes a new mark itself whenever its stamps change.
    std::optional<std::string> ownCheckedMark;
    std::map<std::string, Instant> unverified;  // file id → first seen unverified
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
    std::optional<PathNote> pathNote;  // the path's own note from the last pass

    // The whole row inside the caller's read; the empty record when the table or
    // the row is missing. Throws the database's errors only.
    static PathState read(Database& db);

    // This Mac has joined the shared log.
    static bool joined(Database& db);

    // Single columns, for readers that must not decode the whole row; each reads as
    // the record's column would, and as empty when the table, row or value is missing.
    static std::optional<std::string> readPathId(Database& db);
    static std::map<std::string, Behind> readBehind(Database& db);
    static std::map<std::string, Instant> readUnverified(Database& db);
    static std::map<std::string, Stamp> readOwnChecked(Database& db);

    // A file of this Mac's unverified for an hour or more that is shorter than its
    // claim says: waiting on it longer will not make it whole.
    bool unreadableTooLong(std::string_view fileId, Instant now) const;

    // Takes this Mac off its path: the join, the row and the cursor go, but for the behind
    // and unverified marks, which stay in a row of their own until a rejoin clears them.
    // Answers the former path id. Runs inside the caller's write.
    static std::optional<std::string> forget(Database& db);

    friend bool operator==(const PathState&, const PathState&) = default;
};

// Writes every field but the cursor's (`token`, `pathIndex`) into row 1, creating the row
// first when `ensureRow`; without it a missing row stays missing. A database without the
// `pathNote` column keeps no note. Inside the caller's write.
void writePathState(Database& db, const PathState& state, bool ensureRow);

// Writes `behind`, `unverified`, `ownChecked` and `skipped` only.
void writePathChecks(Database& db, bool ensureRow, const PathState& state);

// Writes `pathId` only, into an existing row 1. Inside the caller's write.
void writePathId(Database& db, const std::optional<std::string>& pathId);

// Both writes give the row a new random mark of its `ownChecked` when the stamps they write
// differ from the stored ones, or when the row has none yet; the same stamps keep the mark.
// A row made anew starts without one, so that no mark a held path remembers comes back.

}  // namespace quib
