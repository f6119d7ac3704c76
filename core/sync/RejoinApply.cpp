/*
 * Carries out a rejoin plan against the open database. applyPlan first compares the database with
 * what was read and stops before any write if they differ. It then trims the log, takes in the
 * folder's snapshot or redoes the rows in place, puts folder actions back, adds the plan's own
 * actions and switches the key. The steps share the tables log_seen and log_seq, which are lowered
 * first, then raised or rebuilt, and last given rows for the keys the plan writes under. The
 * checks come after those writes because they judge the finished log and rows.
 */
#include "sync/RejoinApply.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionSyncLinks.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/ActionSyncRows.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "services/LinkCopies.hpp"
#include "support/Json.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/CompactionFold.hpp"
#include "sync/RejoinCheck.hpp"
#include "sync/RejoinPlan.hpp"
#include "sync/RejoinRead.hpp"
#include "sync/RejoinStatus.hpp"

namespace quib::Rejoin {

namespace applying {

// The values bind by position, so Wire::insertArguments has to give its sixteen values in this
// column order.
constexpr const char* insertAction =
    "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
    "background, seen, version, groupEnd, origin, saw)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Two absent keys are the same and an absent one differs from a present one. Present keys are
// compared as exact text, so even a change of spelling makes the plan stale.
bool sameKey(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a && !b) return true;
    return a && b && *a == *b;
}

// Whether the database is still what the plan was worked out from.
bool unmoved(Database& db, const Read& read, const std::optional<std::string>& key, Instant now) {
    // The status is asked for again with the same key and time. No reason, or another reason than
    // the one read, means the plan answers a state that has passed.
    std::optional<Reason> reason = status(db, key, now, nullptr);
    if (!reason || *reason != read.reason) return false;
    auto head = Compaction::latestHead(db);
    if (!sameKey(head ? std::optional(head->key) : std::nullopt,
                 read.held ? std::optional(read.held->key) : std::nullopt)) {
        return false;
    }
    // In chain mode the taken snapshot may have come from the folder's batches and not from the
    // inbox, so the waiting one is no measure of change there.
    if (!read.chainMode) {
        auto waiting = ActionSync::waitingSnapshot(db, now);
        if (!sameKey(waiting ? std::optional(waiting->head.key) : std::nullopt,
                     read.taken ? std::optional(read.taken->head.key) : std::nullopt)) {
            return false;
        }
    }
    // The rows are compared with read.log by position, so both need this same order. The size test
    // before the loop keeps the index within read.log.
    std::vector<Row> rows = db.query("SELECT * FROM action ORDER BY atWall, atCount, machine, seq");
    if (rows.size() != read.log.size()) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!(LoggedAction::fromRow(rows[i]) == read.log[i])) return false;
    }
    return true;
}

// Rows and clocks have separate bounds. With deleteAfter 5 and seq 8, rows 6 and up are deleted,
// while a clock at 12 drops to 8 and one at 3 stays at 3.
void lowerTo(Database& db, const std::string& key, std::int64_t deleteAfter, std::int64_t seq,
             bool lowerSeq) {
    db.execute("DELETE FROM action WHERE UPPER(machine) = UPPER(?) AND seq > ?",
               {key, deleteAfter});
    db.execute("UPDATE log_seen SET seq = MIN(seq, ?) WHERE UPPER(machine) = UPPER(?)", {seq, key});
    if (lowerSeq) {
        db.execute("UPDATE log_seq SET lastSeq = MIN(lastSeq, ?) WHERE UPPER(machine) = UPPER(?)",
                   {seq, key});
    }
}

// Per machine (canonical key), the highest seq the log holds, folded or not.
ActionSync::Position heldPositions(Database& db) {
    ActionSync::Position holds;
    for (const auto& [machine, seq] : ActionSync::position(db)) {
        // Two spellings of one machine, at 4 and at 9, become one entry at 9.
        auto [at, added] = holds.try_emplace(canonicalMachineKey(machine), seq);
        if (!added) at->second = std::max(at->second, seq);
    }
    return holds;
}

