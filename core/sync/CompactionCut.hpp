#pragma once
// Where to cut the shared log and who makes the snapshot: the log as the decision sees it,
// what the sync path says, and the walk back from today's UTC midnight. Every Mac reaches
// the same answer from the same log, so each reads only the log, the newest head and the
// path gate, compares keys in normal form and leaves snapshot keys out.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "actionlog/MachineService.hpp"
#include "support/Instant.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace quib {
class Database;
}

namespace quib::Compaction {

// Why a fold waits; the raw value of each is its name.
enum class Reason {
    noActionSince,  // a counting machine wrote nothing at or after the cut
    notSeen,        // a machine's first action after the cut had not seen all before it
    notMaker,       // another machine makes the snapshot; this Mac takes it from there
    openQuestion,   // settling the actions before the cut leaves a question open
    guardFailed,    // the fold would change the data, now or earlier today
    notInFolder,    // some of this Mac's work before the cut is not in the sync folder yet
    syncOff,        // joined to a path, but not folding as part of a sync pass
    behind,         // the path says this Mac is behind
    unverified,     // a file of this Mac's on the path is not verified yet
    joining,        // a machine's first work waits on the path or in the inbox
    notWorth,       // too little is new since the newest snapshot to make another
};
std::string_view rawValue(Reason reason);
// Exactly the raw values; none for any other text.
std::optional<Reason> reasonFromRawValue(std::string_view raw);

struct Hold {
    std::optional<std::string> machine;
    std::optional<std::string> name;
    Reason reason = Reason::noActionSince;

    friend bool operator==(const Hold&, const Hold&) = default;
};

// What a machine had seen of each machine (normal form) when it wrote an action.
using Reach = std::map<std::string, std::int64_t>;

// One action of an ordinary machine. Consecutive actions that saw nothing new share their
// reach, so a long log costs one map per change of what was seen, not one per action.
struct Item {
    std::int64_t wall = 0;
    std::int64_t seq = 0;
    std::shared_ptr<const Reach> reach;

    friend bool operator==(const Item& a, const Item& b) {
        return a.wall == b.wall && a.seq == b.seq && *a.reach == *b.reach;
    }
};

struct Log {
    std::optional<Head> head;
    std::map<std::string, std::vector<Item>> byMachine;  // each in log order
    std::set<std::string> known;
    // Forgotten machine → the earliest wall of its forgetting; the smallest value when
    // the log holds no forget action for it.
    std::map<std::string, std::int64_t> forgets;
    MachineNameMap names;
    std::optional<std::int64_t> oldest;
    // How many actions the newest snapshot holds: what a fold writes again besides the new.
    std::int64_t snapshotActions = 0;
};

// Inside the caller's read. Throws the database's errors, and what a seen text that is no
// clock throws.
Log readLog(Database& db);

struct PathGate {
    using Range = BatchRange;

    bool joined = false;
    bool behind = false;
    bool unverified = false;
    // The earliest wall of this Mac's own work not yet in a batch on the path.
    std::optional<std::int64_t> limit;
    Batches batches;
    std::vector<std::string> joining;  // ascending

    friend bool operator==(const PathGate&, const PathGate&) = default;
};

// Inside the caller's read, for this Mac's `key`. A database that has not joined a path
// gives the empty gate and reads nothing more. Throws the database's errors.
PathGate readPathGate(Database& db, std::string_view key);

// The keys of `known` that still count at `cut`: never forgotten, or forgotten at or after
// it. Ascending.
std::vector<std::string> countingKeys(const std::set<std::string>& known, const Log& log,
                                      std::int64_t cut);

// At most one hold per key of `keys` (ascending), in their order.
std::vector<Hold> holds(std::int64_t cut, const Log& log, const std::vector<std::string>& keys);

// When a fold is worth a snapshot. A fold writes the whole live history again, so it waits
// until what it would fold is a fair share of what it writes again: every fold then costs at
// most a few times what it folds, however long the history, and the folder holds one
// snapshot and the batches since it. Big bursts and old actions fold anyway, so that no
// folder keeps a long tail of batches. Every Mac reads the same from the same log.
inline constexpr std::int64_t foldSharePercent = 25;  // of the newest snapshot's actions
inline constexpr std::int64_t foldActions = 100'000;  // new actions, whatever the share
inline constexpr std::int64_t foldAgeDays = 30;       // the oldest new action, before the cut

// Whether folding at `cut` is worth a snapshot: the log has ordinary actions before the cut,
// and there is no snapshot yet, or they number at least the share of the newest snapshot's
// actions or the fixed count, or the oldest of them is at least the age older than the cut.
bool worthFolding(const Log& log, std::int64_t cut);

// At most one of the two is non-empty.
struct CutChoice {
    std::optional<Snapshot> snapshot;
    std::vector<Hold> holds;
};

// The latest UTC midnight at or before `now`, in milliseconds.
std::int64_t midnightAtOrBefore(Instant now);

// Whether no action is older than today's UTC midnight, so that no cut can be due: the oldest
// action's time from the log's order index, without reading the log.
bool nothingBeforeMidnight(Database& db, Instant now);

// Walks back from today's UTC midnight to the latest cut nothing holds, never to or before
// the newest head's cut, building at most three snapshots (each in a read of its own on
// `db`). `key` is this Mac's machine key. Throws the database's errors and the build's.
CutChoice chooseCut(Database& db, const Log& log, std::string_view key, Instant now,
                    const PathGate& gate);

}  // namespace quib::Compaction
