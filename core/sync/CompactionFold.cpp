#include "sync/CompactionFold.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/ActionSyncRows.hpp"
#include "actionlog/ActionSyncSwitch.hpp"
#include "actionlog/Compaction.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "services/LinkCopies.hpp"
#include "sync/SnapshotWires.hpp"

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

// The snapshot's actions as the write takes them: how many, the last one's seq, and each in
// order.
struct FoldWires {
    std::int64_t count = 0;
    std::int64_t lastSeq = 0;
    std::function<void(const std::function<void(const ActionSync::Wire&)>&)> each;
};

FoldResult writeFoldOf(Database& db, const FoldWires& actions, const Head& head,
                       const std::optional<std::string>& replacedKey, Instant createdAt,
                       const FoldReplay& replayed, bool keep) {
    FoldResult result;

    // A log names a few machines and folds up to millions of their actions: each stored key
    // is judged once, and only the actions the covers lack are kept for what follows.
    std::vector<Held> uncovered;
    {
        struct Judged {
            bool snapshot = false;
            std::int64_t cover = 0;  // the highest seq the snapshot covers
        };
        std::map<std::string, Judged, std::less<>> keys;
        Statement folded = db.prepare("SELECT machine, seq, op FROM action WHERE atWall < ?");
        folded.bind(1, head.cut);
        while (folded.step()) {
            const std::string_view machine = folded.bytes(0).value_or(std::string_view{});
            auto judged = keys.find(machine);
            if (judged == keys.end()) {
                Judged made;
                made.snapshot = isSnapshotKey(machine);
                auto found = head.covers.find(canonicalMachineKey(machine));
                if (found != head.covers.end()) made.cover = found->second;
                judged = keys.emplace(std::string(machine), made).first;
            }
            if (judged->second.snapshot) continue;
            ++result.folded;
            const std::int64_t seq = std::get<std::int64_t>(folded.value(1));
            if (seq <= judged->second.cover) continue;
            uncovered.push_back(Held{std::string(machine), seq,
                                     std::string(folded.bytes(2).value_or(std::string_view{}))});
        }
        folded.reset();
    }
    std::vector<std::pair<std::string, std::int64_t>> overtakenInserts;
    for (const Held& action : uncovered) {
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

    // A fold usually takes most of the log away and puts a shorter snapshot in its place:
    // keeping the log's indexes (some over the fields' JSON) current through each deleted and
    // inserted row then costs far more than building them again over what stays.
    const std::int64_t stays =
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE atWall >= ?", {head.cut});
    const bool rebuildIndexes = result.folded + actions.count > stays;
    const std::vector<std::string> indexes =
        rebuildIndexes ? ActionSync::dropPlainLogIndexes(db) : std::vector<std::string>{};

    if (stays < result.folded) {
        ActionSync::clearLogKeeping(db, head.cut, replacedKey);
    } else {
        db.execute("DELETE FROM action WHERE atWall < ?", {head.cut});
        if (replacedKey) db.execute("DELETE FROM action WHERE machine = ?", {*replacedKey});
    }
    db.execute("DELETE FROM action_inbox WHERE machine = ?", {head.key});

    Statement insert = db.prepare(insertActionSQL);
    actions.each([&](const ActionSync::Wire& action) {
        const std::vector<DatabaseValue> arguments = action.insertArguments();
        insert.bindAllInPlace(arguments);
        insert.run();
        insert.reset();
    });
    for (const std::string& index : indexes) db.executeScript(index);

    ActionSync::raiseToCovers(db, head);
    // What the clocks of this Mac's later actions say they saw comes from log_seen: numbers
    // the snapshot overtook are no longer part of what this Mac holds, and a Mac that never
    // held them never gets them either (every Mac on the snapshot refuses them), so a clock
    // naming them would keep its action waiting there for good.
    std::set<std::string> overtakenMachines;
    for (const Held& action : uncovered) overtakenMachines.insert(action.machine);
    for (const std::string& machine : overtakenMachines) {
        auto cover = head.covers.find(canonicalMachineKey(machine));
        const std::int64_t covered = cover == head.covers.end() ? 0 : cover->second;
        const std::int64_t logged = db.scalarInteger(
            "SELECT COALESCE(MAX(seq), 0) FROM action WHERE machine = ?", {machine});
        const std::int64_t seen = std::max(covered, logged);
        if (seen > 0) {
            db.execute("UPDATE log_seen SET seq = MIN(seq, ?) WHERE UPPER(machine) = UPPER(?)",
                       {seen, machine});
        } else {
            db.execute("DELETE FROM log_seen WHERE UPPER(machine) = UPPER(?)", {machine});
        }
    }

    const std::int64_t lastSeq = actions.lastSeq;
    db.execute(raiseSeqSQL, {head.key, lastSeq, head.cut});
    db.execute(
        "INSERT INTO log_snapshot(machine, firstSeq, lastSeq, atWall, atCount, folded, createdAt, "
        "cut, overtaken)\n"
        "VALUES (?, 1, ?, ?, -1, ?, ?, ?, ?)",
        {head.key, lastSeq, head.cut, result.folded, columnValue(createdAt), head.cut,
         result.overtaken});

    if (replayed.whole) {
        ActionSync::redoDerived(db, replayed.whole->rows, replayed.whole->questions);
    } else if (replayed.scratch) {
        static const std::vector<Settle::Question> none;
        ActionSync::redoDerived(db, *replayed.scratch,
                                replayed.questions ? *replayed.questions : none);
    } else {
        // The log opens with the snapshot just written, which every later action has seen,
        // so it settles in parts of the records its fields link; and from as few actions as a
        // snapshot's wires are held in memory, since a whole run holds every row's settling
        // at once (some 400 MB on 110,000 actions).
        ActionSync::rebuildFromLog(db, {.rules = {.leadingSnapshotApart = true},
                                        .wholeUpTo = SnapshotWires::keptWires});
    }
    if (keep) LinkCopies::refreshLinkCopies(db);
    return result;
}

}  // namespace

FoldResult writeFold(Database& db, const std::vector<ActionSync::Wire>& actions, const Head& head,
                     const std::optional<std::string>& replacedKey, Instant createdAt,
                     const ActionSync::Replayed* replayed, bool keep) {
    return writeFold(db, actions, head, replacedKey, createdAt, FoldReplay{replayed}, keep);
}

FoldResult writeFold(Database& db, const std::vector<ActionSync::Wire>& actions, const Head& head,
                     const std::optional<std::string>& replacedKey, Instant createdAt,
                     const FoldReplay& replay, bool keep) {
    const FoldWires wires{static_cast<std::int64_t>(actions.size()),
                          actions.empty() ? 0 : actions.back().seq,
                          [&](const std::function<void(const ActionSync::Wire&)>& take) {
                              for (const ActionSync::Wire& action : actions) take(action);
                          }};
    return writeFoldOf(db, wires, head, replacedKey, createdAt, replay, keep);
}

FoldResult writeFold(Database& db, const SnapshotWires& actions, const Head& head,
                     const std::optional<std::string>& replacedKey, Instant createdAt,
                     const FoldReplay& replay, bool keep) {
    const FoldWires wires{
        static_cast<std::int64_t>(actions.size()), actions.lastSeq(),
        [&](const std::function<void(const ActionSync::Wire&)>& take) { actions.forEach(take); }};
    return writeFoldOf(db, wires, head, replacedKey, createdAt, replay, keep);
}

}  // namespace quib::Compaction