// The changes are worked out against the log as the rejoin leaves it, so that log is all
// they have seen. The clock they were settled with may name more of another machine: its
// actions before a snapshot that lost to the one taken, say. A Mac that lacks those
// actions would hold the changes until it had them, and when they went with the losing
// snapshot no Mac has them to send.
ActionSync::Wire seenWithin(const ActionSync::Wire& wire, const ActionSync::Position& holds,
                            const std::set<std::string>& writing) {
    if (!wire.seen) return wire;
    ActionSync::Wire out = wire;
    for (auto& [key, seq] : *out.seen) {
        const std::string canonical = canonicalMachineKey(key);
        // The keys being written under are exempt: the positions were taken before their new
        // actions went in, so the cap would wipe out what these actions say of their own
        // predecessors.
        if (writing.contains(canonical)) continue;
        const auto held = holds.find(canonical);
        // A clock that names 12 where the log holds 9 becomes 9. A machine the log does not hold
        // at all becomes 0, and its entry stays.
        seq = std::min(seq, held == holds.end() ? 0 : held->second);
    }
    return out;
}

}  // namespace applying

void insertWriteBack(Database& db, const std::vector<ActionSync::Wire>& wires) {
    // Per machine (canonical key), its spelling as first met and the highest seq written back.
    std::map<std::string, std::pair<std::string, std::int64_t>> highest;
    for (const auto& wire : wires) {
        // The test ignores the case of the machine text, so an action already held under another
        // spelling is not inserted twice.
        DatabaseValue there = db.scalar(
            "SELECT EXISTS(SELECT 1 FROM action WHERE UPPER(machine) = UPPER(?) AND seq = ?)",
            {wire.machine, wire.seq});
        auto* present = std::get_if<std::int64_t>(&there);
        if (!present || *present == 0) db.execute(applying::insertAction, wire.insertArguments());
        // The inbox copy goes whether or not the row was inserted, since by now the log holds an
        // action of that machine and seq either way.
        db.execute("DELETE FROM action_inbox WHERE UPPER(machine) = UPPER(?) AND seq = ?",
                   {wire.machine, wire.seq});
        auto [at, added] = highest.try_emplace(canonicalMachineKey(wire.machine), wire.machine, wire.seq);
        if (!added) at->second.second = std::max(at->second.second, wire.seq);
    }
    // The rows replay what goes back, so this Mac's next writes have seen it: a seen clock
    // left at the trimmed bound would make an edit of a record such an action made look
    // concurrent with its making, and the log would settle it away.
    for (const auto& [canonical, spelled] : highest) {
        const auto& [machine, seq] = spelled;
        // MAX only raises: a clock at 7 with a wire at 9 becomes 9, one at 12 stays. A machine
        // without a row is not touched by the update, and the insert after it fills that gap.
        db.execute("UPDATE log_seen SET seq = MAX(seq, ?) WHERE UPPER(machine) = UPPER(?)",
                   {seq, machine});
        db.execute(
            "INSERT INTO log_seen(machine, seq) SELECT ?, ? WHERE NOT EXISTS (SELECT 1 FROM "
            "log_seen WHERE UPPER(machine) = UPPER(?))",
            {machine, seq, machine});
    }
}

