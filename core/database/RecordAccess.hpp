#pragma once
// Whole-record reads and writes for the record value types, which describe
// themselves with `databaseTableName`, `columnNames` (first column the key),
// `toColumns()` and `fromColumns()`. Names are the types' own constants,
// quoted; every value is bound.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/Database.hpp"

namespace quib {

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
    std::string marks;
    for (std::size_t i = 0; i < Record::columnNames.size(); ++i) marks += i == 0 ? "?" : ", ?";
    db.execute("INSERT INTO " + quoteIdentifier(Record::databaseTableName) + " (" +
                   recordaccess::columnList<Record>() + ") VALUES (" + marks + ")",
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

template <class Record>
std::optional<Record> fetchRecord(Database& db, const ColumnValue& key) {
    std::vector<Record> found = fetchRecords<Record>(
        db, quoteIdentifier(Record::columnNames[0]) + " = ?", std::vector<ColumnValue>{key});
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

}  // namespace quib
