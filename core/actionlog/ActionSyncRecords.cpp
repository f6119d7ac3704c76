/*
 * Captures the current rows of the tracked records that a list of actions names, with the machine
 * key behind each and whether this Mac's own chain worked on it. readRecords drives this: it reads
 * the chain limits and parent links once, sorts the actions, then calls currentRow and
 * chainTouched for each record not yet held. The limits become an SQL clause and a list of bound
 * values, and the two must keep the same order. The ordering helpers at the end touch no database.
 */
#include "actionlog/ActionSyncRecords.hpp"

#include <algorithm>

#include "actionlog/ActionSyncConfusions.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"

namespace quib::ActionSync {

namespace {

// Changes only a to z, as SQLite's built-in UPPER does, so a key bound from here can equal
// UPPER(machine) in chainClause.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// "(" + one "(UPPER(machine) = ? AND seq <= ?)" per chain key, joined by " OR ", + ")".
std::string chainClause(const ChainLimits& chain) {
    // An empty chain would give "()", which is not valid SQL; chainTouched returns before it gets
    // here in that case.
    std::string clause = "(";
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i > 0) clause += " OR ";
        clause += "(UPPER(machine) = ? AND seq <= ?)";
    }
    return clause + ")";
}

// Follows the placeholders of chainClause: two entries give key, seq, key, seq.
void appendChainValues(std::vector<DatabaseValue>& values, const ChainLimits& chain) {
    for (const auto& [key, seq] : chain) {
        values.emplace_back(key);
        values.emplace_back(seq);
    }
}

}  // namespace

Record Record::named(std::string_view table, const Uuid& id) {
    auto logged = loggedTableNamed(table);
    if (!logged)
        throw ReplayError::unknownTable(std::string(table), "the one on record " + id.text());
    return Record{*logged, id};
}

bool isTrackedTable(LoggedTable table) {
    switch (table) {
        case LoggedTable::company:
        case LoggedTable::project:
        case LoggedTable::planItem:
        case LoggedTable::timeEntry:
        case LoggedTable::repositoryLink:
        case LoggedTable::linkCopySkip:
            return true;
        case LoggedTable::device:
        case LoggedTable::decision:
        case LoggedTable::snapshotHead:
            return false;
    }
    return false;
}

std::optional<Row> currentRow(Database& db, const Record& record) {
    std::string sql = "SELECT * FROM ";
    sql += tableName(record.table);
    sql += " WHERE id = ?";
    // A time entry that is a link copy counts as having no row, so readRecords captures nothing
    // for it.
    if (record.table == LoggedTable::timeEntry) sql += " AND linkCopy = 0";
    return db.queryRow(sql, {columnValue(record.id)});
}

// The table and column names go into the text itself; only the compared values are bound. SQLite
// refuses to prepare an INDEXED BY query that cannot use the named index, so the json_extract
// expression has to stay in step with the index. The text ends inside the WHERE condition, which
// lets chainTouched append further AND terms.
std::string childTargetsSQL(std::size_t count, LoggedTable child, std::string_view column) {
    std::string sql = "SELECT DISTINCT target FROM action INDEXED BY ";
    sql += parentIndexName(child, column);
    sql += "\nWHERE tbl = '";
    sql += tableName(child);
    sql += "' AND json_extract(fields, '$.";
    sql += column;
    sql += "') IN (";
    for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
    return sql + ")";
}

ChainLimits ownChainLimits(Database& db) {
    MachineChain chain = readMachineChain(db, MachineIdentity::machineOf(db));
    // A key found in both lists gets one limit. Spellings that differ only in letter case would
    // stay two entries with the same upper-cased key, and the OR in chainClause then lets the
    // larger limit count: with 5 and 9, actions up to seq 9 match.
    std::set<std::string> keys(chain.keys.begin(), chain.keys.end());
    keys.insert(chain.stated.begin(), chain.stated.end());
    ChainLimits limits;
    for (const std::string& key : keys) limits.emplace_back(upperAscii(key), chain.ownedUpTo(key));
    return limits;
}

