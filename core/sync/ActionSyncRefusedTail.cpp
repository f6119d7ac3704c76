#include "sync/ActionSyncRefusedTail.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>

#include "actionlog/ActionSyncConfusions.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/ReplayError.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "support/Json.hpp"

namespace quib::ActionSync {

namespace {

bool logHolds(Database& db, const Record& record, const char* op) {
    return db.scalarInteger(
               "SELECT EXISTS(SELECT 1 FROM action WHERE tbl = ? AND target = ? AND op = ?)",
               {std::string(tableName(record.table)), columnValue(record.id), std::string(op)}) !=
           0;
}

// The rows the tail's inserts and changes of `records` make on top of this database, read
// inside a savepoint that is rolled back: written by the replay's own apply, so each value
// is what the replay would store. A tail this build cannot apply, or whose rows the schema
// refuses, keeps nothing.
std::map<Record, Row> rowsTheTailMakes(Database& db, const std::vector<Wire>& wires,
                                       const std::set<Record>& records) {
    std::vector<LoggedAction> actions;
    for (const Wire& wire : wires) {
        const std::optional<LoggedTable> table = loggedTableNamed(wire.table);
        if (!table || !records.contains(Record{*table, wire.target})) continue;
        actions.push_back(wire.loggedAction());
    }
    std::map<Record, Row> rows;
    Savepoint probe(db);
    try {
        ActionReplay::applyReplaying(db, std::move(actions), {}, Settle::Schema::read(db),
                                     [&](Database& d) {
                                         for (const Record& record : records) {
                                             if (std::optional<Row> row = currentRow(d, record))
                                                 rows.emplace(record, *row);
                                         }
                                     });
    } catch (const ReplayError&) {
        rows.clear();
    } catch (const JsonParseError&) {
        rows.clear();
    } catch (const DatabaseError& error) {
        if (error.primaryCode() != SQLITE_CONSTRAINT && error.primaryCode() != SQLITE_MISMATCH) {
            throw;
        }
        rows.clear();
    }
    probe.rollback();
    return rows;
}

}  // namespace

void RefusedTail::note(Database& db, const Wire& wire) {
    if (!read_) {
        links_ = parentLinks(db);
        for (const ParentLink& link : links_) {
            if (isTrackedTable(link.child)) parents_.insert(std::string(tableName(link.parent)));
        }
        read_ = true;
    }
    // An action of a later format says what this build cannot tell, so it keeps nothing.
    if (wire.version <= formatVersion && parents_.contains(wire.table)) wires_.push_back(wire);
}

std::size_t RefusedTail::keepStoodOn(Database& db, KeepSet& keep) const {
    if (wires_.empty()) return 0;
    std::vector<Wire> ordered = wires_;
    std::stable_sort(ordered.begin(), ordered.end(), wireOrderLess);

    // The records the tail made, and did not take away again, that nothing here makes: a
    // record kept once is a row again, so a pass that reads the tail once more finds nothing
    // to do.
    std::set<Record> deleted;
    for (const Wire& wire : ordered) {
        const std::optional<LoggedTable> table = loggedTableNamed(wire.table);
        if (table && wire.op == "delete") deleted.insert(Record{*table, wire.target});
    }
    std::set<Record> made;
    for (const Wire& wire : ordered) {
        if (wire.op != "insert") continue;
        const std::optional<LoggedTable> table = loggedTableNamed(wire.table);
        if (!table) continue;
        const Record record{*table, wire.target};
        if (made.contains(record) || deleted.contains(record) || keep.rows.contains(record)) {
            continue;
        }
        // A delete in the log was another Mac's word on it, which the tail does not overrule.
        if (currentRow(db, record) || logHolds(db, record, "insert") ||
            logHolds(db, record, "delete")) {
            continue;
        }
        made.insert(record);
    }
    if (made.empty()) return 0;

    // Which of them work in the log stands on: a record the log makes, and never deletes,
    // names it.
    std::set<Record> stoodOn;
    for (const Record& record : made) {
        std::vector<DatabaseValue> spellings;
        for (const std::string& form : idSpellings(record.id)) spellings.emplace_back(form);
        for (const ParentLink& link : links_) {
            if (stoodOn.contains(record)) break;
            if (link.parent != record.table || !isTrackedTable(link.child)) continue;
            Statement naming = db.prepare(childTargetsSQL(3, link.child, link.column));
            naming.bindAll(spellings);
            while (naming.step()) {
                const std::optional<Uuid> child = uuidInValue(naming.row().value("target"));
                const std::optional<Record> named =
                    child ? std::optional<Record>(Record{link.child, *child}) : std::nullopt;
                if (named && logHolds(db, *named, "insert") && !logHolds(db, *named, "delete")) {
                    stoodOn.insert(record);
                    break;
                }
            }
            naming.reset();
        }
    }
    if (stoodOn.empty()) return 0;

    // Every record the tail made goes in with its row, so that the records put back find
    // the tail's parents they need; only those work stands on are put back for their own
    // sake.
    for (auto& [record, row] : rowsTheTailMakes(db, ordered, made)) {
        keep.rows.emplace(record, std::move(row));
    }
    std::size_t count = 0;
    for (const Record& record : stoodOn) {
        if (!keep.rows.contains(record)) continue;
        keep.known.insert(record);
        ++count;
    }
    return count;
}

}  // namespace quib::ActionSync
