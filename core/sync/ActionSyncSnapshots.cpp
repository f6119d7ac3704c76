/*
 * Finds the snapshots held whole, in the inbox and the incoming batch taken together, and judges
 * each against this Mac's newest head. A snapshot's wires share one machine key and run from seq 1
 * to a wire marked groupEnd. completeSnapshotGroups walks them without keeping them, and
 * groupWires walks the same merge again when the wires are wanted, so both need the same batch and
 * an unchanged inbox. waitingSnapshot and waitingHeads choose among the inbox's snapshots by that
 * judgement, while ownHistoryFits tests this Mac's own actions against a head's covers and cut.
 */
#include "sync/ActionSyncSnapshots.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/Compaction.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "sync/ActionSyncHeld.hpp"

namespace quib::ActionSync {

namespace {

// An ownTo limit of this value means the key has no limit, so neededClock asks nothing for it.
constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

std::int64_t entryOr0(const std::map<std::string, std::int64_t>& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

// Expects a bound SELECT EXISTS, whose one row is 1 or 0. The reset ends the read, so the
// statement does not stay open on the database.
bool existsRow(Statement& statement) {
    const bool found = statement.step() && statement.value(0) == DatabaseValue{std::int64_t{1}};
    statement.reset();
    return found;
}

// For each (m, s) of `of`, whether `by` holds m at s or more (a machine it lacks: s ≤ 0).
bool holdsAll(const std::map<std::string, std::int64_t>& by,
              const std::map<std::string, std::int64_t>& of) {
    // An empty `of` is held by any map. Two maps can each fail to hold the other, which is how
    // judged comes to rivals.
    return std::all_of(of.begin(), of.end(), [&](const auto& entry) {
        return entryOr0(by, entry.first) >= entry.second;
    });
}

// Whether the log holds every action of `machine` (under any stored spelling) above `from`
// up to `to`.
bool logHoldsAll(Database& db, const std::string& machine, std::int64_t from, std::int64_t to) {
    // An empty range is held without asking the log; past this line `to - from` is positive.
    if (to <= from) return true;
    const std::vector<std::string> forms = keySpellings(db, machine);
    // DISTINCT because one seq may be stored under two spellings of the machine. From 4 to 7 the
    // log must hold 5, 6 and 7, a count of 3; rows 5, 5 and 6 would also count 3 without it and
    // hide the gap.
    Statement count = db.prepare("SELECT COUNT(DISTINCT seq) FROM action WHERE machine IN (" +
                                 valueMarks(forms.size()) + ") AND seq > ? AND seq <= ?");
    int index = 1;
    for (const std::string& form : forms) count.bind(index++, form);
    count.bind(index, from).bind(index + 1, to);
    const bool all = count.step() && count.value(0) == DatabaseValue{to - from};
    count.reset();
    return all;
}

// Covers decide first, cut and maker only between equal covers. With {A:5, B:2} against a local
// {A:3, B:4} neither holds the other, so they are rivals.
Compaction::Judgement judged(const Compaction::Head& head,
                             const std::optional<Compaction::Head>& local) {
    using Compaction::Judgement;
    if (!local) return Judgement::adopt;
    // The later cut wins, then the smaller maker, so two Macs comparing the same two heads settle
    // on the same one. A head equal in all three is a duplicate.
    if (head.covers == local->covers) {
        if (head.cut != local->cut)
            return head.cut > local->cut ? Judgement::adopt : Judgement::duplicate;
        return head.maker < local->maker ? Judgement::adopt : Judgement::duplicate;
    }
    // Unequal maps can still hold each other: {A:5} and {A:5, B:0} do, as a missing machine counts
    // as 0. Asking this way round first makes such a head a duplicate instead of adopting it for
    // nothing.
    if (holdsAll(local->covers, head.covers)) return Judgement::duplicate;
    if (holdsAll(head.covers, local->covers)) return Judgement::adopt;
    return Judgement::rivals;
}

}  // namespace

// Positive when the wire is stamped later than now. The subtraction is done in 128 bits because
// atWall comes from another Mac and may lie near the end of the 64-bit range, where a plain
// difference would overflow.
Int128 aheadOfNow(const Wire& first, std::int64_t nowMs) {
    return static_cast<Int128>(first.atWall) - nowMs;
}

namespace {

// Per snapshot key as written, the batch's wires of it by seq (the first of a seq wins), less
// those of snapshots this database took in already.
using BatchGroups = std::map<std::string, std::map<std::int64_t, const Wire*>>;

// The groups point into `batch`, so the batch must outlive them and not be changed meanwhile.
BatchGroups batchGroups(Database& db, const std::vector<Wire>& batch) {
    BatchGroups groups;
    for (const Wire& wire : batch) {
        if (!Compaction::isSnapshotKey(wire.machine)) continue;
        groups[wire.machine].try_emplace(wire.seq, &wire);
    }
    // A key that log_seq knows counts as taken in. The iterator moves on through erase or next,
    // never both, so no group is skipped.
    for (auto it = groups.begin(); it != groups.end();) {
        Statement known = db.prepare("SELECT EXISTS(SELECT 1 FROM log_seq WHERE machine = ?)");
        known.bind(1, it->first);
        it = existsRow(known) ? groups.erase(it) : std::next(it);
    }
    return groups;
}

// The wires of `key` in seq order: the inbox's rows, and the batch's wires of the seqs the
// inbox lacks. Stops when `each` answers false.
void walkGroup(Database& db, const std::string& key,
               const std::map<std::int64_t, const Wire*>* batch,
               const std::function<bool(const Wire&)>& each) {
    // A merge of two sequences sorted by seq, in which the inbox's row wins a tie. Inbox 1, 3 and
    // batch 2, 3 give 1 from the inbox, 2 from the batch and 3 from the inbox.
    Statement rows = db.prepare("SELECT * FROM action_inbox WHERE machine = ? ORDER BY seq");
    rows.bind(1, key);
    std::optional<Wire> row;
    if (rows.step()) row = Wire::fromRow(rows.row());
    auto next =
        batch != nullptr ? batch->begin() : std::map<std::int64_t, const Wire*>::const_iterator{};
    // Tests for a null batch first, so the default-made iterator is never compared or read.
    const auto done = [&] { return batch == nullptr || next == batch->end(); };
    while (row || !done()) {
        if (row && (done() || row->seq <= next->first)) {
            // Steps past the batch's wire of the same seq, which would otherwise be walked as a
            // second one and look like a gap to completeSnapshotGroups.
            if (!done() && next->first == row->seq) ++next;
            if (!each(*row)) break;
            row.reset();
            if (rows.step()) row = Wire::fromRow(rows.row());
        } else {
            if (!each(*next->second)) break;
            ++next;
        }
    }
    rows.reset();
}

}  // namespace

// Answers the whole, readable groups, the one with the latest cut first. Wires that cannot be read
// are named in `unreadable`, and their group is left out. With `checkReadable` false no wire is
// tested, though a head that cannot be made from the first wire is still reported.
std::vector<SnapshotGroup> completeSnapshotGroups(Database& db, const std::vector<Wire>& batch,
                                                  std::vector<std::string>& unreadable,
                                                  const std::vector<Wire>* readable,
                                                  bool checkReadable) {
    const BatchGroups groups = batchGroups(db, batch);
    // A set, so a snapshot lying partly in the inbox and partly in the batch is walked once.
    std::set<std::string> keys;
    for (const auto& [key, wires] : groups) keys.insert(key);
    Statement machines = db.prepare("SELECT DISTINCT machine FROM action_inbox");
    while (machines.step()) {
        const DatabaseValue value = machines.value(0);
        const auto* text = std::get_if<std::string>(&value);
        if (text != nullptr && Compaction::isSnapshotKey(*text)) keys.insert(*text);
    }
    machines.reset();

    std::vector<SnapshotGroup> complete;
    ColumnCache columns;
    for (const std::string& key : keys) {
        const auto found = groups.find(key);
        std::optional<Wire> first;
        std::int64_t count = 0;
        bool gap = false;
        bool ends = false;
        // Told only of a group that is whole, as a group with a gap says nothing yet.
        std::vector<std::string> failed;
        walkGroup(db, key, found == groups.end() ? nullptr : &found->second, [&](const Wire& wire) {
            // Seqs must run 1, 2, 3 without a hole: for 1, 2, 4 the third wire is not 3, and the
            // walk stops there.
            if (wire.seq != count + 1) {
                gap = true;
                return false;
            }
            const auto index = static_cast<std::size_t>(count);
            ++count;
            // Overwritten by each wire, so only the last one walked decides whether the group is
            // closed.
            ends = wire.groupEnd == true;
            if (!first) first = wire;
            // `readable` holds wires already found readable, in seq order: the wire of seq n is
            // compared with entry n - 1. Only an equal wire skips canRead; one that differs, or
            // lies past the end, is tested again.
            const bool known = !checkReadable || (readable != nullptr && index < readable->size() &&
                                                  (*readable)[index] == wire);
            if (!known && !canRead(db, wire, columns)) failed.push_back(wire.id());
            return true;
        });
        if (count == 0 || gap || !ends) continue;
        if (!failed.empty()) {
            unreadable.insert(unreadable.end(), failed.begin(), failed.end());
            continue;
        }
        std::optional<Compaction::Head> head = Compaction::Head::fromWire(*first);
        if (!head) {
            unreadable.push_back(first->id());
            continue;
        }
        complete.push_back(SnapshotGroup{std::move(*head), std::move(*first), count, key});
    }
    // waitingSnapshot takes the first group that qualifies, so this order decides which one it
    // gets. Groups equal in cut and maker stay in key order.
    std::stable_sort(complete.begin(), complete.end(),
                     [](const SnapshotGroup& a, const SnapshotGroup& b) {
                         if (a.head.cut != b.head.cut) return a.head.cut > b.head.cut;
                         return a.head.maker < b.head.maker;
                     });
    return complete;
}

// Goes on after the first failure, so that `unreadable` names every wire that cannot be read.
bool allReadable(Database& db, const std::vector<Wire>& wires,
                 std::vector<std::string>& unreadable) {
    ColumnCache columns;
    bool all = true;
    for (const Wire& wire : wires) {
        if (canRead(db, wire, columns)) continue;
        unreadable.push_back(wire.id());
        all = false;
    }
    return all;
}

// Groups the batch anew on each call. Once log_seq knows the group's key, the batch's wires of it
// are no longer walked, so this has to run before the snapshot is taken in.
void forEachGroupWire(Database& db, const SnapshotGroup& group, const std::vector<Wire>& batch,
                      const std::function<bool(const Wire&)>& each) {
    const BatchGroups groups = batchGroups(db, batch);
    const auto found = groups.find(group.key);
    walkGroup(db, group.key, found == groups.end() ? nullptr : &found->second, each);
}

std::vector<Wire> groupWires(Database& db, const SnapshotGroup& group,
                             const std::vector<Wire>& batch) {
    std::vector<Wire> wires;
    // The count comes from the earlier walk and only sizes the vector; the wires are whatever this
    // walk finds.
    wires.reserve(static_cast<std::size_t>(group.count));
    forEachGroupWire(db, group, batch, [&](const Wire& wire) {
        wires.push_back(wire);
        return true;
    });
    return wires;
}

std::vector<HeldSnapshot> completeSnapshots(Database& db, const std::vector<Wire>& batch,
                                            std::vector<std::string>& unreadable,
                                            const std::vector<Wire>* readable) {
    std::vector<HeldSnapshot> complete;
    for (SnapshotGroup& group : completeSnapshotGroups(db, batch, unreadable, readable)) {
        std::vector<Wire> wires = groupWires(db, group, batch);
        complete.push_back(HeldSnapshot{std::move(group.head), std::move(wires)});
    }
    return complete;
}

// Passes an empty batch, so only the inbox's snapshots count.
std::vector<WaitingSnapshot> heldSnapshots(Database& db, Instant now) {
    const std::int64_t nowMs = now.time_since_epoch().count();
    const std::optional<Compaction::Head> local = Compaction::latestHead(db);
    std::vector<std::string> unreadable;
    std::vector<WaitingSnapshot> waiting;
    for (HeldSnapshot& held : completeSnapshots(db, {}, unreadable)) {
        // A snapshot stamped too far ahead of this Mac's clock is passed over, not removed, so a
        // later call with a later `now` can answer it. A complete group has at least one wire, so
        // front() exists.
        if (aheadOfNow(held.wires.front(), nowMs) > snapshotClockBoundMs) continue;
        const Compaction::Judgement judgement = judged(held.head, local);
        waiting.push_back(WaitingSnapshot{std::move(held.head), std::move(held.wires), judgement});
    }
    return waiting;
}

// The part of a head's covers that is news to this Mac: entries above what its newest head covers
// and, for its own keys, above the key's limit. With A covered to 9, a limit of 6 and no local
// head, A:9 is needed; a local head covering A to 9 leaves nothing.
SeenMap neededClock(const std::map<std::string, std::int64_t>& covers,
                    const std::set<std::string>& keys, const MachineChain& chain,
                    const std::optional<Compaction::Head>& localHead) {
    SeenMap needed;
    for (const auto& [machine, seq] : covers) {
        const std::string canonical = canonicalMachineKey(machine);
        std::int64_t floor = 0;
        if (keys.contains(canonical)) {
            // A key of this Mac's own chain without a finite limit is its own work throughout,
            // which it need not have seen from others.
            auto limit = chain.ownTo.find(canonical);
            if (limit == chain.ownTo.end() || limit->second == unlimited) continue;
            floor = limit->second;
        }
        if (localHead) floor = std::max(floor, entryOr0(localHead->covers, machine));
        if (seq > std::max<std::int64_t>(floor, 0)) needed.emplace(machine, seq);
    }
    return needed;
}

// False when an own action before the cut is missing from the head, or when own work from the cut
// on had not seen the head's news. Both are asked for each key of the chain, including the keys it
// only states.
bool ownHistoryFits(Database& db, const Compaction::Head& head, std::string_view machine) {
    const MachineChain chain = readMachineChain(db, machine);
    std::set<std::string> keys(chain.keys.begin(), chain.keys.end());
    keys.insert(chain.stated.begin(), chain.stated.end());
    const std::optional<Compaction::Head> local = Compaction::latestHead(db);
    SeenMap need;
    for (const auto& [key, seq] : neededClock(head.covers, keys, chain, local)) {
        // A maker sends its actions before it folds them, so this log may hold every one
        // the head covers already: they are no news, and this Mac's work need not have seen
        // them first. The adoption only trades them for the rows they made, which every
        // other Mac that adopted the head has too.
        if (logHoldsAll(db, key, local ? entryOr0(local->covers, key) : 0, seq)) continue;
        // Two spellings of one machine fold into one entry, and the larger seq is the one that
        // must be seen.
        need[canonicalMachineKey(key)] = std::max(need[canonicalMachineKey(key)], seq);
    }

    for (const std::string& key : keys) {
        const std::vector<std::string> forms = keySpellings(db, key);
        const std::string own =
            "FROM action WHERE machine IN (" + valueMarks(forms.size()) + ") AND seq <= ?";
        // Binds the spellings and then `upTo`, so any further mark in `sql` starts at forms.size()
        // + 2. With two spellings, `upTo` is 3, the cut 4 and the covered seq 5.
        auto bound = [&](std::string_view sql, std::int64_t upTo) {
            Statement statement = db.prepare(sql);
            int index = 1;
            for (const std::string& form : forms) statement.bind(index++, form);
            statement.bind(index, upTo);
            return statement;
        };
        const std::int64_t owned = chain.ownedUpTo(key);
        // Any own action before the cut that the head does not hold.
        Statement beyond =
            bound("SELECT EXISTS(SELECT 1 " + own + " AND atWall < ? AND seq > ?)", owned);
        beyond.bind(static_cast<int>(forms.size()) + 2, head.cut)
            .bind(static_cast<int>(forms.size()) + 3, entryOr0(head.covers, key));
        // With a cut of 1000 and the key covered to 5, an own action of seq 6 stamped 900 ends it
        // here.
        if (existsRow(beyond)) return false;
        if (need.empty()) continue;

        // What a chain has seen only grows along its seqs, so its first action at or after
        // the cut is the one that must have seen the head's news: the seen texts up to it
        // decide, and reading stops as soon as they hold enough.
        Statement first = bound("SELECT MIN(seq) " + own + " AND atWall >= ?", owned);
        first.bind(static_cast<int>(forms.size()) + 2, head.cut);
        // MIN over no rows still answers one row, holding null, so the value's type tells whether
        // there is such an action.
        std::optional<std::int64_t> firstAfter;
        if (first.step()) {
            const DatabaseValue value = first.value(0);
            if (const auto* seq = std::get_if<std::int64_t>(&value)) firstAfter = *seq;
        }
        first.reset();
        // No own action from the cut on means nothing that had to see the news, so this key fits.
        if (!firstAfter) continue;
        auto lacking = [&](const SeenMap& acc) {
            return std::any_of(need.begin(), need.end(), [&](const auto& entry) {
                return entryOr0(acc, entry.first) < entry.second;
            });
        };
        // Reads from the chain's lowest seq up to and including firstAfter, merging the clocks by
        // their maximum, since the news may have been seen in any of them.
        Statement rows = bound("SELECT seen " + own + " ORDER BY seq", *firstAfter);
        SeenMap acc;
        bool lacks = true;
        while (lacks && rows.step()) {
            const DatabaseValue value = rows.value(0);
            const auto* text = std::get_if<std::string>(&value);
            // An action without a seen text adds nothing, and the next one is read.
            if (text == nullptr) continue;
            if (std::optional<SeenMap> clock = seen(*text)) {
                for (const auto& [other, seq] : *clock) {
                    std::int64_t& held = acc[canonicalMachineKey(other)];
                    held = std::max(held, seq);
                }
                lacks = lacking(acc);
            }
        }
        rows.reset();
        if (lacks) return false;
    }
    return true;
}

// Includes actions stamped exactly `wall`. `except` is compared with the machine as stored, so
// another spelling of the same key is not left out.
std::vector<LoggedAction> actionsSince(Database& db, std::int64_t wall,
                                       const std::optional<std::string>& except) {
    Statement rows = db.prepare(
        "SELECT * FROM action WHERE atWall >= ? AND machine <> ? ORDER BY atWall, atCount, "
        "machine, seq");
    rows.bind(1, wall).bind(2, except.value_or(std::string()));
    std::vector<LoggedAction> actions;
    while (rows.step()) actions.push_back(LoggedAction::fromRow(rows.row()));
    return actions;
}

std::optional<WaitingSnapshot> waitingSnapshot(Database& db, Instant now) {
    const std::optional<Compaction::Head> local = Compaction::latestHead(db);
    for (WaitingSnapshot& held : heldSnapshots(db, now)) {
        switch (held.judgement) {
            case Compaction::Judgement::duplicate:
                continue;
            case Compaction::Judgement::adopt:
                return std::move(held);
            case Compaction::Judgement::rivals:
                // Between rivals the rule for equal covers applies: later cut, then smaller maker.
                // Each Mac can thus choose the same side without asking the other. A rival that
                // loses stays unanswered, and the search goes on.
                if (!local || held.head.cut > local->cut ||
                    (held.head.cut == local->cut && held.head.maker < local->maker)) {
                    return std::move(held);
                }
                continue;
        }
    }
    return std::nullopt;
}

std::vector<Compaction::Head> waitingHeads(Database& db) {
    const std::optional<Compaction::Head> local = Compaction::latestHead(db);
    std::vector<std::string> unreadable;
    std::vector<Compaction::Head> heads;
    // Wires are not tested for reading here and the clock bound is not applied, so this may list a
    // head that waitingSnapshot passes over.
    for (SnapshotGroup& held : completeSnapshotGroups(db, {}, unreadable, nullptr, false)) {
        switch (judged(held.head, local)) {
            case Compaction::Judgement::duplicate:
                continue;
            case Compaction::Judgement::adopt:
                break;
            case Compaction::Judgement::rivals: {
                // As waitingSnapshot judges one that diverged.
                const bool wins = !local || held.head.cut > local->cut ||
                                  (held.head.cut == local->cut && held.head.maker < local->maker);
                if (!wins) continue;
                break;
            }
        }
        heads.push_back(std::move(held.head));
    }
    return heads;
}

// Whether `seen` names an action that `have` does not reach. With B:7 seen and B:5 held it does.
// This Mac's own key is ignored, and so is a machine `have` lacks altogether.
bool seenBeyond(const std::optional<SeenMap>& seen, std::string_view machine,
                const std::map<std::string, std::int64_t>& have) {
    if (!seen) return false;
    const std::string own = upperKey(std::string(machine));
    for (const auto& [key, seq] : *seen) {
        const std::string upper = upperKey(key);
        if (upper == own) continue;
        // Looked up in upper case, so `have` must be keyed that way; an entry under another
        // spelling would be taken for a machine it lacks.
        auto held = have.find(upper);
        if (held == have.end() || held->second >= seq) continue;
        return true;
    }
    return false;
}

}  // namespace quib::ActionSync
