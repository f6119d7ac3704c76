#pragma once
// Foreign keys between logged tables, and the partial indexes on `action` that
// find a child's actions naming a given parent.
#include <string>
#include <string_view>
#include <vector>

#include "database/LoggedTable.hpp"

namespace quib {

class Database;

struct ParentLink {
    LoggedTable child;
    std::string column;
    LoggedTable parent;

    friend bool operator==(const ParentLink&, const ParentLink&) = default;
};

// For every logged table, parents first, the foreign-key columns whose parent
// is a logged table too, in the order the schema lists them.
std::vector<ParentLink> parentLinks(Database& db);

// "action_parent_" + the child table's name + "_" + the column: the index that finds the
// child's actions naming a parent through that column.
std::string parentIndexName(LoggedTable child, std::string_view column);

// One index parentIndexName(child, column) per link. No IF NOT EXISTS: a
// second run fails on the first index, inside the caller's transaction.
void ensureParentIndexes(Database& db);

}  // namespace quib
