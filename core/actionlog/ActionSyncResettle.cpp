#include "actionlog/ActionSyncResettle.hpp"

#include <optional>
#include <stdexcept>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncDetect.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncRows.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/LogParts.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/SettleParts.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/LoggedTable.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "platform/ProcessHeap.hpp"

namespace quib::ActionSync {

namespace {

std::int64_t loggedRowCount(Database& db) {
    std::int64_t count = 0;
    for (LoggedTable table : loggedTablesReplayOrder) {
        count += db.scalarInteger("SELECT COUNT(*) FROM " + quoteIdentifier(tableName(table)));
    }
    return count;
}

std::int64_t rebuildAndCount(Database& db) {
    rebuildFromLog(db);
    return loggedRowCount(db);
}

}  // namespace

Change Change::of(const LoggedAction& action) {
    return Change{action.table, action.target, action.op, action.fields};
}

Change Change::of(const Wire& wire) {
    return Change{wire.table, wire.target, wire.op, wire.fields};
}

std::vector<Change> Change::readAll(Statement& statement) {
    std::vector<Change> changes;
    while (statement.step()) {
        const Row row = statement.row();
        changes.push_back(
            Change{row.text("tbl"), row.uuid("target"), row.text("op"), row.text("fields")});
    }
    statement.reset();
    return changes;
}

std::int64_t whileReplaying(Database& db, const std::vector<Change>& changes,
                            const ConflictDetection& detect) {
    if (!db.inTransaction()) {
        throw std::logic_error("records were re-settled outside a transaction");
    }
    // Nothing changed settles nothing: no mark, no savepoint, no scratch database.
    if (changes.empty()) return 0;

    bool markWasThere = false;
    try {
        markWasThere = ActionScope::beginQuiet(db, QuietReason::replaying);
    } catch (const DatabaseError&) {
        return rebuildAndCount(db);
    }
    std::size_t settled = 0;
    try {
        Savepoint savepoint(db);
        settled = detect(db, changes);
        savepoint.release();
    } catch (const DatabaseError&) {
        // The savepoint is rolled back by now; the mark and the depth go back before the
        // rebuild, which takes its own.
        ActionScope::endQuiet(db, markWasThere, QuietReason::replaying);
        return rebuildAndCount(db);
    } catch (...) {
        ActionScope::endQuiet(db, markWasThere, QuietReason::replaying);
        throw;
    }
    ActionScope::endQuiet(db, markWasThere, QuietReason::replaying);
    return static_cast<std::int64_t>(settled);
}

std::int64_t whileReplaying(Database& db, const std::vector<Change>& changes) {
    return whileReplaying(db, changes, [](Database& d, const std::vector<Change>& list) {
        return detectConflicts(d, list).size();
    });
}

std::int64_t whileReplaying(Database& db, std::vector<Change>&& changes) {
    // The list the detection is handed is `changes` itself; nothing reads it after.
    return whileReplaying(db, changes, [&changes](Database& d, const std::vector<Change>&) {
        return detectConflicts(d, std::move(changes)).size();
    });
}

namespace {

// A long log settled part by part as each part is read back from the log, when it falls
// in more than one, and written into its scratch database; none otherwise.
struct ReplayedInParts {
    Database scratch;
    std::vector<Settle::Question> questions;
};

std::optional<ReplayedInParts> replayLogInParts(Database& db, const RebuildParts& how) {
    if (db.scalarInteger("SELECT COUNT(*) FROM action") <=
        static_cast<std::int64_t>(how.wholeUpTo)) {
        return std::nullopt;
    }
    // What the step before let go (a long receive's wires, above all) goes back to the
    // system before the rebuild takes its own, rather than lying in holes beside it.
    releaseFreedHeap();
    ReplayedInParts replayed{ActionReplay::scratchDatabaseInFile(), {}};
    LogParts parts(db, Settle::Schema::read(replayed.scratch), how.least, how.rules);
    if (parts.count() <= 1) return std::nullopt;
    // The rows are read back from the scratch as they are written into the live tables.
    const RowReader none = [](Database&, LoggedTable) { return std::vector<Row>{}; };
    writeTransaction(replayed.scratch, [&] {
        replaySettledParts(
            replayed.scratch, [&](std::vector<LoggedAction>& part) { return parts.next(part); },
            parts.clocks(), replayed.questions, none);
    });
    return replayed;
}

}  // namespace

void rebuildFromLog(Database& db, const RebuildParts& parts) {
    if (!db.inTransaction()) {
        throw std::logic_error("the log was rebuilt outside a transaction");
    }
    if (std::optional<ReplayedInParts> replayed = replayLogInParts(db, parts)) {
        releaseFreedHeap();
        redoDerived(db, replayed->scratch, replayed->questions);
    } else {
        std::vector<LoggedAction> actions;
        // Sized once: a long log grown by doubling would hold up to twice its room while it
        // settles.
        actions.reserve(static_cast<std::size_t>(db.scalarInteger("SELECT COUNT(*) FROM action")));
        Statement statement =
            db.prepare("SELECT * FROM action ORDER BY atWall, atCount, machine, seq");
        while (statement.step()) actions.push_back(LoggedAction::fromRow(statement.row()));
        statement.reset();
        Replayed whole = scratchReplay(std::move(actions));
        redoDerived(db, whole.rows, whole.questions);
    }
    // The whole log's settling is gone; what comes next (another rebuild, the caller's
    // reads) takes fresh pages rather than growing past the holes it left.
    releaseFreedHeap();
}

void restoreLinks(Database& db, const SavedLinks& links) {
    for (const auto& [entry, lastAliveAt] : links.heartbeats) {
        db.execute(
            "INSERT OR IGNORE INTO heartbeat(entryId, lastAliveAt)\n"
            "SELECT ?, ? WHERE EXISTS(SELECT 1 FROM time_entry WHERE id = ?)",
            {entry, lastAliveAt, entry});
    }
    for (const auto& [session, entry] : links.sessions) {
        db.execute(
            "UPDATE agent_session SET entryId = ? WHERE session = ? AND entryId IS NULL\n"
            "    AND EXISTS(SELECT 1 FROM time_entry WHERE id = ?)",
            {entry, session, entry});
    }
}

}  // namespace quib::ActionSync
