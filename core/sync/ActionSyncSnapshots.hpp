#pragma once
// Snapshots other Macs folded, as they wait in the inbox: which are complete and readable,
// how each stands against this Mac's own newest snapshot, whether this Mac's own history
// fits on one, and the later actions an adoption replays on top of it. Nothing here writes.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/MachineChain.hpp"
#include "support/Instant.hpp"
#include "support/Int128.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// How far ahead of this Mac's clock a held snapshot's first action may lie and still count.
inline constexpr std::int64_t snapshotClockBoundMs = 300'000;

// One snapshot group held whole: its head and its wires, seq 1 upward without a gap, the
// first carrying the head and the last ending the group.
struct HeldSnapshot {
    Compaction::Head head;
    std::vector<Wire> wires;

    friend bool operator==(const HeldSnapshot&, const HeldSnapshot&) = default;
};

// A held snapshot judged against this Mac's newest one.
struct WaitingSnapshot {
    Compaction::Head head;
    std::vector<Wire> wires;
    Compaction::Judgement judgement = Compaction::Judgement::duplicate;

    friend bool operator==(const WaitingSnapshot&, const WaitingSnapshot&) = default;
};

// A complete held snapshot known by its head alone: a snapshot of years holds hundreds of
// thousands of wires, read again from where they wait only by a step that needs them.
struct SnapshotGroup {
    Compaction::Head head;
    Wire first;              // seq 1, the head action
    std::int64_t count = 0;  // its wires are seq 1 to count
    std::string key;         // the machine key as the inbox stores it, or the batch wrote it

    friend bool operator==(const SnapshotGroup&, const SnapshotGroup&) = default;
};

// The complete, readable snapshot groups among `batch` and the inbox together (an inbox
// row wins over a batch wire of the same seq; batch groups of a snapshot already taken in
// are ignored), newest cut first, then maker. Appends "machine:seq" to `unreadable` for
// each wire this database cannot apply and for a first wire that carries no head. A wire
// equal to the one of its seq in `readable` (wires this database was found able to apply)
// is not checked again; none is with `checkReadable` false, for a caller that checks the
// group it takes itself. Each group's wires are read once, one at a time. Throws statement
// errors.
std::vector<SnapshotGroup> completeSnapshotGroups(Database& db, const std::vector<Wire>& batch,
                                                  std::vector<std::string>& unreadable,
                                                  const std::vector<Wire>* readable = nullptr,
                                                  bool checkReadable = true);

// Whether this database can apply every wire of `wires`; appends the id of each it cannot
// to `unreadable`.
bool allReadable(Database& db, const std::vector<Wire>& wires,
                 std::vector<std::string>& unreadable);

// Calls `each` with the group's wires in seq order, as completeSnapshotGroups found them
// among `batch` and the inbox, until it answers false. A wire read from the inbox is valid
// for its call only. Throws statement errors and what `each` throws.
void forEachGroupWire(Database& db, const SnapshotGroup& group, const std::vector<Wire>& batch,
                      const std::function<bool(const Wire&)>& each);

// The group's wires as one list.
std::vector<Wire> groupWires(Database& db, const SnapshotGroup& group,
                             const std::vector<Wire>& batch);

// The same groups with their wires.
std::vector<HeldSnapshot> completeSnapshots(Database& db, const std::vector<Wire>& batch,
                                            std::vector<std::string>& unreadable,
                                            const std::vector<Wire>* readable = nullptr);

// The complete held snapshots no more than the clock bound ahead of `now`, each judged
// against this database's newest head; in completeSnapshots' order.
std::vector<WaitingSnapshot> heldSnapshots(Database& db, Instant now);

// The entries of a held head's `covers` this Mac did not hold already: a machine of its own
// chain counts up to its limit (none: left out), any other from 0; the local head's covers
// raise the floor.
SeenMap neededClock(const std::map<std::string, std::int64_t>& covers,
                    const std::set<std::string>& keys, const MachineChain& chain,
                    const std::optional<Compaction::Head>& localHead);

// Whether every action of this Mac's chain either lies before the head's cut within what it
// covers, or after it with the head's news already seen. Throws statement errors and what an
// unreadable seen text throws.
bool ownHistoryFits(Database& db, const Compaction::Head& head, std::string_view machine);

// Every action at or after `wall` not under `except` (none excludes nothing), in log order.
std::vector<LoggedAction> actionsSince(Database& db, std::int64_t wall,
                                       const std::optional<std::string>& except);

// The first held snapshot this Mac would adopt, or that diverged from its own and wins over
// it; none when every one is a duplicate.
std::optional<WaitingSnapshot> waitingSnapshot(Database& db, Instant now);

// The heads of the same snapshots, whatever their clocks, known by their heads alone: what
// this Mac will hold once it takes one of them, or once it rejoins where one moved on
// without it. Throws statement errors.
std::vector<Compaction::Head> waitingHeads(Database& db);

// Whether `seen` names a machine other than `machine` further than `have` (upper-case keys)
// holds it; a machine `have` lacks never counts.
bool seenBeyond(const std::optional<SeenMap>& seen, std::string_view machine,
                const std::map<std::string, std::int64_t>& have);

// The first wire's wall less now, wide enough that no stored wall can overflow it.
Int128 aheadOfNow(const Wire& first, std::int64_t nowMs);

}  // namespace quib::ActionSync
