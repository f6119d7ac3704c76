/*
 * Renders a schema as a flat list of text lines, so that two databases can be compared with one
 * vector equality. schemaDump reads sqlite_master and puts the column and foreign key lines of a
 * table right below the line of that table, using describedColumns, which formats its columns with
 * describeColumn. objectNames is a narrower view that lists just the names of one object type.
 */
#pragma once
// A readable picture of a database's schema for comparisons in tests: every
// object of sqlite_master with its SQL, and every table's columns and keys.
#include <string>
#include <vector>

#include "database/Database.hpp"

namespace quib::testing {

// Absent parts are left out, so a nullable INTEGER column "id" without a default at key position 1
// reads "id INTEGER PK1". Keeping the position makes composite keys with another column order
// compare unequal.
inline std::string describeColumn(const ColumnInfo& column) {
    std::string text = column.name + " " + column.type;
    if (column.notNull) text += " NOT NULL";
    if (column.defaultValue) text += " DEFAULT " + *column.defaultValue;
    if (column.primaryKeyPosition > 0) text += " PK" + std::to_string(column.primaryKeyPosition);
    return text;
}

inline std::vector<std::string> describedColumns(Database& db, const std::string& table) {
    std::vector<std::string> out;
    for (const ColumnInfo& column : db.columns(table)) out.push_back(describeColumn(column));
    return out;
}

inline std::vector<std::string> objectNames(Database& db, const std::string& type) {
    std::vector<std::string> names;
    for (const Row& row : db.query("SELECT name FROM sqlite_master WHERE type = ? AND name NOT "
                                   "LIKE 'sqlite_autoindex_%' ORDER BY name",
                                   {type})) {
        names.push_back(row.text("name"));
    }
    return names;
}

inline std::vector<std::string> schemaDump(Database& db) {
    std::vector<std::string> lines;
    // The sort makes the dump independent of the order in which the objects were created.
    for (const Row& row : db.query("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                   "ORDER BY type, name")) {
        lines.push_back(row.text("type") + " " + row.text("name") + " on " + row.text("tbl_name") +
                        ": " + row.optionalText("sql").value_or("(none)"));
        if (row.text("type") == "table") {
            for (const std::string& column : describedColumns(db, row.text("name"))) {
                lines.push_back("  column " + column);
            }
            for (const ForeignKeyInfo& key : db.foreignKeys(row.text("name"))) {
                lines.push_back("  key " + key.from + " -> " + key.table + "(" + key.to + ") " +
                                key.onDelete);
            }
        }
    }
    return lines;
}

}  // namespace quib::testing
