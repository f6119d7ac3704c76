/*
 * Replaces the part of the log before a cut with a snapshot group that already waits in the inbox.
 * switchPast counts what will leave, settles the older held actions, applies the head action,
 * clears the old past, and moves the group over by a single SQL statement. The counts come first
 * because they choose the cheaper way to clear the log and are stored in the log_snapshot row. The
 * head action has to be read while the group is still in the inbox, and dropped indexes are built
 * again only once the log is filled.
 */
#include "actionlog/ActionSyncSwitch.hpp"

#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"

namespace quib::ActionSync {

namespace {

// switchPast puts the head's key in place of the first column by cutting this list at its first
// comma, so `machine` must stay first.
constexpr std::string_view logColumns =
    "machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, background, seen, "
    "version, groupEnd, origin, saw";

// A machine the head does not list counts as covered up to 0. If the head covers a machine to 12,
// its action 12 is covered and 13 is not.
bool covered(const Compaction::Head& head, const std::string& machine, std::int64_t seq) {
    auto found = head.covers.find(canonicalMachineKey(machine));
    return seq <= (found == head.covers.end() ? 0 : found->second);
}

// The snapshot_head table as the snapshot's replay leaves it: the head action's row alone.
void writeHeadRow(Database& db, const std::string& heldKey, const std::string& key) {
    // The head action is the group's first, hence seq 1. Finding none means the caller switched
    // without the whole group, which is a logic error and not a state to repair.
    Statement read = db.prepare("SELECT * FROM action_inbox WHERE machine = ? AND seq = 1");
    read.bind(1, heldKey);
    if (!read.step()) {
        read.reset();
        throw std::logic_error("a snapshot's head was switched to without its head action");
    }
    Wire head = Wire::fromRow(read.row());
    read.reset();
    // The inbox may spell the key differently, so the action is applied under the head's spelling,
    // the one its log rows will get.
    head.machine = key;
    const LoggedAction action = head.loggedAction();
    ActionScope::quiet(db, QuietReason::replaying, [&] {
        // Emptied first so that the applied action's row is the only one left.
        db.execute("DELETE FROM snapshot_head");
        ActionReplay::Applier(db).apply(action, nullptr);
    });
}

}  // namespace

PastSwitch switchPast(Database& db, const Compaction::Head& head, const std::string& heldKey,
                      const std::optional<std::string>& replacedKey, Instant createdAt) {
    PastSwitch result;
    {
        Statement past =
            db.prepare("SELECT machine, COUNT(*) FROM action WHERE atWall < ? GROUP BY machine");
        past.bind(1, head.cut);
        while (past.step()) {
            const std::string_view machine = past.bytes(0).value_or(std::string_view{});
            // Only ordinary actions count as folded; those of an earlier snapshot leave the log
            // uncounted.
            if (Compaction::isSnapshotKey(machine)) continue;
            result.folded += std::get<std::int64_t>(past.value(1));
        }
        past.reset();
    }

    // Gathered before anything is written, so that no inbox row is deleted while the query still
    // walks that table.
    std::vector<std::pair<std::string, std::int64_t>> held;
    {
        Statement older = db.prepare("SELECT machine, seq FROM action_inbox WHERE atWall < ?");
        older.bind(1, head.cut);
        while (older.step()) {
            std::string machine(older.bytes(0).value_or(std::string_view{}));
            // Keeps a waiting snapshot group in the inbox for the move further down.
            if (Compaction::isSnapshotKey(machine)) continue;
            held.emplace_back(std::move(machine), std::get<std::int64_t>(older.value(1)));
        }
        older.reset();
    }
    for (const auto& [machine, seq] : held) {
        if (!covered(head, machine, seq)) {
            ++result.overtaken;
            // One row per machine holds the highest refused seq: refusing 7 and then 5 leaves 7.
            db.execute(
                "INSERT INTO log_refused(machine, seq) VALUES (?, ?) "
                "ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq)",
                {machine, seq});
        }
        // Covered or refused, the held action goes; only the uncovered ones leave a mark and count
        // as overtaken.
        db.execute("DELETE FROM action_inbox WHERE machine = ? AND seq = ?", {machine, seq});
    }

    // Has to run before the inbox rows of `heldKey` are deleted below, since it reads the head
    // action from there.
    writeHeadRow(db, heldKey, head.key);

    // Also stored as the group's last seq below, which relies on its seqs running from 1 without a
    // gap.
    result.moved =
        db.scalarInteger("SELECT COUNT(*) FROM action_inbox WHERE machine = ?", {heldKey});
    const std::int64_t stays =
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE atWall >= ?", {head.cut});
    // Keeping the log's indexes (some over the fields' JSON) current through a past of
    // years leaving and a snapshot coming costs far more than building them again.
    const bool rebuildIndexes = result.folded + result.moved > stays;
    const std::vector<std::string> indexes =
        rebuildIndexes ? dropPlainLogIndexes(db) : std::vector<std::string>{};
    // Picks the way that handles fewer rows. With 10 folded, 5,000 moved and 2,000 staying, the
    // indexes are rebuilt, yet the 10 are deleted directly; with 40,000 folded and 200 staying,
    // the 200 are kept and the rest is cleared at once.
    if (stays < result.folded) {
        clearLogKeeping(db, head.cut, replacedKey);
    } else {
        db.execute("DELETE FROM action WHERE atWall < ?", {head.cut});
        // The replaced snapshot may have actions at or after the cut, which the deletion by time
        // leaves behind.
        if (replacedKey) db.execute("DELETE FROM action WHERE machine = ?", {*replacedKey});
    }
    // The group's rows go over as they stand; only the key takes the head's spelling.
    db.execute("INSERT INTO action(" + std::string(logColumns) + ")\nSELECT ?" +
                   std::string(logColumns.substr(logColumns.find(','))) +
                   " FROM action_inbox WHERE machine = ? ORDER BY seq",
               {head.key, heldKey});
    db.execute("DELETE FROM action_inbox WHERE machine = ?", {heldKey});
    // Rows waiting under the head's own spelling would otherwise stay in the inbox after the
    // switch.
    if (heldKey != head.key) {
        db.execute("DELETE FROM action_inbox WHERE machine = ?", {head.key});
    }
    for (const std::string& index : indexes) db.executeScript(index);

    raiseToCovers(db, head);
    // The covers list the folded machines; this adds the snapshot's own key. SQLite's MAX of two
    // values is NULL when either is, so COALESCE lets a row without a lastWall take the cut.
    db.execute(
        "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?)\n"
        "ON CONFLICT(machine) DO UPDATE SET lastSeq = MAX(lastSeq, excluded.lastSeq),\n"
        "    lastWall = MAX(COALESCE(lastWall, 0), excluded.lastWall)",
        {head.key, result.moved, head.cut});
    db.execute(
        "INSERT INTO log_snapshot(machine, firstSeq, lastSeq, atWall, atCount, folded, createdAt, "
        "cut, overtaken)\n"
        "VALUES (?, 1, ?, ?, -1, ?, ?, ?, ?)",
        {head.key, result.moved, head.cut, result.folded, columnValue(createdAt), head.cut,
         result.overtaken});
    return result;
}

std::vector<std::string> dropPlainLogIndexes(Database& db) {
    std::vector<std::string> indexes;
    // SQLite stores no SQL for the indexes it makes itself behind UNIQUE and PRIMARY KEY
    // constraints, and it refuses to drop them. The filter leaves those in place.
    for (const Row& row : db.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                   "AND tbl_name = 'action' AND sql IS NOT NULL")) {
        db.execute("DROP INDEX " + quoteIdentifier(row.text("name")));
        indexes.push_back(row.text("sql"));
    }
    return indexes;
}

