#pragma once
// Work done at the end of a change group, inside its transaction.
#include <string>
#include <vector>

namespace quib {

class Database;

struct GroupEnd {
    // Moves entries this Mac left running under earlier keys of its chain onto
    // the connection's current key, in a nested "entry.adopt" scope.
    static void followRunningEntries(Database& db, const std::vector<std::string>& earlierKeys);

    // Whether the group touched a record that an open question of the merged
    // log is about, directly or through an action one of its sides names.
    static bool checkConfusions(Database& db);

    // Refuses the group with ChangeTooLarge when an action of it, or the whole
    // row of a record it inserted or updated, is certainly too large to travel
    // alone in a sync batch.
    static void checkGroupSize(Database& db);
};

}  // namespace quib
