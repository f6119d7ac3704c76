/*
 * Builds and compares the rows a rejoin plans with, every column held as the text of its SQL
 * literal, so that rows from the database, a replay and logged actions can be compared as strings.
 * Rows gathers them from one of those sources; changes() then sets a target beside the current
 * rows and gives back the deletes, updates and inserts that lead there, in an order that respects
 * parents. The links between records come from the foreign-key rules passed in as the cascade. The
 * small builders at the end make the field texts and keys that go into actions.
 */
#include "sync/RejoinRows.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/ReplayError.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "support/Utf8Check.hpp"
#include "sync/RejoinDigest.hpp"
#include "sync/RejoinRecords.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::Rejoin {

using ActionSync::Record;

namespace {

using Rules = Settle::Schema::Rules;
using Cascade = std::map<std::string, Rules>;

// The record a row's column names in a parent table; none when the column is missing or
// names no id. A parent table the log does not know throws.
std::optional<Record> parentNamed(const FieldTexts& row, const std::string& column,
                                  const std::string& parentTable) {
    // The table is looked up last: a missing or NULL link gives none first, so a parent table the
    // log does not know throws only when a row really points into it.
    auto field = row.find(column);
    if (field == row.end()) return std::nullopt;
    std::optional<Uuid> id = Settle::recordID(field->second);
    if (!id) return std::nullopt;
    std::optional<LoggedTable> table = loggedTableNamed(parentTable);
    if (!table) throw ReplayError::unknownTable(parentTable, "the one on record " + id->text());
    return Record{.table = *table, .id = *id};
}

// The same link for a walk up the parents, which passes over a table the log does not know.
std::optional<Record> parentIfLogged(const FieldTexts& row, const std::string& column,
                                     const std::string& parentTable) {
    auto field = row.find(column);
    if (field == row.end()) return std::nullopt;
    std::optional<Uuid> id = Settle::recordID(field->second);
    if (!id) return std::nullopt;
    std::optional<LoggedTable> table = loggedTableNamed(parentTable);
    if (!table) return std::nullopt;
    return Record{.table = *table, .id = *id};
}

// Only fields that belong to a unit stay, so "id", "createdAt" and "updatedAt" drop out.
FieldTexts withoutBookkeeping(const FieldTexts& row, LoggedTable table) {
    FieldTexts out;
    for (const auto& [field, text] : row) {
        if (inUnit(field, table)) out.emplace(field, text);
    }
    return out;
}

std::string textOr(const FieldTexts& row, const std::string& field, std::string fallback) {
    auto it = row.find(field);
    return it == row.end() ? std::move(fallback) : it->second;
}

// A column's value as the SQL literal a snapshot row states it in: SQLite's quote(), but
// a real with all 17 digits SQLite's printf gives. False for a text that is not UTF-8.
bool appendLiteral(sqlite3_value* value, std::string& out) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: {
            // The longest 64-bit value, -9223372036854775808, has 20 characters, so to_chars
            // cannot run out of room and its error code needs no look.
            char digits[24];
            auto end =
                std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(value)).ptr;
            out.append(digits, end);
            return true;
        }
        case SQLITE_FLOAT: {
            // 17 significant digits are enough to tell any two doubles apart. The "!" lifts
            // SQLite's usual limit of 16 digits and keeps a decimal point, so that 1.0 stays a
            // real and does not turn into the integer 1.
            char* text = sqlite3_mprintf("%!.17g", sqlite3_value_double(value));
            if (text == nullptr) throw std::bad_alloc();
            out.append(text);
            sqlite3_free(text);
            return true;
        }
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            if (text == nullptr) throw std::bad_alloc();
            // quote() ends a text at its first NUL byte.
            const std::size_t size = std::strlen(text);
            const char* const end = text + size;
            out.reserve(out.size() + size + 2);
            out.push_back('\'');
            unsigned char high = 0;
            for (const char* c = text; c != end; ++c) high |= static_cast<unsigned char>(*c);
            const char* from = text;
            // Each round copies up to and including the next quote and adds a second one: it's
            // gives it' and ' in the first round, then the s and the closing quote, together
            // 'it''s'.
            while (const auto* quote = static_cast<const char*>(
                       std::memchr(from, '\'', static_cast<std::size_t>(end - from)))) {
                out.append(from, quote + 1).push_back('\'');
                from = quote + 1;
            }
            out.append(from, end).push_back('\'');
            // Bytes that are all below 0x80 are plain ASCII and need no UTF-8 check. On false the
            // literal has already been appended, so the caller must throw the text away, as
            // readFieldTexts does.
            return high < 0x80 || isValidUtf8(std::string_view(text, size));
        }
        case SQLITE_BLOB: {
            static constexpr char hex[] = "0123456789ABCDEF";
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(value));
            const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
            std::size_t at = out.size();
            // Two digits for each byte plus the X and two quotes: the bytes 0F A0 give X'0FA0', 7
            // characters. An empty blob gives X'' and its pointer, which may be null, is not read.
            out.resize(at + 2 * size + 3);
            out[at++] = 'X';
            out[at++] = '\'';
            for (std::size_t i = 0; i < size; ++i) {
                out[at++] = hex[bytes[i] >> 4];
                out[at++] = hex[bytes[i] & 0xF];
            }
            out[at] = '\'';
            return true;
        }
        default:
            out += "NULL";
            return true;
    }
}

