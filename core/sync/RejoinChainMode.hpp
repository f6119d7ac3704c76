#pragma once
// When this Mac folded past the point where the folder parts ways with it, the folder may
// no longer hold this Mac's snapshot as it was made, and may hold actions this Mac folded
// away or never had. The chain mode says which folder actions go back into the log, which
// fall inside the time this Mac folded, and which machines the folder's snapshot speaks for.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/PathState.hpp"
#include "support/Instant.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/Fetched.hpp"

namespace quib {
class Database;
}

namespace quib::Rejoin {

struct ChainMode {
    Compaction::Head lost;  // this Mac's newest head, which the folder does not hold as made
    // Folder actions beyond the folder snapshot's covers that the log lacks, in log order.
    std::vector<LoggedAction> writeBack;
    // Folder actions beyond those covers stamped before lost's cut, in log order.
    std::vector<LoggedAction> window;
    // Canonical keys of the machines the folder's snapshot covers or `window` holds.
    std::set<std::string> shared;

    friend bool operator==(const ChainMode&, const ChainMode&) = default;
};

struct ChainRead {
    // The folder's snapshot (judged rivals) when it has one this Mac did not make as is.
    std::optional<ActionSync::WaitingSnapshot> taken;
    ChainMode mode;

    friend bool operator==(const ChainRead&, const ChainRead&) = default;
};

// None when the folder holds exactly this Mac's snapshot `held`. Throws Failed with
// snapshotNotReadable when the folder's snapshot is not whole here (neither in its batches
// nor held in the inbox), its first wire carries no head, or a skipped file of a snapshot
// could not be read; passes on the errors of wires and of the held snapshots' read.
std::optional<ChainRead> readChainMode(Database& db, const Fetched& fetched,
                                       const Compaction::Head& held,
                                       const std::vector<LoggedAction>& log,
                                       const std::vector<std::string>& keys,
                                       const std::vector<std::string>& stated,
                                       const std::map<std::string, PathState::Behind>& behind,
                                       Instant now);

// Not empty, the last wire closes its group, and the wire at position i has seq i + 1.
bool isWhole(const std::vector<ActionSync::Wire>& wires);

// atWall, atCount, machine text, seq.
bool logOrder(const LoggedAction& a, const LoggedAction& b);

}  // namespace quib::Rejoin
