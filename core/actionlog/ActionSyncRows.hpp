#pragma once
// Making the live rows equal to the rows of a scratch replay, with as few statements as
// that takes and with the logging triggers silent, so the rewrite logs nothing.
#include <map>
#include <set>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "database/LoggedTable.hpp"
#include "database/Row.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// At most this many ids go into one statement.
inline constexpr std::size_t rowChunk = 500;

// The current rows of `ids` in `table` (no link copy), chunk by chunk, each chunk in id
// order. No ids: no query.
std::vector<Row> currentRows(Database& db, LoggedTable table, const std::vector<Uuid>& ids);

// Parents' tables first: a target row equal to its current row costs nothing, a changed
// one is updated in every column, a new one inserted; then the current rows no target
// has are deleted, children's tables first. A table missing from a map has no rows.
// Column names come from the rows (of this schema) and are quoted. Throws the first
// statement error; what was written stays to the caller's transaction.
void rewriteRows(Database& db, const TableRows& from, const TableRows& to);

// The records rewriteRows(from, to) writes: a target row that differs from its current
// row or has none, and a current row no target has.
std::set<Record> rewrittenRecords(const TableRows& from, const TableRows& to);

// After a replay of the whole log, inside the caller's write transaction: replaces the
// stored questions (but "archived" and "overlap") by `questions`, deletes every link copy,
// rewrites the logged tables to `rows`, all unlogged, then works the "archived" and
// "overlap" questions out afresh from the rewritten rows. The link copies are left to the
// caller to make again.
void redoDerived(Database& db, const TableRows& rows,
                 const std::vector<Settle::Question>& questions);

// The same with the replay's rows read from the `scratch` connection it was written in, a
// chunk at a time, and the current rows fetched chunk by chunk beside them: a rebuild of a
// long log holds neither side's rows whole.
void redoDerived(Database& db, Database& scratch,
                 const std::vector<Settle::Question>& questions);

// What a rebuild from the log drops beyond the rows it settles, inside the caller's write
// transaction, unlogged: the rows of records the log names nowhere (children's tables
// first), with their stored questions but "archived" and "overlap", and every link copy,
// left to the caller to make again.
void dropRowsOffLog(Database& db);

// The end of re-settling some records: deletes, unlogged, the link copies among the
// `time_entry` ids of `ids`, then rewrites `before` to `settled`. The caller runs it
// inside its own "replaying" stretch.
void dropLinkCopies(const std::map<LoggedTable, std::vector<Uuid>>& ids, Database& db,
                    const TableRows& before, const TableRows& settled);

}  // namespace quib::ActionSync
