#pragma once
// Work done at the end of a change group, inside its transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionScope.hpp"

namespace quib {

class Database;

struct GroupEnd {
    // Moves entries this Mac left running under earlier keys of its chain onto
    // the connection's current key, in a nested "entry.adopt" scope.
    static void followRunningEntries(Database& db, const std::vector<std::string>& earlierKeys);

    // Keeps what is derived from the log current after an outermost group of `kind` (none
    // for the row sync's scope): the open questions on the records the group touched are
    // settled again (not after a pick, whose caller settles its groups itself), then the
    // steps handed down from above run (the link copies), then the "archived" and
    // "overlap" questions the group can change are worked out again. Each step's error
    // passes on, and the caller's transaction rolls the group back.
    static void runDerivedWork(Database& db, std::optional<ActionKind> kind,
                               const GroupEndSteps& steps);

    // Hands every write of the open group to the merge's question pass, as if the group
    // had just arrived from another machine.
    static void recheckGroupConflicts(Database& db);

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
