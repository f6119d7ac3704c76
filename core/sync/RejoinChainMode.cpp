/*
 * Works out what a folder holds that this Mac's log does not, once this Mac has folded past the
 * parting point. readChainMode first settles the folder's snapshot, from the fetched batches or
 * else the inbox, and refuses one that is incomplete. If it matches this Mac's own wire for wire,
 * there is nothing to tell and the result is empty. Otherwise the fetched actions are filtered by
 * the snapshot's covers and by the log, and gathered for write-back, for the folded window, or for
 * both.
 */
#include "sync/RejoinChainMode.hpp"

#include <algorithm>
#include <utility>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/Compaction.hpp"
#include "database/DatabaseError.hpp"
#include "database/MachineChain.hpp"
#include "sync/RejoinRows.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::Rejoin {

namespace {

using ActionSync::Wire;

[[noreturn]] void notReadable() {
    throw Failed(std::string(snapshotNotReadable));
}

bool sameKey(std::string_view a, std::string_view b) {
    return canonicalMachineKey(a) == canonicalMachineKey(b);
}

// Equal seqs keep the order they came in. They are not merged, so isWhole refuses a list that
// holds a seq twice.
void sortBySeq(std::vector<Wire>& wires) {
    std::stable_sort(wires.begin(), wires.end(),
                     [](const Wire& a, const Wire& b) { return a.seq < b.seq; });
}

// The folder's snapshot wires, from its batches or else from the inbox; whole or refused.
std::vector<Wire> folderSnapshot(Database& db, const Fetched& fetched, const Compaction::Head& head,
                                 Instant now) {
    std::vector<Wire> wires;
    for (const FetchedBatch& batch : fetched.batches) {
        if (!sameKey(batch.key, head.key)) continue;
        wires.insert(wires.end(), batch.batch.wires.begin(), batch.batch.wires.end());
    }
    sortBySeq(wires);
    // Batches with seqs 1, 1, 2 fail here, since the second position has to hold 2. The inbox is
    // then tried instead.
    if (isWhole(wires)) return wires;
    // Emptied so that part of a snapshot is not taken for one: if the inbox has none either, the
    // list stays empty and isWhole refuses it.
    wires.clear();
    for (ActionSync::WaitingSnapshot& held : ActionSync::heldSnapshots(db, now)) {
        if (sameKey(held.head.key, head.key)) {
            wires = std::move(held.wires);
            break;
        }
    }
    if (!isWhole(wires)) notReadable();
    return wires;
}

// Whether the folder's snapshot is, wire for wire, the one this Mac made.
bool isOwnSnapshot(const std::vector<Wire>& folder, const Compaction::Head& held,
                   const std::vector<LoggedAction>& log) {
    std::vector<Wire> own;
    for (const LoggedAction& action : log) {
        if (sameKey(action.machine, held.key)) own.emplace_back(action);
    }
    // Sizes are compared first, which spares the sort when they differ. The folder's wires come in
    // already sorted, so just this Mac's own need it.
    if (own.size() != folder.size()) return false;
    sortBySeq(own);
    return own == folder;
}

bool snapshotFileDamaged(const Skipped& skipped) {
    // The key tells what the file was when it is known, and the file's name stands in otherwise.
    // Files that are not snapshots, or were skipped for other reasons, do not block the read.
    const std::string& named = skipped.key ? *skipped.key : skipped.name;
    if (!Compaction::isSnapshotKey(named)) return false;
    return skipped.why == Skipped::Why::partial || skipped.why == Skipped::Why::dataless ||
           skipped.why == Skipped::Why::wrong;
}

// The folder's wire as an action; one that does not turn into one fails the read, named.
LoggedAction asAction(const Wire& wire) {
    try {
        return wire.loggedAction();
    } catch (const DatabaseError& error) {
        throw DatabaseError("the folder's wire " + wire.id() + " is no action: " + error.what(),
                            error.code());
    }
}

// Every snapshot among the folder's wires is whole (true without one): grouped by machine
// text, each group in seq order.
bool fetchedSnapshotsWhole(const Fetched& fetched) {
    // The views and pointers refer into the fetched batches, which stay unchanged while the groups
    // are in use.
    std::map<std::string_view, std::vector<const Wire*>> groups;
    for (const FetchedBatch& batch : fetched.batches) {
        for (const Wire& wire : batch.batch.wires) {
            if (Compaction::isSnapshotKey(wire.machine)) groups[wire.machine].push_back(&wire);
        }
    }
    for (auto& [machine, group] : groups) {
        std::stable_sort(group.begin(), group.end(),
                         [](const Wire* a, const Wire* b) { return a->seq < b->seq; });
        for (std::size_t i = 0; i < group.size(); ++i) {
            // Seqs have to run 1, 2, 3 without a gap: a group of 1 and 3 fails at index 1, where 2
            // is expected.
            if (group[i]->seq != static_cast<std::int64_t>(i) + 1) return false;
        }
        if (!group.back()->groupEnd.value_or(false)) return false;
    }
    return true;
}

// Sorts in log order by moving each action once.
void sortByLogOrder(std::vector<LoggedAction>& actions) {
    std::vector<std::size_t> order(actions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions rather than the actions themselves, and equal ones keep their order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ActionSync::logOrderLess(actions[a], actions[b]);
    });
    std::vector<LoggedAction> sorted;
    sorted.reserve(actions.size());
    for (std::size_t i : order) sorted.push_back(std::move(actions[i]));
    actions = std::move(sorted);
}

}  // namespace

