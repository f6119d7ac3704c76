/*
 * Maps each logged table to its schema name and to its noun, and a schema name back to the table.
 * The lookup goes through tableName, so the two directions cannot drift apart.
 */
#include "database/LoggedTable.hpp"

namespace quib {

std::string_view tableName(LoggedTable table) {
    // There is no default case, so a compiler can warn when a new table is left out. The empty
    // text is only reached by a value outside the enum.
    switch (table) {
        case LoggedTable::company:
            return "company";
        case LoggedTable::project:
            return "project";
        case LoggedTable::planItem:
            return "plan_item";
        case LoggedTable::timeEntry:
            return "time_entry";
        case LoggedTable::repositoryLink:
            return "repository_link";
        case LoggedTable::linkCopySkip:
            return "link_copy_skip";
        case LoggedTable::device:
            return "device";
        case LoggedTable::decision:
            return "decision";
        case LoggedTable::snapshotHead:
            return "snapshot_head";
    }
    return "";
}

std::string_view tableNoun(LoggedTable table) {
    switch (table) {
        case LoggedTable::company:
            return "company";
        case LoggedTable::project:
            return "project";
        case LoggedTable::planItem:
            return "todo";
        case LoggedTable::timeEntry:
            return "entry";
        case LoggedTable::repositoryLink:
            return "link";
        case LoggedTable::linkCopySkip:
            return "skip";
        case LoggedTable::device:
            return "machine";
        case LoggedTable::decision:
            return "decision";
        case LoggedTable::snapshotHead:
            return "snapshot";
    }
    return "";
}

std::optional<LoggedTable> loggedTableNamed(std::string_view name) {
    // Only tables in allLoggedTables can be found, so a new one must be added there too.
    for (LoggedTable table : allLoggedTables) {
        if (tableName(table) == name) return table;
    }
    return std::nullopt;
}

}  // namespace quib