bool chainTouched(Database& db, const Record& record, const ChainLimits& chain,
                  const std::vector<ParentLink>& links) {
    if (chain.empty()) return false;
    const std::string clause = chainClause(chain);
    std::vector<DatabaseValue> direct{std::string(tableName(record.table)), columnValue(record.id)};
    appendChainValues(direct, chain);
    // Deletes are left out, so a record this chain only deleted does not count as worked on
    // through this query.
    Statement own = db.prepare(
        "SELECT EXISTS(SELECT 1 FROM action WHERE tbl = ? AND target = ? AND op <> 'delete' AND " +
        clause + ")");
    own.bindAll(direct);
    // EXISTS gives a row whether or not it found anything, so the value has to be looked at; the
    // child query below gives a row only on a match.
    if (own.step() && own.value(0) == DatabaseValue{std::int64_t{1}}) return true;

    std::vector<DatabaseValue> childValues;
    // The child query has three placeholders for the id, so three spellings must come first or the
    // chain values would bind to the wrong places.
    for (const std::string& form : idSpellings(record.id)) childValues.emplace_back(form);
    appendChainValues(childValues, chain);
    for (const ParentLink& link : links) {
        if (link.parent != record.table) continue;
        Statement child =
            db.prepare(childTargetsSQL(3, link.child, link.column) + " AND " + clause + " LIMIT 1");
        child.bindAll(childValues);
        if (child.step()) return true;
    }
    return false;
}

void readRecords(Database& db, const std::vector<LoggedAction>& actions, KeepSet& keep) {
    if (actions.empty()) return;
    const ChainLimits chain = ownChainLimits(db);
    const std::vector<ParentLink> links = parentLinks(db);
    std::vector<const LoggedAction*> ordered;
    ordered.reserve(actions.size());
    for (const LoggedAction& action : actions) ordered.push_back(&action);
    // Log order matters because the first action that captures a record also settles its origin.
    // If A acted at atWall 100 and B at 200 on the same record, neither with an origin, A's key is
    // kept. Sorting pointers leaves the caller's list as it was.
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const LoggedAction* a, const LoggedAction* b) { return logOrderLess(*a, *b); });
    for (const LoggedAction* action : ordered) {
        auto table = loggedTableNamed(action->table);
        if (!table || !isTrackedTable(*table)) continue;
        Record record{*table, action->target};
        if (keep.rows.count(record)) continue;
        std::optional<Row> row = currentRow(db, record);
        // A record without a row is not remembered, so a later action or call naming it looks
        // again.
        if (!row) continue;
        keep.rows.emplace(record, std::move(*row));
        keep.origins.emplace(record, canonicalMachineKey(action->origin.value_or(action->machine)));
        if (chainTouched(db, record, chain, links)) keep.known.insert(record);
    }
}

// Uses the same four columns, in the same order, as the ORDER BY in rebuildFromLog; the two need
// to agree. The machine and seq matter only when both atWall and atCount are equal.
bool logOrderLess(const LoggedAction& a, const LoggedAction& b) {
    return std::tie(a.atWall, a.atCount, a.machine, a.seq) <
           std::tie(b.atWall, b.atCount, b.machine, b.seq);
}

bool wireOrderLess(const Wire& a, const Wire& b) {
    return std::tie(a.atWall, a.atCount, a.machine, a.seq) <
           std::tie(b.atWall, b.atCount, b.machine, b.seq);
}

void sortInLogOrder(std::vector<LoggedAction>& actions) {
    std::stable_sort(actions.begin(), actions.end(), logOrderLess);
}

// The rank is the position in loggedTablesReplayOrder, so reordering that list also changes
// putBackLess. A table not in the list would get the list's size and sort last.
int tableRank(LoggedTable table) {
    auto at = std::find(loggedTablesReplayOrder.begin(), loggedTablesReplayOrder.end(), table);
    return static_cast<int>(at - loggedTablesReplayOrder.begin());
}

// The id decides only within one table: a company (rank 1) goes before a project (rank 2) whatever
// their ids.
bool putBackLess(const Record& a, const Record& b) {
    int rankA = tableRank(a.table);
    int rankB = tableRank(b.table);
    if (rankA != rankB) return rankA < rankB;
    return ownEntryLess(a.id, b.id);
}

bool heldSnapshotLess(const Compaction::Head& a, const Compaction::Head& b) {
    return std::tie(a.cut, a.maker) < std::tie(b.cut, b.maker);
}

bool ownEntryLess(const Uuid& a, const Uuid& b) {
    return a.text() < b.text();
}

}  // namespace quib::ActionSync
