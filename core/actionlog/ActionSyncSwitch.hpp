#pragma once
// Switching the log's past to a snapshot another Mac folded, where the snapshot holds
// nothing this log does not: what the log holds before the cut leaves it, and the
// snapshot's actions, waiting whole in the inbox, take its place without passing through
// memory. The rows stay as they are, but for the head row that names the log's snapshot.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "support/Instant.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

struct PastSwitch {
    // Ordinary actions older than the cut that left the log.
    std::int64_t folded = 0;
    // Held actions older than the cut that the head does not cover, refused for good.
    std::int64_t overtaken = 0;
    // The snapshot's actions moved from the inbox into the log.
    std::int64_t moved = 0;
};

// Inside the caller's write transaction: removes every action older than the head's cut
// and every action of `replacedKey` (this log's own snapshot until now); moves the group
// the inbox holds under `heldKey` (the head's key as the inbox stores it) into the log
// under the head's key; drops the held actions older than the cut, refusing those the head
// does not cover; raises log_seq, log_seen and log_refused as a fold does (never lowering
// them); adds one log_snapshot row stamped `createdAt`; and makes the snapshot_head table
// hold the group's head row alone, unlogged. Nothing else of the rows changes, so the
// caller proves first that the log before the cut holds exactly what the head covers.
// Throws database errors and ReplayError; the caller rolls back.
PastSwitch switchPast(Database& db, const Compaction::Head& head, const std::string& heldKey,
                      const std::optional<std::string>& replacedKey, Instant createdAt);

// Raises log_seq and log_seen to every seq `head` covers (never lowering them), each
// machine's last wall to the head's stamp of it, as a log holding the head's snapshot has.
void raiseToCovers(Database& db, const Compaction::Head& head);

// The log's indexes that no constraint stands behind, dropped; their statements are
// returned to build them again once the log is written anew.
std::vector<std::string> dropPlainLogIndexes(Database& db);

// Leaves in the log only its actions at or after `cut` (none of `replacedKey`), each under
// its own rowid, as deleting the others would. Deleting row by row pays for every row that
// goes, a past of years; a log emptied whole drops its pages at once, and the day or so
// that stays goes back in.
void clearLogKeeping(Database& db, std::int64_t cut,
                     const std::optional<std::string>& replacedKey);

}  // namespace quib::ActionSync