// The current row's columns after the first into `row`, which holds one entry for each of
// them in their order. A row with a text that is not UTF-8 comes out empty: such rows have
// always read as no fields, since the fields went through a JSON text, and the join and the
// rejoin compare them with rows read that way.
void readFieldTexts(sqlite3_stmt* statement, FieldTexts& row) {
    // Column 0 is the id that idOf reads. The texts must be empty on entry, because appendLiteral
    // adds to them.
    int column = 1;
    for (auto& [name, text] : row) {
        if (!appendLiteral(sqlite3_column_value(statement, column++), text)) {
            row.clear();
            return;
        }
    }
}

// The first column's record id, as Row::uuid reads it.
Uuid idOf(const Statement& statement) {
    sqlite3_stmt* handle = statement.handle();
    std::optional<Uuid> id;
    if (sqlite3_column_type(handle, 0) == SQLITE_BLOB) {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle, 0));
        id = Uuid::fromBlob(
            std::span(bytes, static_cast<std::size_t>(sqlite3_column_bytes(handle, 0))));
    } else if (sqlite3_column_type(handle, 0) == SQLITE_TEXT) {
        id = Uuid::parse(*statement.bytes(0));
    }
    // Anything else fails as the row's own read does.
    return id ? *id : Row({"id"}, {statement.value(0)}).uuid("id");
}

// Every row of one record table (time entries only where linkCopy is 0) into `rows`, each
// column as its SQL literal. Two spellings of one id meet in one record: the first in id
// order stands, or with `lastStands` the last, as the replayed rows' JSON fields did.
void readTable(Database& db, LoggedTable table, RowMap& rows, bool lastStands,
               const std::set<Record>* only = nullptr, std::vector<Record>* every = nullptr) {
    const std::string name(tableName(table));
    std::vector<std::string> names = db.columnNames(name);
    // readFieldTexts pairs the nth entry of the map with the nth column after the first, so the
    // query has to list the names in the map's order. Columns name and id are selected as id, id,
    // name: the leading id is for the record, the second for the fields.
    std::sort(names.begin(), names.end());
    std::string sql = "SELECT id";
    for (const std::string& column : names) sql += ", " + quoteIdentifier(column);
    sql += " FROM " + quoteIdentifier(name);
    if (table == LoggedTable::timeEntry) sql += " WHERE linkCopy = 0";
    sql += " ORDER BY id";
    // Each row's fields start as a copy of these, which costs no comparisons.
    FieldTexts blank;
    for (const std::string& column : names) blank.emplace_hint(blank.end(), column, "");
    Statement statement = db.prepare(sql);
    while (statement.step()) {
        const Record record{.table = table, .id = idOf(statement)};
        // Noted before the filter, so that `every` also names the records whose fields the caller
        // does not want.
        if (every) every->push_back(record);
        if (only && !only->contains(record)) continue;
        FieldTexts fields = blank;
        // A row that comes out empty is still stored below: its record counts as present, only
        // without fields.
        readFieldTexts(statement.handle(), fields);
        // Rows come in id order: most records go straight at the end.
        if (lastStands) {
            rows.insert_or_assign(rows.end(), record, std::move(fields));
        } else {
            rows.emplace_hint(rows.end(), record, std::move(fields));
        }
    }
}

}  // namespace

