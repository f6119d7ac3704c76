/*
 * Moves this Mac onto a snapshot held in action_inbox and throws if entries of its own would be
 * lost on the way. prepareAdoption does the costly part ahead: it picks a snapshot, then either
 * finds that it matches or replays its wires together with the log from the cut on.
 * adoptHeldSnapshot judges the held groups afresh and uses that preparation just while
 * stillPrepared confirms it. One call adopts at most one snapshot, by the matching shortcut or by
 * a fold; after a fold, kept records are put back before checkAdoptionLoss runs.
 */
#include "sync/ActionSyncAdopt.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "sync/ActionSyncAdoptMatching.hpp"
#include "sync/ActionSyncKeep.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/CompactionFold.hpp"
#include "sync/RejoinValues.hpp"
#include "sync/SnapshotWires.hpp"

namespace quib::ActionSync {

namespace {

// A duplicate is cleared from the inbox, a rival is named in the receipt and stays held, and a
// candidate goes on to the further checks.
enum class Outcome { duplicate, rival, candidate };

bool sortsBefore(const Compaction::Head& a, const Compaction::Head& b) {
    return std::tie(a.cut, a.maker) < std::tie(b.cut, b.maker);
}

// The held snapshots, cut then maker ascending, in the order found among equals.
std::vector<SnapshotGroup> inAdoptionOrder(std::vector<SnapshotGroup> held) {
    std::stable_sort(held.begin(), held.end(), [](const SnapshotGroup& a, const SnapshotGroup& b) {
        return sortsBefore(a.head, b.head);
    });
    return held;
}

// Whether a preparation may pick `head` over this Mac's own newest head.
bool newerThanLocal(const Compaction::Head& head, const std::optional<Compaction::Head>& local) {
    // Answers true in exactly the cases where judge says candidate. The two must stay in step, or
    // a preparation would be spent on a snapshot that the adoption then turns down. Covers that
    // are each ahead somewhere fail the last test, so a rival is not prepared.
    if (!local) return true;
    if (head.covers == local->covers) {
        return head.cut > local->cut || (head.cut == local->cut && head.maker < local->maker);
    }
    return head.coversAll(*local) && !local->coversAll(head);
}

// Equal covers: the later cut, or at the same cut the maker sorting first, wins. Covers that
// are each ahead somewhere: the same order makes a rival instead.
Outcome judge(const Compaction::Head& head, const std::optional<Compaction::Head>& local) {
    // With equal covers and a local head of cut 100 by maker B, a head of cut 120 is a candidate,
    // and so is cut 100 by maker A; cut 100 by B again, or cut 90 by anyone, is a duplicate.
    if (!local) return Outcome::candidate;
    auto byCutAndMaker = [&](Outcome winner) {
        if (head.cut != local->cut) return head.cut > local->cut ? winner : Outcome::duplicate;
        return head.maker < local->maker ? winner : Outcome::duplicate;
    };
    if (head.covers == local->covers) return byCutAndMaker(Outcome::candidate);
    // Equal covers have to be settled before this test: two equal heads cover each other, so one
    // with a later cut would be dropped here as a duplicate.
    if (local->coversAll(head)) return Outcome::duplicate;
    if (head.coversAll(*local)) return Outcome::candidate;
    return byCutAndMaker(Outcome::rival);
}

void addOnce(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// Caps the upper end alone. The caller passes a lead already found to be past
// snapshotClockBoundMs, so no large negative value reaches the cast.
std::int64_t clamped(Int128 value) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    return value > most ? most : static_cast<std::int64_t>(value);
}

// The receipt keeps the largest lead met for the machine, while log_clock keeps the one written
// last.
void markClockAhead(Database& db, const Wire& first, std::int64_t ahead, Receipt& receipt) {
    std::int64_t& most = receipt.clockAhead[first.machine];
    most = std::max(most, ahead);
    Statement mark = db.prepare(
        "INSERT INTO log_clock(machine, aheadMs, atWall) VALUES (?, ?, ?)\n"
        "ON CONFLICT(machine) DO UPDATE SET aheadMs = excluded.aheadMs, atWall = excluded.atWall");
    mark.bind(1, first.machine).bind(2, ahead).bind(3, first.atWall);
    mark.run();
}

// Retires a held group without applying it: its key is recorded in log_seq as reached up to the
// group's count, then its rows leave the inbox.
void dropDuplicate(Database& db, const SnapshotGroup& held, Receipt& receipt) {
    // The maxima keep the row from moving back: a lastSeq of 7 stays 7 when a group of 5 is
    // dropped. COALESCE is needed because SQLite's two-argument MAX gives NULL when either side is
    // NULL.
    Statement folded = db.prepare(
        "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?)\n"
        "ON CONFLICT(machine) DO UPDATE SET lastSeq = MAX(lastSeq, excluded.lastSeq),\n"
        "    lastWall = MAX(COALESCE(lastWall, 0), excluded.lastWall)");
    folded.bind(1, held.head.key).bind(2, held.count).bind(3, held.head.cut);
    folded.run();
    Statement unhold = db.prepare("DELETE FROM action_inbox WHERE machine = ?");
    unhold.bind(1, held.head.key);
    unhold.run();
    receipt.duplicates += held.count;
}

std::optional<std::string> keyOf(const std::optional<Compaction::Head>& head) {
    if (!head) return std::nullopt;
    return head->key;
}

// Whether the preparation still describes the database as it stands now.
bool stillPrepared(Database& db, const PreparedAdoption& prepared, const Compaction::Head& head,
                   const std::vector<Wire>& wires, const std::optional<Compaction::Head>& local) {
    // Heads and wires are compared first, so the log is queried for the tail just when they agree.
    // An action that has joined the tail since the preparation makes this false, because the
    // replay did not include it.
    return prepared.head == head && prepared.held == local && prepared.wires == wires &&
           prepared.tail == actionsSince(db, prepared.head.cut, keyOf(local));
}

void mergeInto(KeepSet& touched, const KeepSet& more) {
    for (const auto& [record, row] : more.rows) touched.rows.emplace(record, row);
    for (const auto& [record, origin] : more.origins) touched.origins.emplace(record, origin);
    touched.known.insert(more.known.begin(), more.known.end());
}

std::int64_t loggedRows(Database& db) {
    std::int64_t rows = 0;
    for (LoggedTable table : loggedTablesReplayOrder) {
        std::string sql = "SELECT COUNT(*) FROM ";
        sql += tableName(table);
        // Entries with linkCopy set are left out, so the sum can be lower than the number of rows
        // in the tables.
        if (table == LoggedTable::timeEntry) sql += " WHERE linkCopy = 0";
        rows += db.scalarInteger(sql);
    }
    return rows;
}

// The query has to give 1 in its first column, as SELECT EXISTS does; no row or another value
// counts as false.
bool exists(Database& db, std::string_view sql, const std::vector<DatabaseValue>& values) {
    Statement statement = db.prepare(sql);
    statement.bindAll(values);
    const bool found = statement.step() && statement.value(0) == DatabaseValue{std::int64_t{1}};
    statement.reset();
    return found;
}

// Whether the snapshot or the log from the cut on deletes the record.
bool deletedSince(Database& db, const Compaction::Head& head, const std::set<Record>& deletes,
                  LoggedTable table, const Uuid& id) {
    return deletes.contains(Record{table, id}) ||
           exists(db,
                  "SELECT EXISTS(SELECT 1 FROM action WHERE tbl = ? AND target = ? AND op = "
                  "'delete' AND atWall >= ?)",
                  {std::string(tableName(table)), columnValue(id), head.cut});
}

// Whether an own entry is accounted for once the adoption is written: it is still in the table, or
// a deletion of the entry, its project or its company explains why it is not.
bool excused(Database& db, const Compaction::Head& head, const std::set<Record>& deletes,
             const Uuid& id, const OwnEntry& entry) {
    if (exists(db, "SELECT EXISTS(SELECT 1 FROM time_entry WHERE id = ?)", {columnValue(id)})) {
        return true;
    }
    if (deletedSince(db, head, deletes, LoggedTable::timeEntry, id)) return true;
    if (!entry.projectId) return false;
    // A project that still stands cannot have taken the entry along when it went, so the entry
    // counts as lost.
    if (exists(db, "SELECT EXISTS(SELECT 1 FROM project WHERE id = ?)",
               {columnValue(*entry.projectId)})) {
        return false;
    }
    if (deletedSince(db, head, deletes, LoggedTable::project, *entry.projectId)) return true;
    // The company is asked last because its deletion can stand for the project's: with the project
    // gone from its table and just the company among the deletes, the entry is still excused.
    return entry.companyId &&
           deletedSince(db, head, deletes, LoggedTable::company, *entry.companyId);
}

}  // namespace

// Gives the first group in adoption order that passes the same kinds of checks adoptHeldSnapshot
// makes later. Groups that fail are passed over without a record, and the unreadable ids collected
// here are not handed back; the adoption collects its own for the receipt.
std::optional<PickedSnapshot> pickHeldSnapshot(Database& db, const std::vector<Wire>& wires,
                                               std::int64_t nowMs, const ChainContradicts& onChain,
                                               std::string_view machine) {
    std::optional<Compaction::Head> local = Compaction::latestHead(db);
    std::vector<std::string> unreadable;
    // Whether a group can be applied is asked only of one that is to be prepared.
    for (SnapshotGroup& held :
         inAdoptionOrder(completeSnapshotGroups(db, wires, unreadable, nullptr, false))) {
        // A lead of exactly the bound still passes, here as in adoptHeldSnapshot.
        if (aheadOfNow(held.first, nowMs) > snapshotClockBoundMs) continue;
        if (!newerThanLocal(held.head, local)) continue;
        if (onChain && onChain(held.head)) continue;
        if (!ownHistoryFits(db, held.head, machine)) continue;
        // A group too large to prepare is returned with no wires, which spares reading them;
        // prepareAdoption sees the count and gives up, rather than going on to a later group.
        if (held.count > preparedUpTo) return PickedSnapshot{std::move(held), std::move(local), {}};
        std::vector<Wire> group = groupWires(db, held, wires);
        if (!allReadable(db, group, unreadable)) continue;
        return PickedSnapshot{std::move(held), std::move(local), std::move(group)};
    }
    return std::nullopt;
}

// Gives none when not adopting, when no group qualifies or when the picked one is larger than
// preparedUpTo. Otherwise the result carries either a matching plan or a replay, and
// adoptHeldSnapshot tells them apart by whether `matching` is set.
std::optional<PreparedAdoption> prepareAdoption(Database& reader, const std::vector<Wire>& wires,
                                                Instant now, bool adopting,
                                                const ChainContradicts& onChain,
                                                std::string_view machine) {
    if (!adopting) return std::nullopt;
    const std::int64_t nowMs = now.time_since_epoch().count();
    std::optional<PreparedAdoption> prepared;
    {
        // One read transaction covers the head, the wires, the matching and the tail, so that they
        // describe the same state of the database. Its scope closes before the replay, which works
        // on the collected actions and needs no database.
        Transaction read(reader, Transaction::Mode::deferred);
        std::optional<PickedSnapshot> picked =
            pickHeldSnapshot(reader, wires, nowMs, onChain, machine);
        if (!picked || picked->group.count > preparedUpTo) return std::nullopt;
        const std::vector<Wire>& snapshot = picked->wires;
        const SnapshotWires each = [&](const std::function<bool(const Wire&)>& take) {
            for (const Wire& wire : snapshot) {
                if (!take(wire)) return;
            }
        };
        std::optional<MatchingPlan> matching =
            matchingSnapshot(reader, picked->group.head, picked->group.count, each, picked->held);
        std::vector<LoggedAction> tail =
            actionsSince(reader, picked->group.head.cut, keyOf(picked->held));
        // `picked` is moved from last: the matching reads its wires through `snapshot`, and the
        // tail needs its head and held head.
        prepared = PreparedAdoption{std::move(picked->group.head),
                                    std::move(picked->wires),
                                    std::move(picked->held),
                                    std::move(tail),
                                    {},
                                    std::move(matching)};
    }
    // A matching snapshot is taken without a replay.
    if (prepared->matching) return prepared;
    std::vector<LoggedAction> actions;
    actions.reserve(prepared->wires.size() + prepared->tail.size());
    for (const Wire& wire : prepared->wires) actions.push_back(wire.loggedAction());
    actions.insert(actions.end(), prepared->tail.begin(), prepared->tail.end());
    // A snapshot lies at its cut and the tail after it, so this is mostly in order already.
    if (!std::is_sorted(actions.begin(), actions.end(), logOrderLess)) sortInLogOrder(actions);
    prepared->replayed = scratchReplay(std::move(actions));
    return prepared;
}

// Returns true once a snapshot is adopted and false when none was, though duplicates may have been
// cleared and the receipt filled in either case. No transaction is opened here, so a caller that
// wants the writes undone on a throw has to run this inside its own.
bool adoptHeldSnapshot(Database& db, const std::string& machine, Instant now, std::int64_t nowMs,
                       const BeforeAdopt& beforeAdopt, bool adopting,
                       const ChainContradicts& onChain, PreparedArgument prepared, Receipt& receipt,
                       KeepSet& touched) {
    std::vector<std::string> unreadable;
    // The preparation checked its snapshot's wires against this same database already.
    const std::vector<Wire>* checked =
        prepared.adoption != nullptr ? &prepared.adoption->wires : nullptr;
    const std::vector<SnapshotGroup> held =
        inAdoptionOrder(completeSnapshotGroups(db, {}, unreadable, checked));
    for (const std::string& id : unreadable) addOnce(receipt.unreadable, id);

    // Goes upward from the earliest cut and ends at the first adoption, so later snapshots stay
    // held for another call.
    for (const SnapshotGroup& snapshot : held) {
        const Compaction::Head& head = snapshot.head;
        const Int128 ahead = aheadOfNow(snapshot.first, nowMs);
        if (ahead > snapshotClockBoundMs) {
            markClockAhead(db, snapshot.first, clamped(ahead), receipt);
            continue;
        }
        const std::optional<Compaction::Head> local = Compaction::latestHead(db);
        switch (judge(head, local)) {
            case Outcome::duplicate:
                dropDuplicate(db, snapshot, receipt);
                continue;
            case Outcome::rival:
                addOnce(receipt.rivals, head.key);
                continue;
            case Outcome::candidate:
                break;
        }
        if (!adopting) {
            addOnce(receipt.notAdopting, head.key);
            continue;
        }
        if (onChain && onChain(head)) {
            addOnce(receipt.notOnChain, head.key);
            continue;
        }
        if (!ownHistoryFits(db, head, machine)) {
            receipt.overtakenHere = true;
            continue;
        }
        // Read whole only where they were prepared or a replay of them is to be made.
        std::optional<std::vector<Wire>> wires;
        const PreparedAdoption* ready = nullptr;
        // A caller that prepares gets no unprepared adoption: with no result, or one that no
        // longer fits, the snapshot is passed over and stays in the inbox. Duplicates, rivals and
        // clock leads have been dealt with above by then.
        if (prepared.given) {
            if (prepared.adoption == nullptr) continue;
            wires = groupWires(db, snapshot, {});
            if (!stillPrepared(db, *prepared.adoption, head, *wires, local)) continue;
            ready = prepared.adoption;
        }
        // Called after the last check that can pass the snapshot over, and before the matching or
        // the fold is tried.
        if (beforeAdopt) beforeAdopt(head);

        // A prepared snapshot was checked against this database already; its replay, when
        // it differs.
        const MatchingPlan* plan =
            ready != nullptr && ready->matching ? &*ready->matching : nullptr;
        // Without a preparation the matching is worked out on the spot, as `plan` is null; with a
        // plan it is taken from there. A preparation without a plan skips this, having already
        // found that the snapshot differs.
        if ((ready == nullptr || plan != nullptr) &&
            adoptMatching(db, snapshot, local, now, receipt, plan)) {
            return true;
        }
        // Stays null when a prepared match was not taken after all, since prepareAdoption returns
        // before replaying in that case and its `replayed` is empty; writeFold then starts without
        // one.
        const Replayed* replayed =
            ready != nullptr && !ready->matching ? &ready->replayed : nullptr;
        // Unless prepared, the wires are read out of the inbox (which the fold clears) into
        // a list that goes to a temporary file past its first wires, and what follows asks
        // of the snapshot's records alone: years of wires are never held whole.
        Compaction::SnapshotWires apart;
        SnapshotRecords records;
        if (wires) {
            records = SnapshotRecords::of(*wires);
        } else {
            forEachGroupWire(db, snapshot, {}, [&](const Wire& wire) {
                records.add(wire);
                Wire copy = wire;
                apart.add(std::move(copy));
                return true;
            });
        }

        // Both have to be collected before writeFold changes the tables, as they record what this
        // Mac held beforehand, to be put back and checked afterwards.
        const OwnEntries own = ownEntries(db, head, local, machine);
        const KeepSet ownRecords = ownRowsToKeep(db, head, records, machine);
        const Compaction::FoldResult fold =
            wires ? Compaction::writeFold(db, *wires, head, keyOf(local), now, replayed, true)
                  : Compaction::writeFold(db, apart, head, keyOf(local), now,
                                          Compaction::FoldReplay{replayed}, true);

        const Settle::Schema schema = Settle::Schema::read(db);
        const KeepSet parents =
            keptParents(fold.kept.rows, fold.kept.origins, schema.cascade, ownRecords.rows);
        // Parents go first so that they are in place for the own records that follow; just the
        // second call's count is added to keptOwn.
        keepLostRecords(db, parents, receipt, true);
        receipt.keptOwn += keepLostRecords(db, ownRecords, receipt, false);
        // Runs after both calls that put records back, so an entry they restored is found in
        // time_entry and does not count as lost.
        checkAdoptionLoss(db, head, records.deleted, own);

        receipt.overtakenDropped += fold.overtaken;
        mergeInto(touched, fold.kept);
        if (wires) {
            for (const Wire& wire : *wires) receipt.applied.push_back(wire.id());
        } else {
            receipt.applied.reserve(receipt.applied.size() + apart.size());
            // Rebuilds the ids from the key and the seq instead of reading the wires back from the
            // list: key k with a last seq of 3 gives k:1, k:2 and k:3. This relies on the seqs
            // running from 1 without a gap.
            for (std::int64_t seq = 1; seq <= apart.lastSeq(); ++seq) {
                receipt.applied.push_back(snapshot.key + ":" + std::to_string(seq));
            }
        }
        receipt.rebuilt = true;
        receipt.replayed += loggedRows(db);
        return true;
    }
    return false;
}

void checkAdoptionLoss(Database& db, const Compaction::Head& head, const std::vector<Wire>& wires,
                       const OwnEntries& own) {
    checkAdoptionLoss(db, head, SnapshotRecords::of(wires).deleted, own);
}

// Throws Rejoin::Failed when at least one entry of `own` is not excused. It looks at the tables as
// they stand, so it has to run after the adoption's writes.
void checkAdoptionLoss(Database& db, const Compaction::Head& head,
                       const std::set<Record>& deletes, const OwnEntries& own) {
    // The ids' bytes sort as their texts do, so the map is already in the order the
    // message names them.
    std::vector<std::string> lost;
    for (const auto& [id, entry] : own) {
        if (!excused(db, head, deletes, id, entry)) lost.push_back(id.text());
    }
    if (lost.empty()) return;
    std::string reason = "an adoption would have lost " + std::to_string(lost.size()) +
                         (lost.size() == 1 ? " entry" : " entries") + " of this Mac's: ";
    // The count covers all the lost entries but at most five are named: with 7 lost, the message
    // says 7 entries and lists the first five ids.
    for (std::size_t i = 0; i < lost.size() && i < 5; ++i) {
        if (i > 0) reason += ", ";
        reason += lost[i];
    }
    throw Rejoin::Failed(reason);
}

}  // namespace quib::ActionSync
