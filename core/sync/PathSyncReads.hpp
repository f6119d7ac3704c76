#pragma once
// Reads of the local log by machine key and seq, for the sync pass's checks of its own files,
// its rebuilt batches and what it sends. Other Macs may have written a key in another letter
// case, so every read matches each stored form of the key, one bound value per form: keys
// that came in batches never become SQL text. Each read runs inside the caller's transaction
// and changes nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "support/Uuid.hpp"
#include "sync/PathSyncKeys.hpp"

namespace quib {

class Database;

// The wires in ascending seq; the machine plays no part.
void sortWiresBySeq(std::vector<ActionSync::Wire>& wires);
// The ranges in ascending first number.
void sortRangesByFirst(std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

namespace PathSync {

// What makes two copies of one action the same action.
struct ActionIdentity {
    std::int64_t atWall = 0;
    std::int64_t atCount = 0;
    std::string kind;
    Uuid target;

    friend bool operator==(const ActionIdentity&, const ActionIdentity&) = default;
};

std::optional<ActionIdentity> actionIdentity(Database& db, std::string_view key, std::int64_t seq);

// Whether `wire` tells the same action as `held`, an identity or a logged action: the fields
// the log cannot have changed on its own.
template <typename Held>
bool sameAction(const Held& held, const ActionSync::Wire& wire) {
    return held.atWall == wire.atWall && held.atCount == wire.atCount && held.kind == wire.kind &&
           held.target == wire.target;
}

// Whether a batch on the path agrees with the log: true at once when `name` was confirmed
// before (a key of `known`); otherwise true when at least one of its wires has a local
// action and none differs. A batch none of whose wires is held locally does not agree.
bool batchMatchesLog(Database& db, const Batch& batch, std::string_view key,
                     const std::optional<std::string>& name,
                     const std::map<std::string, PathState::Stamp>& known);

// The number of the key's actions with seq from `from` to `to`.
std::int64_t countActions(Database& db, std::string_view key, std::int64_t from, std::int64_t to);

// Per key, the highest seq known locally (log and sequence table), compared without regard
// to case; none when the key has none. The cache keeps answers, none included, for one check.
using HighestCache = std::map<std::string, std::optional<std::int64_t>>;
std::optional<std::int64_t> highestSeq(Database& db, const std::string& key, HighestCache& cache);

// The key's batch from `from` to `to` made again from the log, when every seq is present;
// otherwise no batch, and whether what is missing lies wholly under the snapshot that covers
// the key up to `coveredTo` (0 for none) with everything after it present.
struct Rebuilt {
    std::optional<Batch> batch;
    bool coveredBySnapshot = false;
};
Rebuilt rebuildBatch(Database& db, std::string_view key, std::int64_t from, std::int64_t to,
                     std::string_view writer, std::int64_t coveredTo);

// This Mac's actions the path lacks, and, when the newest snapshot head is this Mac's own,
// that snapshot's key (upper-case) with the highest seq the log holds under it.
struct OwnSnapshot {
    std::string key;
    std::int64_t last = 0;

    friend bool operator==(const OwnSnapshot&, const OwnSnapshot&) = default;
};
struct Outgoing {
    // Where the actions lie, per machine in the order a send takes them; read as it goes.
    std::vector<ActionSync::OutgoingRun> runs;
    std::optional<OwnSnapshot> snapshot;
};
Outgoing outgoing(Database& db, const ActionSync::Position& lacking, const Keys& keys);
// Every action of the runs, run after run, read whole.
std::vector<ActionSync::Wire> outgoingWires(Database& db, const Outgoing& out);

}  // namespace PathSync
}  // namespace quib
