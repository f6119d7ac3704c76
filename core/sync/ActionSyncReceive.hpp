#pragma once
// Receiving other Macs' actions: screening each incoming wire against what the log
// already holds, parking the new ones in the inbox, moving those that can apply into the
// log cycle by cycle, and redoing what depends on the merged log. Everything runs inside
// the caller's one write transaction, so a failure leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "support/Instant.hpp"
#include "sync/ActionSyncAdoptMatching.hpp"
#include "sync/ActionSyncHeld.hpp"
#include "sync/PathWires.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// A held snapshot chosen for adoption, made in a read before the write that receives.
struct PreparedAdoption {
    Compaction::Head head;                 // the snapshot to adopt
    std::vector<Wire> wires;               // its wires as held
    std::optional<Compaction::Head> held;  // this Mac's newest head when prepared
    // This Mac's actions from the new head's cut on, other than its own snapshot's.
    std::vector<LoggedAction> tail;
    Replayed replayed;  // wires and tail replayed together, unless the snapshot matches
    // When the snapshot matches this database: what taking it settles again, and no replay.
    std::optional<MatchingPlan> matching;
};

// Called with a snapshot's head just before it is adopted; what it throws fails the
// receive.
using BeforeAdopt = std::function<void(const Compaction::Head&)>;
// Whether the path's chain contradicts a snapshot head; none when no path is involved.
using ChainContradicts = std::function<bool(const Compaction::Head&)>;
// Machine key to the highest seq a released action may depend on.
using Limits = std::map<std::string, std::int64_t>;

// receiveBody with no prepared adoption and no limits.
Receipt receive(Database& db, const std::vector<Wire>& wires, Instant now,
                const BeforeAdopt& beforeAdopt, bool adopting, const ChainContradicts& onChain);
// The same, taking the wires in: they are let go once screened into the inbox, so a long
// path is not held beside the settling that follows.
Receipt receive(Database& db, std::vector<Wire>&& wires, Instant now,
                const BeforeAdopt& beforeAdopt, bool adopting, const ChainContradicts& onChain);
// The same over a path's wires kept apart, perhaps written out and read back as they are
// screened; they are let go (`wires.released()` after) once screened.
Receipt receive(Database& db, PathWires& wires, Instant now, const BeforeAdopt& beforeAdopt,
                bool adopting, const ChainContradicts& onChain);

// How a receive takes its ready wires into the log: held whole up to `keptUpTo` held
// actions and moved at once up to that many ready ones, past it read back from the inbox
// and moved and settled `piece` at a time. The outcome is the same either way.
struct Pieces {
    std::size_t keptUpTo = heldKeptUpTo;
    std::size_t piece = heldPiece;
};

// Inside the caller's write transaction and outside every action-log scope (both are
// asserted). Throws database errors and what an unreadable seen text throws; the caller
// rolls its transaction back.
Receipt receiveBody(Database& db, const std::vector<Wire>& wires, Instant now,
                    const BeforeAdopt& beforeAdopt, bool adopting, const ChainContradicts& onChain,
                    const std::optional<PreparedAdoption>& prepared, const Limits& limits,
                    const Pieces& pieces = {});
// The same over a path's wires kept apart, perhaps written out; they are let go once
// screened (a view of them, PathWires::viewing, lets only itself go).
Receipt receiveBody(Database& db, PathWires& wires, Instant now, const BeforeAdopt& beforeAdopt,
                    bool adopting, const ChainContradicts& onChain,
                    const std::optional<PreparedAdoption>& prepared, const Limits& limits,
                    const Pieces& pieces = {});

}  // namespace quib::ActionSync
