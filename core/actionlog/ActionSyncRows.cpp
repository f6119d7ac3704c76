/*
 * Works out how the live rows differ from a set of target rows and writes only that difference.
 * rewriteRows compares two sets held in memory, while rewriteFromScratch streams the targets and
 * fetches their live counterparts in chunks; both write through writeRow. Tables are taken in
 * replay order, the ids no target names are gathered on the way, and deleteStale removes those
 * last in the reverse order. Both forms of redoDerived read the live side before
 * redoDerivedThrough lets the first row be written, because the stale ids are found against that
 * earlier state.
 */
#include "actionlog/ActionSyncRows.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "database/Database.hpp"
#include "database/Statement.hpp"

namespace quib::ActionSync {

namespace {

// Lets rowsOfTable return a reference for an absent table too, since this object outlives the
// call.
const std::vector<Row> noRows;

// The result refers into `map` or to noRows, so no rows are copied, and `map` must outlive its
// use. Callers keep pointers to these rows in their id maps.
const std::vector<Row>& rowsOfTable(const TableRows& map, LoggedTable table) {
    auto at = map.find(table);
    return at == map.end() ? noRows : at->second;
}

// The real is turned into an integer, not the reverse, because a double rounds large integers:
// 9007199254740993 would become 9007199254740992.0 and match a different number.
bool wholeRealEquals(double real, std::int64_t integer) {
    // Beyond ±2^63 no integer can hold it; the bound itself is exact in a double.
    constexpr double limit = 9223372036854775808.0;
    // NaN fails both comparisons and is refused here as well. The range test has to come before
    // the cast below, which is undefined for a value the integer type cannot hold. So 3.0 goes on
    // to be compared with 3, while 3.5 is refused by the truncation.
    if (!(real >= -limit && real < limit) || std::trunc(real) != real) return false;
    return static_cast<std::int64_t>(real) == integer;
}

// An integer equals a real holding the same whole number; other kinds equal only
// themselves.
bool sameStoredValue(const DatabaseValue& a, const DatabaseValue& b) {
    const auto* intA = std::get_if<std::int64_t>(&a);
    const auto* intB = std::get_if<std::int64_t>(&b);
    const auto* realA = std::get_if<double>(&a);
    const auto* realB = std::get_if<double>(&b);
    if (intA && realB) return wholeRealEquals(*realB, *intA);
    if (realA && intB) return wholeRealEquals(*realA, *intB);
    return a == b;
}

// Columns are matched by name, so two rows whose columns come in a different order can still be
// equal. The size check covers the other direction: without it, a column only `current` has would
// go unnoticed.
bool sameRow(const Row& current, const Row& target) {
    if (current.size() != target.size()) return false;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const std::string& name = target.names()[i];
        if (!current.has(name) || !sameStoredValue(current.value(name), target[i])) return false;
    }
    return true;
}

// A count of 3 gives "id IN (?, ?, ?)". The callers loop only while ids remain, so the count they
// pass is at least 1.
std::string idsCondition(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    return "id IN (" + marks + ")";
}

// The rows no target named, children's tables before their parents'.
void deleteStale(Database& db, const std::map<LoggedTable, std::vector<Uuid>>& stale) {
    // Walking the replay order backwards removes a child row before the parent it may refer to.
    for (auto table = loggedTablesReplayOrder.rbegin(); table != loggedTablesReplayOrder.rend();
         ++table) {
        auto ids = stale.find(*table);
        if (ids == stale.end()) continue;
        const std::string sql = "DELETE FROM " + std::string(tableName(*table)) + " WHERE id = ?";
        for (const Uuid& id : ids->second) db.execute(sql, {columnValue(id)});
    }
}

// Makes the row `id` of table `name` the target: nothing when its current row equals it,
// every column updated when it differs, inserted when it has none.
void writeRow(Database& db, const std::string& name, const Row& target, const Uuid& id,
              const Row* current) {
    if (current && sameRow(*current, target)) return;
    // The values stay in the order of target.names(), which is also the order in which the loop
    // below lists the columns; the two must not drift apart.
    std::vector<DatabaseValue> values = target.values();
    std::string columns;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (i > 0) columns += ", ";
        columns += quoteIdentifier(target.names()[i]);
        // For columns a and b an update builds "a" = ?, "b" = ? while an insert builds just "a",
        // "b" and gets its marks separately.
        if (current) columns += " = ?";
    }
    if (current) {
        // The id goes last because the WHERE mark follows all the SET marks.
        values.push_back(columnValue(id));
        db.execute("UPDATE " + name + " SET " + columns + " WHERE id = ?", values);
    } else {
        std::string marks;
        for (std::size_t i = 0; i < target.size(); ++i) marks += i == 0 ? "?" : ", ?";
        db.execute("INSERT INTO " + name + " (" + columns + ") VALUES (" + marks + ")", values);
    }
}

