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

// What the prune rests on, read together in one read.
struct PruneInputs {
    Compaction::Head head;  // the newest head this database holds
    bool madeHere = false;  // its maker is one of this Mac's keys
    bool noRejoin = false;  // this Mac need not rejoin
    ActionPath::Seqs refused;
    std::set<std::string> forgotten;  // upper-case ids of forgotten machines

    friend bool operator==(const PruneInputs&, const PruneInputs&) = default;
};

// None when the database holds no snapshot head. Inside the caller's read; throws the
// database's errors.
std::optional<PruneInputs> readPruneInputs(Database& db, std::string_view machine, Instant now);

// Whether the path may drop what `inputs.head` covers: this Mac made it, need not rejoin,
// the path shows that very snapshot (`seen`), and the grace since this Mac sent it is over.
bool mayPrune(const PruneInputs& inputs, const std::optional<Compaction::Head>& seen,
              const PathState& state, Instant now);

// Asks the path to remove what this Mac's own snapshot covers, when nothing is held back and
// the prune is due. Throws the read's and the path's errors.
void pruneWhenCovered(Pass& pass);

// What the stored state keeps as the pass's last error: a refused adoption, else a refused
// join, else on a pass that went on the fold's failure, else the send step's text. None
// clears an older one.
std::optional<std::string> lastErrorOf(const Outcome& outcome, bool wentOn,
                                       const std::optional<std::string>& foldFailure,
                                       const std::optional<std::string>& sendText);

}  // namespace PathSync
}  // namespace quib
