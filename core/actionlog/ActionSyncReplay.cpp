/*
 * Settles actions, applies the outcome to a database inside an open transaction, and reads the
 * logged tables back through the reader it is given. The overload taking a list of parts only
 * feeds the one that pulls parts, which settles and applies each before asking for the next. The
 * scratch functions run replaySettled in a fresh database under a transaction of their own. Rows
 * are read only after everything has been applied.
 */
#include "actionlog/ActionSyncReplay.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "actionlog/ApplyActions.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleParts.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"

namespace quib::ActionSync {

namespace {

// Each table in the list gets an entry, even an empty one, as with the reader rebuildFromLog
// passes when it wants no rows here.
TableRows readAll(Database& db, const RowReader& read) {
    TableRows rows;
    for (LoggedTable table : loggedTablesReplayOrder) rows.emplace(table, read(db, table));
    return rows;
}

}  // namespace

TableRows replaySettled(Database& db, std::vector<LoggedAction> actions,
                        std::shared_ptr<const Settle::Clocks> clocks,
                        std::vector<Settle::Question>& questions, const RowReader& read) {
    const Settle::Schema schema = Settle::Schema::read(db);
    Settle::Outcome outcome =
        actions.size() > Settle::wholeRunUpTo
            ? Settle::settleInParts(actions, schema, std::move(clocks))
            : Settle::settleHandingBack(actions, schema, std::move(clocks));
    questions = std::move(outcome.questions);
    if (!db.inTransaction()) {
        throw std::logic_error("a settled replay was started outside a transaction");
    }
    ActionReplay::applyReplaying(db, std::move(actions), outcome.fields, schema);
    return readAll(db, read);
}

TableRows replaySettledParts(Database& db, std::vector<std::vector<LoggedAction>> parts,
                             std::shared_ptr<const Settle::Clocks> clocks,
                             std::vector<Settle::Question>& questions, const RowReader& read) {
    std::size_t at = 0;
    return replaySettledParts(
        db,
        [&](std::vector<LoggedAction>& part) {
            if (at >= parts.size()) return false;
            // Moving the part out means its actions need not stay in this list until the whole
            // replay ends.
            part = std::move(parts[at++]);
            return true;
        },
        std::move(clocks), questions, read);
}

TableRows replaySettledParts(Database& db, const NextPart& next,
                             std::shared_ptr<const Settle::Clocks> clocks,
                             std::vector<Settle::Question>& questions, const RowReader& read) {
    if (!db.inTransaction()) {
        throw std::logic_error("a settled replay was started outside a transaction");
    }
    const Settle::Schema schema = Settle::Schema::read(db);
    questions.clear();
    std::vector<LoggedAction> actions;
    while (next(actions)) {
        // The clocks are shared rather than moved, since every later part needs them too.
        Settle::Outcome outcome = Settle::settleHandingBack(actions, schema, clocks);
        questions.insert(questions.end(), std::make_move_iterator(outcome.questions.begin()),
                         std::make_move_iterator(outcome.questions.end()));
        ActionReplay::applyReplaying(db, std::move(actions), outcome.fields, schema);
        // A moved-from vector has no promised contents, so the list is made empty before next
        // fills it again.
        actions = {};
    }
    // Questions arrive grouped by part, so they need one sort across the whole log: if the first
    // part gave those ranking 1 and 4 and the second gave 2, the result is 1, 2, 4.
    std::stable_sort(questions.begin(), questions.end(), Settle::questionLess);
    return readAll(db, read);
}

std::string tableRowsSQL(LoggedTable table) {
    std::string sql = "SELECT * FROM " + quoteIdentifier(tableName(table));
    if (table == LoggedTable::timeEntry) sql += " WHERE linkCopy = 0";
    sql += " ORDER BY id";
    return sql;
}

std::vector<Row> tableRows(Database& db, LoggedTable table) {
    return db.query(tableRowsSQL(table));
}

Replayed scratchReplay(std::vector<LoggedAction> actions) {
    Database scratch = ActionReplay::scratchDatabase();
    Replayed replayed;
    // replaySettled throws a logic_error outside a transaction, so even this private database
    // needs one.
    writeTransaction(scratch, [&] {
        replayed.rows =
            replaySettled(scratch, std::move(actions), nullptr, replayed.questions, tableRows);
    });
    return replayed;
}

TableRows scratchRows(const std::vector<LoggedAction>& actions) {
    Database scratch = ActionReplay::scratchDatabase();
    std::vector<Settle::Question> questions;
    TableRows rows;
    writeTransaction(scratch, [&] {
        // The list is copied here because replaySettled consumes its argument, while the caller
        // keeps its own.
        rows = replaySettled(scratch, actions, nullptr, questions, Compaction::snapshotRowsSQL);
    });
    return rows;
}

}  // namespace quib::ActionSync
