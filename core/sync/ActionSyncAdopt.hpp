#pragma once
// Adopting a snapshot another Mac folded: choosing and replaying it in a read before the
// receive's write, then, inside that write, judging every complete held snapshot against
// this Mac's own newest one and rewriting the log to at most one of them per cycle,
// refusing as a whole an adoption that would lose a time entry of this Mac's.
#include <cstdint>
#include <optional>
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

namespace quib {
class Database;
}

namespace quib::ActionSync {

// The held snapshot a preparation chose, before its replay.
struct PickedSnapshot {
    Compaction::Head head;
    std::vector<Wire> wires;
    std::optional<Compaction::Head> held;  // this Mac's newest head, if any
    std::vector<LoggedAction> tail;        // from the head's cut on, less the held head's own
};

// Inside a read: the first held snapshot (among `wires` and the inbox, cut ascending) no
// more than the clock bound ahead, newer than this Mac's own head, not contradicted by the
// path's chain and on which this Mac's own history fits. Throws statement errors.
std::optional<PickedSnapshot> pickHeldSnapshot(Database& db, const std::vector<Wire>& wires,
                                               std::int64_t nowMs, const ChainContradicts& onChain,
                                               std::string_view machine);

// Outside any write: with `adopting`, picks a held snapshot in one read of `reader` and
// replays it with this Mac's tail into a scratch database; none when nothing would be
// adopted. Throws what the read, the wires' conversion and the replay throw.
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

}  // namespace quib::ActionSync
