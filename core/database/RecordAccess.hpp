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

}  // namespace recordaccess

// INSERT of every column.
template <class Record>
void insertRecord(Database& db, const Record& record) {
    db.execute("INSERT INTO " + quoteIdentifier(Record::databaseTableName) + " (" +
                   recordaccess::columnList<Record>() + ") VALUES (" +
                   valueMarks(Record::columnNames.size()) + ")",
               record.toColumns());
}

// UPDATE of every column but the key, for the row with the record's key.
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
    db.execute("UPDATE " + quoteIdentifier(Record::databaseTableName) + " SET " + assignments +
                   " WHERE " + quoteIdentifier(Record::columnNames[0]) + " = ?",
               bound);
    return db.changes() > 0;
}

// DELETE of the row with the record's key; answers whether there was one.
template <class Record>
bool deleteRecord(Database& db, const ColumnValue& key) {
    db.execute("DELETE FROM " + quoteIdentifier(Record::databaseTableName) + " WHERE " +
                   quoteIdentifier(Record::columnNames[0]) + " = ?",
               std::vector<ColumnValue>{key});
    return db.changes() > 0;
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
    std::vector<DatabaseValue> slots;
    while (statement.step()) {
        statement.readValues(slots);
        records.push_back(Record::fromColumns(slots));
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

template <class Record>
std::optional<Record> fetchRecord(Database& db, const ColumnValue& key) {
    std::vector<Record> found = fetchRecords<Record>(
        db, quoteIdentifier(Record::columnNames[0]) + " = ?", std::vector<ColumnValue>{key});
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

}  // namespace quib
