#pragma once
// Building the snapshot that would replace every action before a cut: what the build reads
// of the live database, the head it computes, and the snapshot a scratch replay of the
// folded actions gives. Nothing here writes to the live database.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "actionlog/SettleParts.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/LoggedTable.hpp"
#include "support/Uuid.hpp"
#include "sync/SnapshotWires.hpp"

namespace quib {
class Database;
}

namespace quib::Compaction {

// One of this Mac's batch files on the sync path, as the path gate lists it (the gate
// names it `PathGate::Range`).
struct BatchRange {
    std::int64_t first = 0;  // the first seq the batch holds
    std::int64_t last = 0;   // the last seq it holds
    std::string name;        // the file's name, without its folder

    friend bool operator==(const BatchRange&, const BatchRange&) = default;
};
// Per own key (normal form), its batches in the order of first, last, name.
using Batches = std::map<std::string, std::vector<BatchRange>>;

// What a build gives.
struct Snapshot {
    Head head;
    // The head action, one insert per row, then one delete per record the fold removes;
    // seq 1 upward without gaps, the last one ends the group.
    std::vector<ActionSync::Wire> actions;
    std::int64_t rows = 0;     // the row inserts: neither the head nor the deletes
    std::vector<Uuid> frozen;  // entries whose link copies the replay froze, in id order
    bool open = false;         // a question of any kind stayed open after the replay
    std::int64_t source = 0;   // how many actions went into the snapshot
    // A long log's snapshot holds its actions here instead, `actions` staying empty.
    std::shared_ptr<SnapshotWires> held;

    // How many actions it has, and each in order, wherever they are held.
    std::size_t size() const { return held ? held->size() : actions.size(); }
    void forEach(const std::function<void(const ActionSync::Wire&)>& take) const;
    // Every action as one list (a long log's read back).
    std::vector<ActionSync::Wire> list() const;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// How the fold takes a long log: a part of linked records at a time (Settle::linkedParts),
// its actions read from where they lie as each part is settled and replayed, its snapshot's
// actions held outside memory, so that a fold of years holds about one part at a time.
struct FoldParts {
    // Up to this many actions before the cut are built into a snapshot whole, in memory.
    std::size_t wholeUpTo = Settle::wholeRunUpTo;
    // Up to this many actions of a snapshot and the log after it are replayed whole: a
    // snapshot's actions restate every column and weigh several ordinary ones each.
    std::size_t replayWholeUpTo = Settle::partActions * 2;
    // The least size of a part (the last may be smaller).
    std::size_t least = Settle::partActions;
    // A snapshot of more actions holds them outside memory.
    std::size_t keptWires = SnapshotWires::keptWires;
};

// How the log merge judges a snapshot found on the path or in the inbox against the local
// one; the merge decides which case applies.
enum class Judgement { duplicate, rivals, adopt };

// What one build needs, read in one read of the live database.
struct Folded {
    std::vector<LoggedAction> actions;  // every action before the cut, in log order
    Settle::Schema schema;
    // Ids (upper-case UUID text) of the devices this Mac's chain stated.
    std::vector<std::string> stated;
};

// Inside one read: the actions before `cut`, the settle schema and the keys stated by the
// machine chain of `key`. Throws database errors.
Folded readFolded(Database& db, std::int64_t cut, std::string_view key);

// The snapshot at `cut` made by `maker` from `actions` (any order; they are sorted into log
// order). Settles them, replays them into a fresh in-memory database and reads its rows
// back as snapshot actions. A log of a million actions is large: hand it over with
// std::move when it is not needed afterwards. Throws ReplayError for a folded action on a
// table that is not logged, and the errors of settling, of the fresh database and of the
// replay.
Snapshot buildSnapshot(std::vector<LoggedAction> actions, std::int64_t cut, std::string_view maker,
                       const Settle::Schema& schema, const Batches& batches,
                       const std::vector<std::string>& stated);

// Inside the caller's read of `db`: the snapshot at `cut` built from the live log a part at
// a time, its actions in `held`, when more than `parts.wholeUpTo` actions lie before the cut
// and they fall into more than one part. None otherwise: the build is then made whole. The
// snapshot is the one buildSnapshot gives, wire for wire. Throws as buildSnapshot does.
std::optional<Snapshot> buildSnapshotInParts(Database& db, std::int64_t cut, std::string_view maker,
                                             const Settle::Schema& schema, const Batches& batches,
                                             const std::vector<std::string>& stated,
                                             const FoldParts& parts);

// Settles `actions`, which must be in log order, without copying them: the run takes them
// and hands them back in the same order. Throws settling's errors.
Settle::Outcome settleInPlace(std::vector<LoggedAction>& actions, const Settle::Schema& schema);

// Table name (text), then the id's upper-case UUID text, ascending.
bool recordOrder(const ActionSync::Record& a, const ActionSync::Record& b);

// The records of `table` in `records` whose id is not among `ids`, in the set's order.
std::vector<ActionSync::Record> recordsMissing(const std::set<ActionSync::Record>& records,
                                               LoggedTable table, const std::set<Uuid>& ids);

// One compact JSON object, keys sorted.
std::string clockJSON(const std::map<std::string, std::int64_t>& clock);

// None for an empty map; otherwise each list sorted, as one JSON object with sorted keys.
std::optional<std::string> foldedJSON(
    const std::map<std::string, std::vector<std::string>>& folded);

}  // namespace quib::Compaction