namespace {

// The log's deleted records that have no row, `has` answering which records have one.
template <typename Has>
std::set<Record> tombstonesOf(Database& db, Has&& has) {
    std::set<Record> tombstones;
    for (const Row& row : db.query("SELECT DISTINCT tbl, target FROM action WHERE op = 'delete'")) {
        std::optional<LoggedTable> table = loggedTableNamed(row.text("tbl"));
        if (!table || !isRecordTable(*table)) continue;
        Record record{.table = *table, .id = row.uuid("target")};
        // A record that was deleted and later created again has its row back, so its old delete
        // makes no tombstone.
        if (!has(record)) tombstones.insert(record);
    }
    return tombstones;
}

}  // namespace

// The rows come first, since the tombstones are the logged deletes that find no row among them.
Rows Rows::read(Database& db) {
    Rows result;
    for (LoggedTable table : recordTables) readTable(db, table, result.rows, false);
    result.tombstones =
        tombstonesOf(db, [&](const Record& record) { return result.rows.contains(record); });
    return result;
}

// The rows are limited to `only`, but the tombstones cover the whole log. They are therefore
// checked against every record read: checked against the filtered rows, a living record outside
// `only` with an old delete in the log would look deleted.
Rows Rows::read(Database& db, const std::set<Record>& only) {
    Rows result;
    std::vector<Record> every;
    for (LoggedTable table : recordTables) readTable(db, table, result.rows, false, &only, &every);
    // Needed by the binary search. The list was filled table by table in id order as SQLite sorts
    // it, which need not be Record's order.
    std::sort(every.begin(), every.end());
    result.tombstones = tombstonesOf(db, [&](const Record& record) {
        return std::binary_search(every.begin(), every.end(), record);
    });
    return result;
}

// Index from a parent to the records that point at it, each with the linking column. A record with
// two columns naming one parent is listed twice under it, and a parent need not have a row itself.
// A link into a table the log does not know throws.
Children children(const RowMap& rows, const Cascade& cascade) {
    Children index;
    for (const auto& [record, row] : rows) {
        for (const auto& [column, parentTable] :
             Settle::Schema::of(cascade, tableName(record.table))) {
            if (std::optional<Record> parent = parentNamed(row, column, parentTable)) {
                index[*parent].emplace_back(record, column);
            }
        }
    }
    return index;
}

