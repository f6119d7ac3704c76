#pragma once
// Whole-record reads and writes for the record value types, which describe
// themselves with `databaseTableName`, `columnNames` (first column the key),
// `toColumns()` and `fromColumns()`. Names are the types' own constants,
// quoted; every value is bound.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/Database.hpp"

namespace quib {

// "?, ?, ?" for `count` values: the marks of a VALUES or IN list, whose values are bound.
inline std::string valueMarks(std::size_t count) {
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text;
}

namespace recordaccess {

template <class Record>
std::string columnList() {
    std::string list;
    for (std::string_view name : Record::columnNames) {
        if (!list.empty()) list += ", ";
        list += quoteIdentifier(name);
    }
    return list;
}

template <class Record>
std::string selectAll() {
    return "SELECT " + columnList<Record>() + " FROM " + quoteIdentifier(Record::databaseTableName);
}

// Ids are written as 16-byte blobs, but rows an older version wrote, and rows
// received in that form, hold the id's text in upper or lower case. These are
// the forms to look for when a blob key matches no row: its two texts, or
// nothing for a key that is no id's blob. Rows keep the form they have.
std::vector<ColumnValue> textForms(const ColumnValue& key);

}  // namespace recordaccess

// The key of the row of `table` whose `column` holds `key` in any stored
// form, as that row stores it; none when no row holds it.
std::optional<ColumnValue> storedKey(Database& db, std::string_view table, std::string_view column,
                                     const ColumnValue& key);
template <class Record>
std::optional<ColumnValue> storedKey(Database& db, const ColumnValue& key) {
    return storedKey(db, Record::databaseTableName, Record::columnNames[0], key);
}

// INSERT of every column; with `key`, under that key (a row put back in the
// form it had) instead of the record's own.
template <class Record>
void insertRecord(Database& db, const Record& record,
                  const std::optional<ColumnValue>& key = std::nullopt) {
    std::vector<ColumnValue> values = record.toColumns();
    if (key) values[0] = *key;
    db.execute("INSERT INTO " + quoteIdentifier(Record::databaseTableName) + " (" +
                   recordaccess::columnList<Record>() + ") VALUES (" +
                   valueMarks(Record::columnNames.size()) + ")",
               values);
}

// UPDATE of every column but the key, for the row with the record's key in
// whichever form the row stores it.
// Answers whether a row was there to update.
template <class Record>
bool updateRecord(Database& db, const Record& record) {
    std::vector<ColumnValue> values = record.toColumns();
    std::string assignments;
    std::vector<ColumnValue> bound;
    for (std::size_t i = 1; i < Record::columnNames.size(); ++i) {
        if (!assignments.empty()) assignments += ", ";
        assignments += quoteIdentifier(Record::columnNames[i]) + " = ?";
        bound.push_back(values[i]);
    }
    bound.push_back(values[0]);
    const std::string sql = "UPDATE " + quoteIdentifier(Record::databaseTableName) + " SET " +
                            assignments + " WHERE " + quoteIdentifier(Record::columnNames[0]) +
                            " = ?";
    db.execute(sql, bound);
    if (db.changes() > 0) return true;
    for (const ColumnValue& form : recordaccess::textForms(values[0])) {
        bound.back() = form;
        db.execute(sql, bound);
        if (db.changes() > 0) return true;
    }
    return false;
}

// DELETE of the row with the key in whichever form it is stored; answers
// whether there was one.
template <class Record>
bool deleteRecord(Database& db, const ColumnValue& key) {
    const std::string sql = "DELETE FROM " + quoteIdentifier(Record::databaseTableName) +
                            " WHERE " + quoteIdentifier(Record::columnNames[0]) + " = ?";
    db.execute(sql, std::vector<ColumnValue>{key});
    if (db.changes() > 0) return true;
    for (const ColumnValue& form : recordaccess::textForms(key)) {
        db.execute(sql, std::vector<ColumnValue>{form});
        if (db.changes() > 0) return true;
    }
    return false;
}

// Every record whose row matches `condition` (program text with ? marks for
// `values`; empty for all rows), in `order` (program text, may be empty).
template <class Record>
std::vector<Record> fetchRecords(Database& db, std::string_view condition = {},
                                 const std::vector<ColumnValue>& values = {},
                                 std::string_view order = {}) {
    std::string sql = recordaccess::selectAll<Record>();
    if (!condition.empty()) sql += " WHERE " + std::string(condition);
    if (!order.empty()) sql += " ORDER BY " + std::string(order);
    // Decoded straight from the stepping statement: no row of copied column
    // names, and one set of value slots reused for every row.
    Statement statement = db.prepare(sql);
    statement.bindAll(values);
    std::vector<Record> records;
    if constexpr (requires(const ColumnReader& row) { Record::fromRow(row); }) {
        // A record that reads views takes each value from where the row holds it, under
        // one hold of the connection's lock for the whole scan.
        std::vector<ColumnView> views;
        const Statement::Hold hold(statement);
        while (statement.step()) {
            statement.readViews(views);
            records.push_back(Record::fromRow(
                ColumnReader(Record::databaseTableName, Record::columnNames, views)));
        }
    } else {
        std::vector<DatabaseValue> slots;
        while (statement.step()) {
            statement.readValues(slots);
            records.push_back(Record::fromColumns(slots));
        }
    }
    return records;
}

// Every record whose `column` holds one of `values`, each bound to its own mark, in
// statements of at most 500 values: a year of entries names more ids than one statement
// takes. Rows come chunk by chunk, each chunk in `order`.
template <class Record>
std::vector<Record> fetchRecordsIn(Database& db, std::string_view column,
                                   const std::vector<ColumnValue>& values,
                                   std::string_view order = {}) {
    constexpr std::size_t chunk = 500;
    std::vector<Record> found;
    for (std::size_t begin = 0; begin < values.size(); begin += chunk) {
        const std::size_t count = std::min(chunk, values.size() - begin);
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(begin);
        std::vector<Record> part = fetchRecords<Record>(
            db, quoteIdentifier(column) + " IN (" + valueMarks(count) + ")",
            std::vector<ColumnValue>(first, first + static_cast<std::ptrdiff_t>(count)), order);
        found.insert(found.end(), std::make_move_iterator(part.begin()),
                     std::make_move_iterator(part.end()));
    }
    return found;
}

// The record whose key is `key`, in whichever form its row stores it.
template <class Record>
std::optional<Record> fetchRecord(Database& db, const ColumnValue& key) {
    const std::string condition = quoteIdentifier(Record::columnNames[0]) + " = ?";
    std::vector<Record> found = fetchRecords<Record>(db, condition, std::vector<ColumnValue>{key});
    for (const ColumnValue& form : recordaccess::textForms(key)) {
        if (!found.empty()) break;
        found = fetchRecords<Record>(db, condition, std::vector<ColumnValue>{form});
    }
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

}  // namespace quib
