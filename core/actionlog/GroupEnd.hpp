#pragma once
// Work done at the end of a change group, inside its transaction.
#include <cstdint>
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
    // row of a record it inserted or updated, is too large to travel alone in a
    // sync batch of the connection's machine key. Writes nothing.
    static void checkGroupSize(Database& db);
    // The records' half of that check: each record the group inserted or updated
    // and still has travels as the wire of its latest action carrying the whole
    // row, an origin and a saw map of digest tags. `budget` (bytes) decides which
    // rows are near enough to be measured; a measured row must fit its wire's own.
    static void oversizedRows(Database& db, std::int64_t budget);
};

}  // namespace quib
