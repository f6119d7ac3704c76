#pragma once
// Adopting a snapshot another Mac folded: choosing and replaying it in a read before the
// receive's write, then, inside that write, judging every complete held snapshot against
// this Mac's own newest one and rewriting the log to at most one of them per cycle,
// refusing as a whole an adoption that would lose a time entry of this Mac's. A snapshot
// that matches this database is taken by switching the log's past alone
// (ActionSyncAdoptMatching.hpp).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "support/Instant.hpp"
#include "sync/ActionSyncOwnWork.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/ActionSyncSnapshots.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// The held snapshot a preparation chose, before its replay.
struct PickedSnapshot {
    SnapshotGroup group;
    std::optional<Compaction::Head> held;  // this Mac's newest head, if any
    std::vector<Wire> wires;               // the group's, when not longer than preparedUpTo
};

// Inside a read: the first held snapshot (among `wires` and the inbox, cut ascending) no
// more than the clock bound ahead, newer than this Mac's own head, not contradicted by the
// path's chain and on which this Mac's own history fits; of those not longer than
// preparedUpTo only one whose every wire this database can apply. Throws statement errors.
std::optional<PickedSnapshot> pickHeldSnapshot(Database& db, const std::vector<Wire>& wires,
                                               std::int64_t nowMs, const ChainContradicts& onChain,
                                               std::string_view machine);

// A snapshot of more wires than this is never prepared: the preparation holds a copy of them
// beside the path's, and one replay of them would hold years of rows and their settling at
// once. The receive adopts it by itself, reading its wires from the inbox one at a time,
// switching the log's past when it matches and otherwise settling the log it leaves.
inline constexpr std::int64_t preparedUpTo = 32768;

// Outside any write: with `adopting`, picks a held snapshot in one read of `reader` and
// replays it with this Mac's tail into a scratch database, or, when it matches this
// database, finds what taking it settles again; none when nothing would be adopted and
// when the snapshot is longer than preparedUpTo. Throws what the read, the wires'
// conversion and the replay throw.
std::optional<PreparedAdoption> prepareAdoption(Database& reader, const std::vector<Wire>& wires,
                                                Instant now, bool adopting,
                                                const ChainContradicts& onChain,
                                                std::string_view machine);

// The prepared adoption as the receive was handed it. Not given: an adoption replays by
// itself. Given without a value: the preparation found nothing, so nothing is adopted.
struct PreparedArgument {
    bool given = false;
    const PreparedAdoption* adoption = nullptr;
};

// One adoption step of a receive's cycle, inside its write transaction: reports duplicates,
// rivals, snapshots too far ahead and those it may not adopt in `receipt`, and adopts at most
// one snapshot, answering true then. Captured rows go into `touched`. Throws database errors,
// what `beforeAdopt` throws, and Rejoin::Failed when the adoption would lose own entries;
// the caller rolls the whole receive back.
bool adoptHeldSnapshot(Database& db, const std::string& machine, Instant now, std::int64_t nowMs,
                       const BeforeAdopt& beforeAdopt, bool adopting,
                       const ChainContradicts& onChain, PreparedArgument prepared, Receipt& receipt,
                       KeepSet& touched);

// After the rewrite: throws Rejoin::Failed naming up to five of the `own` entries that are
// gone without a delete in the snapshot or in the log from the cut on (for the entry, its
// vanished project or that project's company) to explain them.
void checkAdoptionLoss(Database& db, const Compaction::Head& head, const std::vector<Wire>& wires,
                       const OwnEntries& own);
// The same with the records the snapshot deletes.
void checkAdoptionLoss(Database& db, const Compaction::Head& head,
                       const std::set<Record>& deletes, const OwnEntries& own);

}  // namespace quib::ActionSync
