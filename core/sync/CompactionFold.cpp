#include "sync/CompactionFold.hpp"

#include <utility>

#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/ActionSyncRows.hpp"
#include "actionlog/Compaction.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "services/LinkCopies.hpp"

namespace quib::Compaction {

namespace {

constexpr std::string_view refuseSQL =
    "INSERT INTO log_refused(machine, seq) VALUES (?, ?) "
    "ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq)";

constexpr std::string_view insertActionSQL =
    "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
    "background, seen, version, groupEnd, origin, saw)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view raiseSeqSQL =
    "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?)\n"
    "ON CONFLICT(machine) DO UPDATE SET lastSeq = MAX(lastSeq, excluded.lastSeq),\n"
    "    lastWall = MAX(COALESCE(lastWall, 0), excluded.lastWall)";

// A machine the covers do not name has none of its actions in the snapshot; seq 0 and
// below name no real action, so they count as held.
bool covered(const Head& head, const std::string& machine, std::int64_t seq) {
    auto found = head.covers.find(canonicalMachineKey(machine));
    return seq <= (found == head.covers.end() ? 0 : found->second);
}

struct Held {
    std::string machine;  // as stored
    std::int64_t seq = 0;
    std::string op;
};

std::vector<Held> readHeld(Database& db, std::string_view sql, std::int64_t cut, bool withOp) {
    std::vector<Held> held;
    Statement statement = db.prepare(sql);
    statement.bind(1, cut);
    while (statement.step()) {
        std::optional<std::string_view> machine = statement.bytes(0);
        Held item{
            std::string(machine.value_or("")), std::get<std::int64_t>(statement.value(1)), {}};
        if (withOp) {
            std::optional<std::string_view> op = statement.bytes(2);
            item.op = std::string(op.value_or(""));
        }
        held.push_back(std::move(item));
    }
    statement.reset();
    return held;
}

}  // namespace

FoldResult writeFold(Database& db, const std::vector<ActionSync::Wire>& actions, const Head& head,
                     const std::optional<std::string>& replacedKey, Instant createdAt,
                     const ActionSync::Replayed* replayed, bool keep) {
    FoldResult result;

    std::vector<std::pair<std::string, std::int64_t>> overtakenInserts;
    for (const Held& action :
         readHeld(db, "SELECT machine, seq, op FROM action WHERE atWall < ?", head.cut, true)) {
        if (isSnapshotKey(action.machine)) continue;
        ++result.folded;
        if (covered(head, action.machine, action.seq)) continue;
        ++result.overtaken;
        db.execute(refuseSQL, {action.machine, action.seq});
        if (action.op == "insert") overtakenInserts.emplace_back(action.machine, action.seq);
    }

    if (keep && !overtakenInserts.empty()) {
        std::vector<LoggedAction> inserts;
        for (const auto& [machine, seq] : overtakenInserts) {
            if (std::optional<Row> row = db.queryRow(
                    "SELECT * FROM action WHERE machine = ? AND seq = ?", {machine, seq})) {
                inserts.push_back(LoggedAction::fromRow(*row));
            }
        }
        ActionSync::readRecords(db, inserts, result.kept);
    }

    for (const Held& held :
         readHeld(db, "SELECT machine, seq FROM action_inbox WHERE atWall < ?", head.cut, false)) {
        if (isSnapshotKey(held.machine)) continue;
        if (!covered(head, held.machine, held.seq)) {
            ++result.overtaken;
            db.execute(refuseSQL, {held.machine, held.seq});
        }
        db.execute("DELETE FROM action_inbox WHERE machine = ? AND seq = ?",
                   {held.machine, held.seq});
    }

    db.execute("DELETE FROM action WHERE atWall < ?", {head.cut});
    if (replacedKey) db.execute("DELETE FROM action WHERE machine = ?", {*replacedKey});
    db.execute("DELETE FROM action_inbox WHERE machine = ?", {head.key});

    Statement insert = db.prepare(insertActionSQL);
    for (const ActionSync::Wire& action : actions) {
        const std::vector<DatabaseValue> arguments = action.insertArguments();
        insert.bindAllInPlace(arguments);
        insert.run();
        insert.reset();
    }

    for (const auto& [machine, seq] : head.covers) {
        auto wall = head.walls.find(machine);
        db.execute(raiseSeqSQL,
                   {machine, seq,
                    wall == head.walls.end() ? DatabaseValue{} : DatabaseValue{wall->second}});
        db.execute(
            "INSERT INTO log_seen(machine, seq) VALUES (?, ?) "
            "ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq)",
            {machine, seq});
    }
    const std::int64_t lastSeq = actions.empty() ? 0 : actions.back().seq;
    db.execute(raiseSeqSQL, {head.key, lastSeq, head.cut});
    db.execute(
        "INSERT INTO log_snapshot(machine, firstSeq, lastSeq, atWall, atCount, folded, createdAt, "
        "cut, overtaken)\n"
        "VALUES (?, 1, ?, ?, -1, ?, ?, ?, ?)",
        {head.key, lastSeq, head.cut, result.folded, columnValue(createdAt), head.cut,
         result.overtaken});

    if (replayed) {
        ActionSync::redoDerived(db, replayed->rows, replayed->questions);
    } else {
        ActionSync::rebuildFromLog(db);
    }
    if (keep) LinkCopies::refreshLinkCopies(db);
    return result;
}

}  // namespace quib::Compaction