void clearLogKeeping(Database& db, std::int64_t cut,
                     const std::optional<std::string>& replacedKey) {
    // Everything that stays is held in memory for a while, which suits a log where little stays;
    // switchPast calls this only when fewer rows stay than are folded.
    std::vector<std::vector<DatabaseValue>> kept;
    std::string columns = "rowid";
    {
        Statement stays = db.prepare("SELECT rowid, * FROM action WHERE atWall >= ?");
        stays.bind(1, cut);
        std::optional<std::size_t> machine;
        // Column 0 is the rowid, already in the list. The other names come from the statement
        // itself, so the copy follows the table's columns without a list to maintain.
        for (int column = 1; column < stays.columnCount(); ++column) {
            const std::string name = stays.columnName(column);
            columns += ", " + quoteIdentifier(name);
            if (name == "machine") machine = static_cast<std::size_t>(column);
        }
        std::vector<DatabaseValue> values;
        while (stays.step()) {
            stays.readValues(values);
            if (replacedKey && machine) {
                const auto* text = std::get_if<std::string>(&values[*machine]);
                if (text != nullptr && *text == *replacedKey) continue;
            }
            kept.push_back(values);
        }
        stays.reset();
    }
    db.execute("DELETE FROM action");
    // Nothing stays, so the log is left empty; the marks below are counted from the first kept row
    // and need one to exist.
    if (kept.empty()) return;
    std::string marks = "?";
    for (std::size_t i = 1; i < kept.front().size(); ++i) marks += ", ?";
    Statement insert = db.prepare("INSERT INTO action(" + columns + ") VALUES (" + marks + ")");
    for (std::vector<DatabaseValue>& row : kept) {
        // The values are bound where they lie in `kept`, which holds them until the insert has
        // run.
        insert.bindAllInPlace(row);
        insert.run();
        insert.reset();
    }
}

void raiseToCovers(Database& db, const Compaction::Head& head) {
    for (const auto& [machine, seq] : head.covers) {
        auto wall = head.walls.find(machine);
        db.execute(
            "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?)\n"
            "ON CONFLICT(machine) DO UPDATE SET lastSeq = MAX(lastSeq, excluded.lastSeq),\n"
            "    lastWall = MAX(COALESCE(lastWall, 0), excluded.lastWall)",
            {machine, seq,
             wall == head.walls.end() ? DatabaseValue{} : DatabaseValue{wall->second}});
        // A machine already seen to 30 stays at 30 when the head covers it to 25, and goes to 40
        // when the head covers it to 40.
        db.execute(
            "INSERT INTO log_seen(machine, seq) VALUES (?, ?) "
            "ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq)",
            {machine, seq});
    }
}

}  // namespace quib::ActionSync
