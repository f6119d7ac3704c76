/*
 * Finds which rows kept from before the rewrite have neither an insert in the log nor a row in
 * their table, and inserts them again. keepLostRecords narrows the set in steps: no insert, then
 * worked on here or needed as a cascade parent, then row really gone. What remains, sorted by
 * putBackLess, goes to reinsertRecords inside one action scope. The order matters because a child
 * looks its parents up in the live tables, where earlier inserts of the same run already stand.
 * The scope matters because reinsertRecords finds its own actions through the group in log_tx.
 */
#include "sync/ActionSyncKeep.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/Statement.hpp"

namespace quib::ActionSync {

namespace {

bool keptExists(Statement& statement) {
    // Only an integer 1 counts as found; a step that yields no row reads as absent.
    const bool found = statement.step() && statement.value(0) == DatabaseValue{std::int64_t{1}};
    statement.reset();
    return found;
}

bool keptHasInsert(Database& db, const Record& record) {
    Statement statement = db.prepare(
        "SELECT EXISTS(SELECT 1 FROM action WHERE tbl = ? AND target = ? AND op = 'insert')");
    statement.bind(1, tableName(record.table));
    statement.bind(2, record.id);
    return keptExists(statement);
}

// Whether `table` holds a row whose id is `id` exactly as given: a table name comes from
// the schema's own foreign-key list or the logged tables, never from data.
bool keptRowExists(Database& db, std::string_view table, const DatabaseValue& id) {
    Statement statement =
        db.prepare("SELECT EXISTS(SELECT 1 FROM " + quoteIdentifier(table) + " WHERE id = ?)");
    statement.bind(1, id);
    return keptExists(statement);
}

// Every logged table under the one kind, so the whole group reads as what it is.
ScopeSettings keptScopeSettings(bool background) {
    ScopeSettings settings;
    settings.background = background;
    for (LoggedTable table : loggedTablesReplayOrder) {
        settings.kinds.emplace(table, ActionKind::todoCreate);
    }
    return settings;
}

}  // namespace

std::int64_t keepLostRecords(Database& db, const KeepSet& keep, Receipt& receipt, bool background) {
    if (keep.known.empty()) return 0;

    std::set<Record> withoutInsert;
    // Candidates come from the kept rows alone, since a record without its old row could not be
    // rebuilt.
    for (const auto& [record, row] : keep.rows) {
        if (!keptHasInsert(db, record)) withoutInsert.insert(record);
    }
    const Settle::Schema schema = Settle::Schema::read(db);

    // The records this Mac worked on that nothing in the log creates, with the parents
    // they need, which are kept whether this Mac worked on them or not.
    std::vector<Record> worklist;
    for (const Record& record : withoutInsert) {
        if (keep.known.count(record)) worklist.push_back(record);
    }
    // Records already handled, so a parent shared by two children, or a loop of parents, is walked
    // once and the worklist runs dry.
    std::set<Record> met;
    while (!worklist.empty()) {
        const Record record = worklist.back();
        worklist.pop_back();
        if (!met.insert(record).second) continue;
        auto row = keep.rows.find(record);
        if (row == keep.rows.end()) continue;
        for (const auto& [column, parentTable] :
             Settle::Schema::of(schema.cascade, tableName(record.table))) {
            if (!row->second.has(column)) continue;
            std::optional<Uuid> parentId = uuidInValue(row->second.value(column));
            if (!parentId) continue;
            const Record parent = Record::named(parentTable, *parentId);
            // A parent the log still inserts is not queued. With C under P under G, where only G
            // has an insert and only C was worked on here, C pulls in P and the walk stops there.
            if (withoutInsert.count(parent)) worklist.push_back(parent);
        }
    }

    // The set gives a fixed starting order and the stable sort keeps it among equals, so the same
    // input is put back in the same order.
    std::vector<Record> ordered(met.begin(), met.end());
    std::stable_sort(ordered.begin(), ordered.end(), putBackLess);
    std::vector<Record> missing;
    for (const Record& record : ordered) {
        // Having no insert in the log does not prove the row is gone; inserting one that still
        // stands would collide with its id.
        if (!keptRowExists(db, tableName(record.table), columnValue(record.id))) {
            missing.push_back(record);
        }
    }
    if (missing.empty()) return 0;

    const std::int64_t count = ActionScope::scope(
        db, ActionKind::todoCreate,
        [&] { return reinsertRecords(db, missing, keep, schema, receipt); },
        keptScopeSettings(background));
    // Counts what was really inserted, which can be less than missing.size() when a cascade parent
    // is absent.
    receipt.kept += count;
    return count;
}

std::int64_t reinsertRecords(Database& db, const std::vector<Record>& missing, const KeepSet& keep,
                             const Settle::Schema& schema, Receipt& receipt) {
    std::int64_t count = 0;
    for (const Record& record : missing) {
        auto before = keep.rows.find(record);
        if (before == keep.rows.end()) continue;
        std::map<std::string, DatabaseValue> values;
        const Row& row = before->second;
        for (std::size_t i = 0; i < row.size(); ++i) values.emplace(row.names()[i], row[i]);

        bool parentsThere = true;
        for (const auto& [column, parentTable] :
             Settle::Schema::of(schema.cascade, tableName(record.table))) {
            auto value = values.find(column);
            if (value == values.end() || isNull(value->second)) continue;
            // Checked against the table as it is now, so a parent put back earlier in this loop
            // counts. If P was itself skipped, its child C finds no P and is skipped too, and so
            // on down the tree.
            if (!keptRowExists(db, parentTable, value->second)) {
                parentsThere = false;
                break;
            }
        }
        // Its parent is gone for good: the child goes with it, as a cascade would take it.
        if (!parentsThere) continue;
        for (const auto& [column, parentTable] :
             Settle::Schema::of(schema.setNull, tableName(record.table))) {
            auto value = values.find(column);
            if (value == values.end() || isNull(value->second)) continue;
            // Here only the reference is dropped; the record itself still comes back with its
            // other values.
            if (!keptRowExists(db, parentTable, value->second)) value->second = std::monostate{};
        }

        std::string columns;
        std::string marks;
        std::vector<DatabaseValue> bound;
        bound.reserve(values.size());
        // One pass builds the column names, the marks and the bound values, so the three stay in
        // step: columns id and title give "?,?" with the id bound first.
        for (const auto& [column, value] : values) {
            if (!columns.empty()) {
                columns += ", ";
                marks += ",";
            }
            columns += quoteIdentifier(column);
            marks += "?";
            bound.push_back(value);
        }
        db.execute("INSERT INTO " + quoteIdentifier(tableName(record.table)) + " (" + columns +
                       ") VALUES (" + marks + ")",
                   bound);

        if (record.table == LoggedTable::timeEntry) {
            // Needs the insert above to have its action row in the open group already, as the
            // update matches on that group, the record and the insert op. Without a known maker
            // the origin stays as logged.
            auto maker = keep.origins.find(record);
            if (maker != keep.origins.end()) {
                db.execute(
                    "UPDATE action SET origin = ? WHERE grp = (SELECT grp FROM log_tx) AND tbl = "
                    "? AND target = ? AND op = 'insert'",
                    {maker->second, std::string("time_entry"), columnValue(record.id)});
            }
        }
        ++count;
    }

    std::vector<Change> changes;
    // Reads the group while its scope is still open. The changes are gathered in full and the
    // statement reset before the replay starts, so the replay does not run under an open read of
    // action.
    Statement statement = db.prepare(
        "SELECT tbl, target, op, fields FROM action WHERE grp = (SELECT grp FROM log_tx)");
    while (statement.step()) {
        const Row row = statement.row();
        changes.push_back(
            Change{row.text("tbl"), row.uuid("target"), row.text("op"), row.text("fields")});
    }
    statement.reset();
    receipt.replayed += whileReplaying(db, changes);
    return count;
}

}  // namespace quib::ActionSync
