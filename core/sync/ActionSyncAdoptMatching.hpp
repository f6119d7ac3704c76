#pragma once
// Taking another Mac's snapshot that tells this Mac nothing it does not hold already, as
// after a day of ordinary passes: the log before the cut is exactly what the snapshot
// covers, and the snapshot's rows are this database's rows but for the records the work
// since the cut touched. Then the rows stay as they are, the log's past is switched to the
// snapshot, and only the records that work touched settle again: the adoption costs what
// changed since the cut, not the years before it. A check whose memory and reads are
// bounded proves the match first; whatever it cannot prove takes the whole adoption.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/CompactionHead.hpp"
#include "support/Instant.hpp"
#include "sync/ActionSyncSnapshots.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// At most this many of the snapshot's rows may differ from this database's, each because
// the work since the cut deleted a record above it; more, and the snapshot is no match.
inline constexpr std::size_t matchingOddRows = 4096;

// What taking a matching snapshot settles again.
struct MatchingPlan {
    // The actions the log holds from the cut on (the local snapshot's own apart), in log
    // order, then, as inserts of the snapshot's fields, the rows the snapshot holds
    // otherwise than this database because one of those actions deleted a record above
    // them.
    std::vector<Change> changes;
    // The records of the changes.
    std::set<Record> records;
};

// Calls its argument with each of a snapshot's wires in seq order, until that answers false.
using SnapshotWires = std::function<void(const std::function<bool(const Wire&)>&)>;

// Inside the caller's transaction, only reading: the plan when the snapshot of `head`,
// whose `count` wires `wires` gives, matches this database (`local` its own newest head,
// if any), none otherwise. Matching means: every action the log holds before the cut is
// one the head covers (the local snapshot's apart), and none from the cut on is; every row
// the snapshot carries is this database's row with the same fields, and every row of this
// database is one the snapshot carries, but for the records that actions from the cut on
// touch and the rows that differ because such an action deleted a record above them
// (matchingOddRows at most); and every record the snapshot deletes is gone here. The log is
// read by its indexes, the snapshot one wire at a time, and this database's rows one by one
// by id. Throws statement errors and what `wires` throws.
std::optional<MatchingPlan> matchingSnapshot(Database& db, const Compaction::Head& head,
                                             std::int64_t count, const SnapshotWires& wires,
                                             const std::optional<Compaction::Head>& local);

// Inside the receive's write transaction, after the safety copy: when the held `group`
// matches, switches the log's past to it, settles the plan's records again and answers
// true, the wires' ids and what was settled added to `receipt`; the stored questions but
// the archived and overlap ones are then those of the records settled again, as after the
// whole adoption's replay. `prepared` is the plan a
// preparation found on this same database, which is then not checked again. When the
// records settled again lose a time entry that no delete from the cut on explains, or the
// settling rewrote an entry the plan did not name and that is gone after, everything it did
// is undone and it answers false, as it does when the snapshot does not match: the whole
// adoption then decides. Throws database errors and what the settling throws.
bool adoptMatching(Database& db, const SnapshotGroup& group,
                   const std::optional<Compaction::Head>& local, Instant now, Receipt& receipt,
                   const MatchingPlan* prepared = nullptr);

}  // namespace quib::ActionSync