// The two maps come by value because they serve as the running maximum: the caller's figures are
// the floor, and the action table can only raise them. Snapshot keys are left out of that count.
void rebuildSeen(Database& db, std::map<std::string, std::int64_t> seqs,
                 std::map<std::string, std::int64_t> walls) {
    for (const Row& row : db.query("SELECT machine, MAX(seq) AS seq, MAX(atWall) AS wall FROM "
                                   "action GROUP BY machine")) {
        std::string machine = row.text("machine");
        if (Compaction::isSnapshotKey(machine)) continue;
        std::string key = canonicalMachineKey(machine);
        // A machine not yet in the map starts at 0 here, so the maximum below works for it as
        // well.
        std::int64_t& seq = seqs[key];
        seq = std::max(seq, row.integer("seq"));
        std::int64_t& wall = walls[key];
        wall = std::max(wall, row.integer("wall"));
    }
    db.execute("DELETE FROM log_seen");
    // log_seen was emptied outright, but log_seq loses just its machine rows: the last seq of a
    // snapshot key cannot be worked out again here, as the loop above skips those keys.
    for (const Row& row : db.query("SELECT machine FROM log_seq")) {
        std::string machine = row.text("machine");
        if (!Compaction::isSnapshotKey(machine)) {
            db.execute("DELETE FROM log_seq WHERE machine = ?", {machine});
        }
    }
    for (const auto& [key, seq] : seqs) {
        db.execute("INSERT INTO log_seen(machine, seq) VALUES (?, ?)", {key, seq});
        // A machine known from the given seqs alone, say at 30 with no rows and no wall, gets
        // lastSeq 30 and a null lastWall.
        auto wall = walls.find(key);
        db.execute("INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?)",
                   {key, seq, wall == walls.end() ? DatabaseValue() : DatabaseValue(wall->second)});
    }
}

int questionsTouching(Database& db, const std::set<std::string>& identities) {
    int count = 0;
    for (const Row& row : db.query("SELECT sides FROM log_confusion WHERE closedBy IS NULL")) {
        std::optional<std::string> text = row.optionalText("sides");
        if (!text) continue;
        Json sides;
        try {
            sides = parseJson(*text);
        } catch (const std::exception&) {
            continue;
        }
        if (!sides.is_array()) continue;
        // The sides are all tested before one is matched, so a single field that is not text
        // leaves the whole question out of the count. It also means the lookups below meet text
        // fields only.
        bool counts = false, readable = true;
        for (const Json& side : sides) {
            if (!side.is_object()) {
                readable = false;
                break;
            }
            for (const auto& [name, value] : side.items()) {
                if (!value.is_string()) readable = false;
            }
        }
        if (!readable) continue;
        for (const Json& side : sides) {
            std::string head = side.value("head", std::string());
            if (identities.contains(head)) counts = true;
            std::string actions = side.value("actions", std::string());
            std::size_t start = 0;
            // Splits at commas. "A:1,B:22" gives "A:1", then start is 4 and "B:22" runs to the end
            // at 8, and start 9 ends the loop. Empty pieces are passed over.
            while (!counts && start <= actions.size()) {
                std::size_t comma = actions.find(',', start);
                if (comma == std::string::npos) comma = actions.size();
                std::string piece = actions.substr(start, comma - start);
                if (!piece.empty() && identities.contains(piece)) counts = true;
                start = comma + 1;
            }
            // One match is enough, so a question counts once however many of its actions are
            // named.
            if (counts) break;
        }
        if (counts) ++count;
    }
    return count;
}

void moveToKey(Database& db, const std::string& oldKey, const std::string& newKey,
               std::int64_t ownTo) {
    db.execute("INSERT OR REPLACE INTO log_rejoined(old, new, ownTo) VALUES (?, ?, ?)",
               {oldKey, newKey, ownTo});
    // Read before the switch, because this is the key a rollback has to return to.
    std::string previous = MachineIdentity::machineOf(db);
    MachineIdentity::switchMachine(db, newKey);
    MachineIdentity::undoOnRollback(db, previous);
}