// What has to happen to `from` to reach `to`; `gone` and `fromGone` are the deleted records of the
// two sides. Without `keepTheirs` the target wins wherever they differ. With it the current side
// keeps its deletes and every row that is as new or newer, and a delete that would take unknown
// records along is held. Deletes come out first, then inserts and updates together.
Changes changes(const RowMap& to, const std::set<Record>& gone, const RowMap& from,
                const std::set<Record>& fromGone, bool keepTheirs, const Cascade& cascade) {
    std::map<Record, bool> inserts;  // to the reported flag
    std::map<Record, std::pair<FieldTexts, FieldTexts>> updates;
    std::map<Record, FieldTexts> deletes;
    Changes out;

    for (const auto& [record, target] : to) {
        auto current = from.find(record);
        if (current == from.end()) {
            // A record the current side never deleted is simply new to it. One it did delete comes
            // back only without `keepTheirs`, and is then flagged as reported; with it the delete
            // stands, unless the walk further down needs the record as a parent.
            if (!fromGone.contains(record)) {
                inserts[record] = false;
            } else if (!keepTheirs) {
                inserts[record] = true;
            }
            continue;
        }
        const FieldTexts& now = current->second;
        std::vector<std::string> changed;
        bool anyUnit = false;
        for (const auto& [field, text] : target) {
            if (field == "id" || field == "createdAt") continue;
            auto had = now.find(field);
            // A field the current row lacks counts as changed, even when the target's text is
            // NULL.
            if (had != now.end() && had->second == text) continue;
            changed.push_back(field);
            anyUnit = anyUnit || inUnit(field, record.table);
        }
        // A newer "updatedAt" alone changes nothing the user sees.
        if (!anyUnit) continue;
        // Only a strictly newer target overwrites: with equal times the current row stays. A
        // missing "updatedAt" is compared as NULL.
        if (keepTheirs && !Settle::literalLess(textOr(now, "updatedAt", "NULL"),
                                               textOr(target, "updatedAt", "NULL"))) {
            continue;
        }
        FieldTexts fields, stated;
        for (const std::string& field : changed) {
            fields.emplace(field, target.at(field));
            // `stated` holds the value being replaced, for unit fields only. "updatedAt" therefore
            // goes into `fields` but not into `stated`, and with `keepTheirs` nothing is stated.
            if (keepTheirs || !inUnit(field, record.table)) continue;
            if (auto had = now.find(field); had != now.end()) stated.emplace(field, had->second);
        }
        updates.emplace(record, std::make_pair(std::move(fields), std::move(stated)));
    }

    std::optional<Children> currentChildren;
    for (const Record& record : gone) {
        auto current = from.find(record);
        // Without a current row there is nothing left to delete.
        if (current == from.end()) continue;
        if (!keepTheirs) {
            deletes.emplace(record, withoutBookkeeping(current->second, record.table));
            continue;
        }
        // Built once, and only when a delete has to be checked, since it goes through all the
        // current rows.
        if (!currentChildren) currentChildren = children(from, cascade);
        // A delete would take with it a descendant the target never knew of: that row
        // has nothing else that would bring it back, so the delete is held instead.
        bool strayDescendant = false;
        std::vector<Record> stack{record};
        std::set<Record> seen{record};
        while (!stack.empty()) {
            Record parent = stack.back();
            stack.pop_back();
            auto kids = currentChildren->find(parent);
            if (kids == currentChildren->end()) continue;
            for (const auto& [child, column] : kids->second) {
                // Each record is visited once, so rows that link to each other in a circle cannot
                // keep the walk going.
                if (!seen.insert(child).second) continue;
                stack.push_back(child);
                // A descendant the target has, or has deleted itself, is accounted for. Say a
                // project is gone and one of its time entries is in neither `to` nor `gone`: the
                // project is then held and the entry keeps its parent.
                if (!to.contains(child) && !gone.contains(child)) strayDescendant = true;
            }
        }
        if (strayDescendant) {
            out.held.push_back(record);
        } else {
            deletes.emplace(record, FieldTexts{});
        }
    }

    // An insert may hang on a parent the current side deleted, which the first loop left out. Such
    // parents are put back too, flagged as reported, as the child would otherwise point at
    // nothing. If a new entry names a deleted project and that one a deleted company, the entry
    // adds the project and the project, now on the stack, the company.
    if (keepTheirs) {
        std::vector<Record> stack;
        // The stack starts as a copy, because `inserts` grows during the walk.
        for (const auto& [record, reported] : inserts) stack.push_back(record);
        while (!stack.empty()) {
            Record record = stack.back();
            stack.pop_back();
            auto target = to.find(record);
            if (target == to.end()) continue;
            for (const auto& [column, parentTable] :
                 Settle::Schema::of(cascade, tableName(record.table))) {
                std::optional<Record> parent = parentNamed(target->second, column, parentTable);
                if (!parent || !fromGone.contains(*parent) || !to.contains(*parent) ||
                    inserts.contains(*parent)) {
                    continue;
                }
                // Entered before it is pushed, so that a second child of the same parent does not
                // add it again.
                inserts[*parent] = true;
                stack.push_back(*parent);
            }
        }
    }

    // The sort puts parents first, so running it backwards deletes children before the records
    // they point at.
    std::vector<Record> deleted = sortedRecords(deletes);
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        out.changes.push_back(Change{.record = *it,
                                     .op = "delete",
                                     .fields = {},
                                     .stated = deletes.at(*it),
                                     .reported = false});
    }
    std::vector<Record> written;
    for (const auto& [record, reported] : inserts) written.push_back(record);
    for (const auto& [record, change] : updates) {
        // A record in both maps is listed once, and the loop below then writes it as an update.
        if (!inserts.contains(record)) written.push_back(record);
    }
    // Parents come first here, so that a child's insert finds the record it links to.
    for (const Record& record : sortedRecords(std::move(written))) {
        if (auto update = updates.find(record); update != updates.end()) {
            out.changes.push_back(Change{.record = record,
                                         .op = "update",
                                         .fields = update->second.first,
                                         .stated = update->second.second,
                                         .reported = false});
        } else if (auto target = to.find(record); target != to.end()) {
            out.changes.push_back(Change{.record = record,
                                         .op = "insert",
                                         .fields = target->second,
                                         .stated = {},
                                         .reported = inserts.at(record)});
        }
    }
    out.held = sortedRecords(std::move(out.held));
    return out;
}

