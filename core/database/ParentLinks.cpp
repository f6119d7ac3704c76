/*
 * Reads the foreign keys from the live schema, keeps those joining two logged tables, and builds
 * one partial index on action for each. ensureParentIndexes needs the logged tables and action to
 * exist already.
 */
#include "database/ParentLinks.hpp"

#include <sqlite3.h>

#include "database/Database.hpp"

namespace quib {

namespace {

// The column name goes into an index name and a JSON path as it stands, so
// only plain identifiers are accepted.
bool isPlainIdentifier(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        // A digit is refused in first place: "a1" passes, "1a" does not.
        if (!(letter || (digit && i > 0))) return false;
    }
    return true;
}

}  // namespace

std::string parentIndexName(LoggedTable child, std::string_view column) {
    std::string name = "action_parent_";
    name += tableName(child);
    name += '_';
    name += column;
    return name;
}

std::vector<ParentLink> parentLinks(Database& db) {
    std::vector<ParentLink> links;
    for (LoggedTable table : loggedTablesReplayOrder) {
        for (const ForeignKeyInfo& key : db.foreignKeys(tableName(table))) {
            // Keys pointing at a table that is not logged are skipped.
            if (auto parent = loggedTableNamed(key.table)) {
                links.push_back(ParentLink{table, key.from, *parent});
            }
        }
    }
    return links;
}

void ensureParentIndexes(Database& db) {
    for (const ParentLink& link : parentLinks(db)) {
        // Checked link by link, so indexes for earlier links may already exist when this throws;
        // the caller's rollback removes them.
        if (!isPlainIdentifier(link.column)) {
            throw DatabaseError("unusable column name for a parent index: " + link.column,
                                SQLITE_ERROR);
        }
        std::string child(tableName(link.child));
        // SQLite uses an expression index only for queries written with the same expression, so
        // lookups must repeat this json_extract form.
        db.executeScript("CREATE INDEX " + parentIndexName(link.child, link.column) +
                         " ON action(json_extract(fields, '$." + link.column +
                         "'))\nWHERE tbl = '" + child + "'");
    }
}

}  // namespace quib