Applied applyPlan(Database& db, const Read& read, const Plan& plan,
                  const std::optional<std::string>& key, Instant now) {
    if (!applying::unmoved(db, read, key, now)) return {0, true};
    // Noted before the trimming and the fold, which change the rows that the newest head is found
    // from.
    std::optional<std::string> held;
    if (auto head = Compaction::latestHead(db)) held = head->key;

    // The links are saved before rows are rewritten and restored once either branch below has
    // brought the rows to their new state.
    ActionSync::SavedLinks links = ActionSync::saveLinks(db);
    for (const auto& [k, seq] : plan.counts) {
        // Where the plan names its own delete point, rows go from there while the clocks drop to
        // the count. With a count of 50 and a delete point of 40, rows 41 and up are deleted and
        // the clocks are capped at 50.
        auto from = plan.deleteFrom.find(k);
        applying::lowerTo(db, k, from == plan.deleteFrom.end() ? seq : from->second, seq, true);
    }
    // For forgotten machines log_seq keeps its last seq, and just the rows and log_seen are
    // lowered.
    for (const auto& [k, seq] : plan.forgotten) applying::lowerTo(db, k, seq, seq, false);
    db.execute("DELETE FROM log_seen WHERE seq <= 0");
    db.execute("DELETE FROM log_seq WHERE lastSeq <= 0");

    if (read.taken) {
        Compaction::writeFold(db, read.taken->wires, read.taken->head, held, now, &plan.replayed,
                              false);
        // The taken snapshot can bear the held one's key with other contents. Its last seq is then
        // set outright, not raised, so it can also go down; without wires it becomes null.
        if (held && canonicalMachineKey(*held) == canonicalMachineKey(read.taken->head.key)) {
            DatabaseValue last;
            if (!read.taken->wires.empty()) last = read.taken->wires.back().seq;
            db.execute("UPDATE log_seq SET lastSeq = ? WHERE UPPER(machine) = UPPER(?)",
                       {last, *held});
        }
        insertWriteBack(db, plan.writeBack);
        // Comes after the write-back because the rebuild reads the action table and has to count
        // the actions just put back. The snapshot's covers and walls are the floor for machines
        // whose actions it folded.
        if (read.taken->judgement == Compaction::Judgement::rivals) {
            rebuildSeen(db, read.taken->head.covers, read.taken->head.walls);
        }
    } else {
        if (plan.dropping) db.execute("DELETE FROM action WHERE machine = ?", {*plan.dropping});
        ActionSync::redoDerived(db, plan.replayed.rows, plan.replayed.questions);
        insertWriteBack(db, plan.writeBack);
        // With the dropped snapshot gone there is no floor to start from, so the clocks are worked
        // out from the remaining rows alone.
        if (plan.dropping) rebuildSeen(db, {}, {});
    }
    ActionSync::restoreLinks(db, links);

    std::set<std::string> identities;
    // Taken after the write-back and before the plan's wires go in, so it describes exactly the
    // log those wires build on.
    const ActionSync::Position holds = applying::heldPositions(db);
    const std::set<std::string> writing{canonicalMachineKey(plan.newKey),
                                        canonicalMachineKey(plan.statedKey)};
    for (const auto& wire : plan.wires) {
        db.execute(applying::insertAction,
                   applying::seenWithin(wire, holds, writing).insertArguments());
        identities.insert(wire.id());
    }
    for (const std::string* k : {&plan.newKey, &plan.statedKey}) {
        // Searches from the back, so the plan's wires have to stand in rising seq order for each
        // key; otherwise the clocks would stop short of the highest seq. A key without wires gets
        // no rows.
        auto last = std::find_if(plan.wires.rbegin(), plan.wires.rend(),
                                 [&](const ActionSync::Wire& wire) { return wire.machine == *k; });
        if (last == plan.wires.rend()) continue;
        db.execute("INSERT INTO log_seen(machine, seq) VALUES (?, ?)", {*k, last->seq});
        db.execute("INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?)",
                   {*k, last->seq, last->atWall});
    }
    moveToKey(db, read.chain.keys.back(), plan.newKey, plan.ownTo);

    // A failed check throws before the path state is cleared, and the caller's rollback then takes
    // back the writes above.
    checkPlan(db, plan);
    if (db.tableExists("path_state")) {
        db.execute("UPDATE path_state SET behind = NULL, unverified = NULL WHERE id = 1");
    }
    LinkCopies::refreshLinkCopies(db);
    ActionLog::clearSettledConfusions(db);
    // Counted after the settled questions were cleared, so the number covers those that are still
    // open.
    return {questionsTouching(db, identities), false};
}

}  // namespace quib::Rejoin
