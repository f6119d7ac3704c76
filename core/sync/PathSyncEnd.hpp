#pragma once
// The last steps of a pass that went on past the first join: the bookkeeping of this Mac's
// checked files and its own write, the fold when compaction is due, and the prune of what
// this Mac's own snapshot covers once the other Macs had time to take it. Then the text the
// stored state keeps for the pass.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "actionlog/CompactionHead.hpp"
#include "actionlog/PathState.hpp"
#include "support/Instant.hpp"
#include "sync/ActionPath.hpp"
#include "sync/PathSyncOutcome.hpp"

namespace quib {

class Database;

namespace PathSync {

struct Pass;

// The behind map learns how far the path holds each key (from this pass's fetch), the
// unverified files keep the time they were first seen, unreadable marks of files no longer
// skipped go, and `behind`, `unverified`, `ownChecked` and `skipped` are written at once in
// their own write. Throws the write's errors.
void writeChecks(Pass& pass);

// Folds when `fold` allows it, the receive was done and this Mac holds nothing back, and
// tells by the newest head whether a snapshot was made. `lastFoldAt` records the attempt.
// A failed fold does not fail the pass: its text comes back. Throws the head reads' errors.
std::optional<std::string> foldWhenDue(Pass& pass, bool fold);

// What the prune rests on, read together in one read. The prune goes by the newest
// snapshot this pass saw whole on the path (the basis), not by a newer one this Mac holds
// but has not placed yet: what goes must stay in a snapshot the others can take.
struct PruneInputs {
    Compaction::Head head;  // the newest head this database holds
    bool madeHere = false;  // the basis's maker is one of this Mac's keys
    bool noRejoin = false;  // this Mac need not rejoin
    ActionPath::Seqs refused;
    std::set<std::string> forgotten;  // upper-case ids of forgotten machines
    // Every other Mac that syncs shows in its seen clocks all the basis covers: none of them
    // needs anything the basis covers from anywhere but the log it holds.
    bool takenByAll = false;
    std::optional<Instant> madeAt;  // when this database made or took the basis

    friend bool operator==(const PruneInputs&, const PruneInputs&) = default;
};

// None when the database holds no snapshot head. `pathKeys` are the machine keys the path
// holds work of (canonical), which count as syncing with those the log knows. Inside the
// caller's read; throws the database's errors.
std::optional<PruneInputs> readPruneInputs(Database& db, std::string_view machine, Instant now,
                                           const Compaction::Head& basis,
                                           const std::set<std::string>& pathKeys);

// Whether the other Macs that sync, of the log's machines and `pathKeys` (this Mac's chain
// and the forgotten left out), have each written an action in this log whose seen clock
// reaches all the basis covers of the others. Inside the caller's read.
bool takenByAll(Database& db, std::string_view machine, const Compaction::Head& basis,
                const std::set<std::string>& pathKeys);

// Whether the path may drop what `basis` covers: this Mac made it, need not rejoin and holds
// all it covers, and every other Mac that syncs took it, or the grace since this Mac made or
// sent it is over.
bool mayPrune(const PruneInputs& inputs, const Compaction::Head& basis, const PathState& state,
              Instant now);

// Whether the chain this pass listed holds anything a prune by `basis` would remove: a batch
// or claim under an older snapshot key, or under a machine key one whose last seq the basis
// covers and that holds no refused seq.
bool anythingToPrune(const PathChain& chain, const Compaction::Head& basis,
                     const ActionPath::Seqs& refused);

// Asks the path to remove what this Mac's own snapshot on the path covers, when nothing is
// held back and the prune is due. Throws the read's and the path's errors.
void pruneWhenCovered(Pass& pass);

// What the stored state keeps as the pass's last error: a refused adoption, else a refused
// join, else on a pass that went on the fold's failure, else the send step's text. None
// clears an older one.
std::optional<std::string> lastErrorOf(const Outcome& outcome, bool wentOn,
                                       const std::optional<std::string>& foldFailure,
                                       const std::optional<std::string>& sendText);

}  // namespace PathSync
}  // namespace quib