// The ids of a logged table's rows (no link copy), in the order of their values.
std::vector<Uuid> sortedIds(Database& db, LoggedTable table) {
    std::string sql = "SELECT id FROM " + quoteIdentifier(tableName(table));
    // Only time entries have link copies to leave out; the other tables are read whole.
    if (table == LoggedTable::timeEntry) sql += " WHERE linkCopy = 0";
    std::vector<Uuid> ids;
    Statement read = db.prepare(sql);
    while (read.step()) ids.push_back(read.row().uuid("id"));
    read.reset();
    // The callers pass these ids to std::set_difference, which needs both of its ranges sorted by
    // the same comparison, so the order is made here with Uuid's own.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// rewriteRows with the target rows read from `scratch` a chunk at a time and each chunk's
// current rows fetched by id, so that neither side is ever held whole; `before` holds the
// current ids of each table as they stood before the first write.
void rewriteFromScratch(Database& db, Database& scratch,
                        const std::map<LoggedTable, std::vector<Uuid>>& before) {
    std::map<LoggedTable, std::vector<Uuid>> stale;
    std::vector<Row> chunk;
    std::vector<Uuid> ids;
    for (LoggedTable table : loggedTablesReplayOrder) {
        const std::string name(tableName(table));
        // Only the ids of the targets are kept for the whole table; the rows themselves are let go
        // with each chunk.
        std::vector<Uuid> targeted;
        // Writes the gathered rows and empties both lists for the next chunk. `chunk` and `ids`
        // run in parallel, so ids[i] must remain the id of chunk[i].
        const auto writeChunk = [&] {
            std::vector<Row> current = currentRows(db, table, ids);
            // The map points into `current`, which therefore has to stay unchanged until the chunk
            // is written.
            std::map<Uuid, const Row*> byId;
            for (const Row& row : current) byId.emplace(row.uuid("id"), &row);
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                auto at = byId.find(ids[i]);
                writeRow(db, name, chunk[i], ids[i], at == byId.end() ? nullptr : at->second);
            }
            chunk.clear();
            ids.clear();
        };
        Statement read = scratch.prepare(tableRowsSQL(table));
        while (read.step()) {
            chunk.push_back(read.row());
            ids.push_back(chunk.back().uuid("id"));
            targeted.push_back(ids.back());
            // With 1,200 target rows, the chunks are 500 and 500 here and the last 200 after the
            // loop.
            if (chunk.size() == rowChunk) writeChunk();
        }
        read.reset();
        if (!chunk.empty()) writeChunk();
        std::sort(targeted.begin(), targeted.end());
        auto was = before.find(table);
        if (was == before.end()) continue;
        std::vector<Uuid>& gone = stale[table];
        // Leaves the ids that stood before the rewrite and that no target names. Before {1, 2, 3}
        // with targets {2, 3, 4} gives {1}; row 4 was new and has been inserted.
        std::set_difference(was->second.begin(), was->second.end(), targeted.begin(),
                            targeted.end(), std::back_inserter(gone));
    }
    deleteStale(db, stale);
}

}  // namespace

