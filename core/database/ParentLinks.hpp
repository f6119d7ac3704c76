#pragma once
// Foreign keys between logged tables, and the partial indexes on `action` that
// find a child's actions naming a given parent.
#include <string>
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

// One index "action_parent_<table>_<column>" per link. No IF NOT EXISTS: a
// second run fails on the first index, inside the caller's transaction.
void ensureParentIndexes(Database& db);

}  // namespace quib