bool isWhole(const std::vector<Wire>& wires) {
    // The empty case has to be tested first, as back() may not be called on an empty list.
    if (wires.empty() || !wires.back().groupEnd.value_or(false)) return false;
    for (std::size_t i = 0; i < wires.size(); ++i) {
        if (wires[i].seq != static_cast<std::int64_t>(i) + 1) return false;
    }
    return true;
}

bool logOrder(const LoggedAction& a, const LoggedAction& b) {
    return ActionSync::logOrderLess(a, b);
}

std::optional<ChainRead> readChainMode(Database& db, const Fetched& fetched,
                                       const Compaction::Head& held,
                                       const std::vector<LoggedAction>& log,
                                       const std::vector<std::string>& keys,
                                       const std::vector<std::string>& stated,
                                       const std::map<std::string, PathState::Behind>& behind,
                                       Instant now) {
    ChainRead result;
    std::optional<Compaction::Head> folderHead;
    if (fetched.snapshot) {
        std::vector<Wire> wires = folderSnapshot(db, fetched, *fetched.snapshot, now);
        // The first wire is the one with seq 1, which the wholeness test has made certain, and the
        // head is read from it instead of from the fetched summary.
        folderHead = Compaction::Head::fromWire(wires.front());
        if (!folderHead) notReadable();
        // The same key is not enough: a snapshot with this Mac's key but other wires is taken as a
        // rival below. The comparison has to come before the wires are moved away.
        if (sameKey(fetched.snapshot->key, held.key) && isOwnSnapshot(wires, held, log)) {
            return std::nullopt;
        }
        result.taken = ActionSync::WaitingSnapshot{.head = *folderHead,
                                                   .wires = std::move(wires),
                                                   .judgement = Compaction::Judgement::rivals};
    } else {
        // Going on without a snapshot needs proof that the folder has none. A damaged snapshot
        // file, or wires of an incomplete one, show that there is one that cannot be read.
        for (const Skipped& skipped : fetched.skipped) {
            if (snapshotFileDamaged(skipped)) notReadable();
        }
        if (!fetchedSnapshotsWhole(fetched)) notReadable();
    }

    // Where the path parts ways with each machine; two spellings of one keep the earlier.
    std::map<std::string, std::int64_t> froms;
    for (const auto& [machine, mark] : behind) {
        auto [at, added] = froms.try_emplace(canonicalMachineKey(machine), mark.from);
        if (!added) at->second = std::min(at->second, mark.from);
    }
    std::set<std::pair<std::string, std::int64_t>> sharedInLog;
    for (const LoggedAction& action : log) {
        std::string machine = canonicalMachineKey(action.machine);
        auto from = froms.find(machine);
        // Just the actions before the parting point are the same on both sides. With a mark from
        // 5, seqs 1 to 4 are shared, while the folder's 5 may differ from the log's 5 and so still
        // counts as lacking.
        if (from == froms.end() || action.seq < from->second) {
            sharedInLog.emplace(std::move(machine), action.seq);
        }
    }
    std::set<std::string> own;
    for (const std::string& key : keys) own.insert(canonicalMachineKey(key));
    for (const std::string& key : stated) own.insert(canonicalMachineKey(key));

    ChainMode& mode = result.mode;
    mode.lost = held;
    if (folderHead) {
        for (const auto& [machine, seq] : folderHead->covers) {
            mode.shared.insert(canonicalMachineKey(machine));
        }
    }
    for (const FetchedBatch& batch : fetched.batches) {
        if (Compaction::isSnapshotKey(batch.key)) continue;
        // A batch holds one machine's wires: its canonical key is worked out once.
        std::string spelled;
        std::string machine;
        for (const Wire& wire : batch.batch.wires) {
            // The key is worked out again should a batch change spelling midway, so the shortcut
            // does not depend on the batch being uniform.
            if (machine.empty() || wire.machine != spelled) {
                spelled = wire.machine;
                machine = canonicalMachineKey(wire.machine);
            }
            // With covers at 20, wire 20 is passed over and 21 goes on. Without a snapshot just
            // seqs of 0 and below are passed over. This comes before the conversion, so a covered
            // wire that is no action does not fail the read.
            if (folderHead ? covered(*folderHead, machine) >= wire.seq : wire.seq <= 0) continue;
            LoggedAction action = asAction(wire);
            // A wire stamped exactly at the cut is outside the window. The action is copied, not
            // moved, since it may go into the write-back too, and actions the log already shares
            // still belong in the window.
            if (wire.atWall < held.cut) {
                mode.window.push_back(action);
                mode.shared.insert(machine);
            }
            // This Mac's own keys without a parting mark are not written back. With a mark, their
            // folder actions are treated like those of other machines.
            if (!froms.contains(machine) && own.contains(machine)) continue;
            if (sharedInLog.contains({machine, wire.seq})) continue;
            mode.writeBack.push_back(std::move(action));
        }
    }
    sortByLogOrder(mode.writeBack);
    sortByLogOrder(mode.window);
    return result;
}

}  // namespace quib::Rejoin