// An id without a row is simply missing from the result, so a caller must match rows by id and not
// by position, as rewriteFromScratch does.
std::vector<Row> currentRows(Database& db, LoggedTable table, const std::vector<Uuid>& ids) {
    std::vector<Row> rows;
    for (std::size_t start = 0; start < ids.size(); start += rowChunk) {
        // The last chunk may be shorter: 1,200 ids give counts of 500, 500 and 200.
        std::size_t count = std::min(rowChunk, ids.size() - start);
        std::string sql = "SELECT * FROM ";
        sql += tableName(table);
        sql += " WHERE " + idsCondition(count);
        if (table == LoggedTable::timeEntry) sql += " AND linkCopy = 0";
        sql += " ORDER BY id";
        std::vector<DatabaseValue> values;
        values.reserve(count);
        for (std::size_t i = start; i < start + count; ++i) values.push_back(columnValue(ids[i]));
        for (Row& row : db.query(sql, values)) rows.push_back(std::move(row));
    }
    return rows;
}

// Must keep to the same choices as rewriteRows, since it foretells what that one writes. With rows
// A and B now and targets A (changed) and C, it returns A, C and B.
std::set<Record> rewrittenRecords(const TableRows& from, const TableRows& to) {
    std::set<Record> out;
    for (LoggedTable table : loggedTablesReplayOrder) {
        std::map<Uuid, const Row*> current;
        for (const Row& row : rowsOfTable(from, table)) current.emplace(row.uuid("id"), &row);
        for (const Row& target : rowsOfTable(to, table)) {
            const Uuid id = target.uuid("id");
            auto at = current.find(id);
            if (at == current.end() || !sameRow(*at->second, target)) out.insert({table, id});
            // Taking each matched row out leaves in `current` just the rows no target has, which
            // the loop below adds.
            if (at != current.end()) current.erase(at);
        }
        for (const auto& [id, row] : current) out.insert({table, id});
    }
    return out;
}

// Whether a row is updated, inserted or left alone is decided from `from`, without reading the
// database, so `from` must describe the live rows as they stand at the call.
void rewriteRows(Database& db, const TableRows& from, const TableRows& to) {
    std::map<LoggedTable, std::vector<Uuid>> stale;
    for (LoggedTable table : loggedTablesReplayOrder) {
        const std::string name(tableName(table));
        std::map<Uuid, const Row*> current;
        for (const Row& row : rowsOfTable(from, table)) current.emplace(row.uuid("id"), &row);
        std::set<Uuid> targeted;
        for (const Row& target : rowsOfTable(to, table)) {
            const Uuid id = target.uuid("id");
            targeted.insert(id);
            auto at = current.find(id);
            writeRow(db, name, target, id, at == current.end() ? nullptr : at->second);
        }
        for (const auto& [id, row] : current) {
            // Only noted for now. Deleting waits until the targets of every table are written, so
            // a child row that moves to another parent has been updated before its old parent
            // goes.
            if (!targeted.count(id)) stale[table].push_back(id);
        }
    }
    deleteStale(db, stale);
}

namespace {

// Both forms of the rewrite: the questions replaced, the link copies dropped, the rows
// written, all quiet inside the caller's transaction. What the live rows were is read by the
// caller before any of it.
template <typename Rewrite>
void redoDerivedThrough(Database& db, const std::vector<Settle::Question>& questions,
                        Rewrite rewrite) {
    replaceConfusions(db, questions, std::nullopt);
    if (!db.inTransaction()) {
        throw std::logic_error("derived rows were redone outside a transaction");
    }
    ActionScope::quiet(db, QuietReason::replaying, [&] {
        // The scratch form takes its live ids from sortedIds, which skips link copies, so they
        // would never be found stale there and have to be deleted on their own.
        ActionScope::quiet(db, QuietReason::derived,
                           [&] { db.execute("DELETE FROM time_entry WHERE linkCopy = 1"); });
        rewrite();
    });
    ActionLog::clearSettledConfusions(db);
}

}  // namespace