// Any op other than insert and update is named as a delete.
std::string kind(const Record& record, std::string_view op) {
    std::string text(tableNoun(record.table));
    if (op == "insert") return text + ".create";
    if (op == "update") return text + ".edit";
    return text + ".delete";
}

// Which machine each time entry first came from: the stated origin when there is one, else the
// machine that wrote the action. The first insert in the given order counts and later ones change
// nothing.
std::map<Record, std::string> entryOrigins(const std::vector<LoggedAction>& actions) {
    std::map<Record, std::string> origins;
    for (const LoggedAction& action : actions) {
        if (action.table != "time_entry" || action.op != "insert") continue;
        const std::string& key = action.origin ? *action.origin : action.machine;
        // An insert under a snapshot key says nothing about the entry's origin; a later one under
        // another key can still supply it.
        if (Compaction::isSnapshotKey(key)) continue;
        origins.try_emplace(Record{.table = LoggedTable::timeEntry, .id = action.target},
                            canonicalMachineKey(key));
    }
    return origins;
}

// A complete row for a device that is not forgotten. Absent values are the literal NULL, not an
// empty text, so that the row compares equal to one read from the table.
FieldTexts deviceFields(const Uuid& id, std::string_view name,
                        const std::optional<std::string>& statedBy, Instant createdAt,
                        Instant updatedAt) {
    return {
        {"id", sqlLiteral(columnValue(id))},
        {"name", sqlLiteral(std::string(name))},
        {"forgottenAt", "NULL"},
        {"forgottenSeq", "NULL"},
        {"successor", "NULL"},
        {"statedBy", statedBy ? sqlLiteral(*statedBy) : std::string("NULL")},
        {"createdAt", sqlLiteral(columnValue(createdAt))},
        {"updatedAt", sqlLiteral(columnValue(updatedAt))},
    };
}

// Takes over rows a replay has already handed out, their fields as JSON. When two rows name one
// record the last stands, as in the replay from a log below. Tombstones stay empty.
Rows Rows::replayed(const ActionSync::TableRows& tables) {
    Rows result;
    for (LoggedTable table : recordTables) {
        auto rows = tables.find(table);
        if (rows == tables.end()) continue;
        for (const Row& row : rows->second) {
            result.rows.insert_or_assign(Record{.table = table, .id = row.uuid("id")},
                                         decodeStringMap(row.text("fields")));
        }
    }
    return result;
}

// Replays into a scratch database, so no open database of the caller is touched. The result has no
// tombstones, and the questions collected on the way are dropped.
Rows Rows::replayed(const std::vector<LoggedAction>& log) {
    Rows result;
    Database scratch = ActionReplay::scratchDatabase();
    std::vector<Settle::Question> questions;
    writeTransaction(scratch, [&] {
        // The rows go straight into the result; the replay is handed no rows of its own.
        ActionSync::replaySettled(scratch, log, nullptr, questions,
                                  [&](Database& db, LoggedTable table) {
                                      if (isRecordTable(table)) {
                                          readTable(db, table, result.rows, true);
                                      }
                                      return std::vector<Row>{};
                                  });
    });
    return result;
}

// Takes each action as the whole state of its record: a later one replaces the earlier fields and
// does not merge with them, and a delete does not remove a row already taken. It thus fits lists
// that name a record once with all its fields. Fields that cannot be decoded give a row without
// any.
Rows Rows::fromActions(const std::vector<LoggedAction>& actions) {
    Rows result;
    for (const LoggedAction& action : actions) {
        std::optional<LoggedTable> table = loggedTableNamed(action.table);
        if (!table || !isRecordTable(*table)) continue;
        Record record{.table = *table, .id = action.target};
        if (action.op == "delete") {
            result.tombstones.insert(record);
            continue;
        }
        result.rows.insert_or_assign(record,
                                     Settle::fieldTexts(action.fields).value_or(FieldTexts{}));
    }
    return result;
}