void redoDerived(Database& db, const TableRows& rows,
                 const std::vector<Settle::Question>& questions) {
    // Holds the live rows of all logged tables at once, read before redoDerivedThrough changes
    // anything.
    TableRows current;
    for (LoggedTable table : loggedTablesReplayOrder) current.emplace(table, tableRows(db, table));
    redoDerivedThrough(db, questions, [&] { rewriteRows(db, current, rows); });
}

void redoDerived(Database& db, Database& scratch, const std::vector<Settle::Question>& questions) {
    // Ids alone are enough to find the stale rows later; the live rows are fetched beside each
    // chunk of targets.
    std::map<LoggedTable, std::vector<Uuid>> before;
    for (LoggedTable table : loggedTablesReplayOrder) before.emplace(table, sortedIds(db, table));
    redoDerivedThrough(db, questions, [&] { rewriteFromScratch(db, scratch, before); });
}

void dropRowsOffLog(Database& db) {
    if (!db.inTransaction()) {
        throw std::logic_error("rows off the log were dropped outside a transaction");
    }
    std::map<LoggedTable, std::vector<Uuid>> stale;
    std::set<Record> dropped;
    for (LoggedTable table : loggedTablesReplayOrder) {
        const std::vector<Uuid> ids = sortedIds(db, table);
        // An empty table has nothing to drop, so its query over the log is spared.
        if (ids.empty()) continue;
        std::vector<Uuid> named;
        // Any action that names a record keeps its row, whatever the action's op.
        Statement read = db.prepare("SELECT DISTINCT target FROM action WHERE tbl = ?");
        read.bind(1, std::string(tableName(table)));
        while (read.step()) named.push_back(read.row().uuid("target"));
        read.reset();
        std::sort(named.begin(), named.end());
        std::vector<Uuid>& gone = stale[table];
        // Rows {1, 2, 3} with the log naming {2, 5} give {1, 3}. Id 5, named but without a row,
        // has no effect.
        std::set_difference(ids.begin(), ids.end(), named.begin(), named.end(),
                            std::back_inserter(gone));
        for (const Uuid& id : gone) dropped.insert(Record{table, id});
    }
    // Given a set of records instead of nullopt, so that only the questions of the dropped records
    // go.
    replaceConfusions(db, {}, dropped);
    ActionScope::quiet(db, QuietReason::replaying, [&] {
        ActionScope::quiet(db, QuietReason::derived,
                           [&] { db.execute("DELETE FROM time_entry WHERE linkCopy = 1"); });
        deleteStale(db, stale);
    });
}

void dropLinkCopies(const std::map<LoggedTable, std::vector<Uuid>>& ids, Database& db,
                    const TableRows& before, const TableRows& settled) {
    // Static, so that `entries` can refer to it when the map lists no time entries; the deletion
    // loop then does not run, but the rewrite at the end still does.
    static const std::vector<Uuid> none;
    auto listed = ids.find(LoggedTable::timeEntry);
    const std::vector<Uuid>& entries = listed == ids.end() ? none : listed->second;
    if (!db.inTransaction()) {
        throw std::logic_error("link copies were dropped outside a transaction");
    }
    ActionScope::quiet(db, QuietReason::derived, [&] {
        for (std::size_t start = 0; start < entries.size(); start += rowChunk) {
            std::size_t count = std::min(rowChunk, entries.size() - start);
            std::vector<DatabaseValue> values;
            values.reserve(count);
            for (std::size_t i = start; i < start + count; ++i) {
                values.push_back(columnValue(entries[i]));
            }
            // The linkCopy test spares an ordinary time entry whose id is in the list.
            db.execute("DELETE FROM time_entry WHERE linkCopy = 1 AND " + idsCondition(count),
                       values);
        }
    });
    // The "derived" stretch has ended by now, so these writes run under whatever quiet stretch the
    // caller has opened.
    rewriteRows(db, before, settled);
}

}  // namespace quib::ActionSync