// One parent for each rule whose column names a record, in the order of the rules; the same parent
// appears twice when two columns name it.
std::vector<Record> parents(std::string_view table, const FieldTexts& fields,
                            const Cascade& cascade) {
    std::vector<Record> out;
    for (const auto& [column, parentTable] : Settle::Schema::of(cascade, table)) {
        if (std::optional<Record> parent = parentIfLogged(fields, column, parentTable)) {
            out.push_back(*parent);
        }
    }
    return out;
}

std::vector<Record> parents(const Record& of, const Rows& mine, const Cascade& cascade) {
    // Static, so that both arms of the choice below are lasting objects and no row is copied. A
    // record without a row has no parents.
    static const FieldTexts none;
    auto row = mine.rows.find(of);
    return parents(tableName(of.table), row == mine.rows.end() ? none : row->second, cascade);
}

// The fields a change is based on, as JSON. A delete lists the fields of the other side's row with
// the unknown value in place of each content; any other op gives the own row in full. A record
// missing on the side that is asked gives no fields.
std::string sawText(const Record& record, std::string_view op, const RowMap& own,
                    const RowMap& theirs) {
    FieldTexts saw;
    if (op == "delete") {
        if (auto row = theirs.find(record); row != theirs.end()) {
            for (const auto& [field, text] : row->second) {
                if (field == "id" || field == "createdAt" || field == "updatedAt") continue;
                saw.emplace(field, std::string(unknownValue));
            }
        }
    } else if (auto row = own.find(record); row != own.end()) {
        saw = row->second;
    }
    return encodeFieldsJSON(saw);
}

// One instant serves both times. Without a successor the field is left out and not set to NULL, so
// the action says nothing about it.
FieldTexts forgetFields(std::int64_t seq, const std::optional<std::string>& successor, Instant at) {
    FieldTexts fields{
        {"forgottenAt", sqlLiteral(columnValue(at))},
        {"forgottenSeq", std::to_string(seq)},
        {"updatedAt", sqlLiteral(columnValue(at))},
    };
    if (successor) fields.emplace("successor", sqlLiteral(*successor));
    return fields;
}

// Draws again while the first eight digits are all zero, so a key of that form is never handed
// out.
std::string newKey() {
    for (;;) {
        std::string key = Uuid::random().text();
        if (!key.starts_with("00000000-")) return key;
    }
}

// The highest number the head covers for the machine, whichever way its key is spelled: two
// spellings with 5 and 9 give 9. A machine the head does not name gives 0.
std::int64_t covered(const Compaction::Head& head, std::string_view machine) {
    const std::string wanted = canonicalMachineKey(machine);
    std::optional<std::int64_t> found;
    for (const auto& [key, seq] : head.covers) {
        if (canonicalMachineKey(key) != wanted) continue;
        found = found ? std::max(*found, seq) : seq;
    }
    return found.value_or(0);
}

// Puts the new key into a row's "deviceKey" when it names one of this Mac's keys, current or
// stated. An entry in `keep` stays as it is, and so does a row whose column is missing, is no
// quoted text or holds no UUID.
FieldTexts movedDeviceKey(FieldTexts row, const std::optional<Uuid>& entry,
                          const std::set<Uuid>& keep, const std::vector<std::string>& keys,
                          const std::vector<std::string>& stated, std::string_view newKey) {
    if (entry && keep.contains(*entry)) return row;
    auto field = row.find("deviceKey");
    if (field == row.end()) return row;
    std::optional<std::string> inner = Settle::unquoted(field->second);
    if (!inner) return row;
    std::optional<Uuid> id = Uuid::parse(*inner);
    if (!id) return row;
    // The parsed id is written out again before the comparison, so a key in lower case still
    // matches; `keys` and `stated` must hold that same upper-case form.
    const std::string upper = id->text();
    const bool ours = std::find(keys.begin(), keys.end(), upper) != keys.end() ||
                      std::find(stated.begin(), stated.end(), upper) != stated.end();
    if (ours) field->second = sqlLiteral(std::string(newKey));
    return row;
}

}  // namespace quib::Rejoin
