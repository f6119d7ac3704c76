#pragma once
// Finding the conflicts a change group brings: every record whose settled state can depend
// on the group's changes is settled again from its whole history in a scratch database,
// its open questions are replaced with the ones that settling raises, and its live row is
// brought to the settled one.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/LoggedAction.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// At most this many group ids go into one statement.
inline constexpr std::size_t groupChunk = 900;
// At most this many id literal forms go into one child lookup.
inline constexpr std::size_t spellingChunk = 900;

// Inside the caller's write transaction, with the triggers silent for "replaying": settles
// again, together, the records the changes touch, their parents, the children of deleted
// and moved records, whole groups where a group's actions belong together, the decisions
// naming any of them and what those decisions name; rewrites their rows and their open
// questions (but "archived" and "overlap"), and answers the records settled. A table name
// outside the logged tables throws ReplayError::unknownTable; database errors, JSON errors
// of an action's fields and ReplayError pass on, and the caller's savepoint undoes what
// was written. No changes: nothing is read or written.
std::set<Record> detectConflicts(Database& db, const std::vector<Change>& changes);

// The same, letting the changes go once they have named what to settle: a long receive's
// would otherwise stay beside the settled history.
std::set<Record> detectConflicts(Database& db, std::vector<Change>&& changes);

// The same, adding to `rewritten` the records whose live rows it changed.
std::set<Record> detectConflicts(Database& db, const std::vector<Change>& changes,
                                 std::set<Record>& rewritten);
std::set<Record> detectConflicts(Database& db, std::vector<Change>&& changes,
                                 std::set<Record>& rewritten);

// Inside the caller's read: every action of the records detectConflicts would settle again
// for `changes`, in log order, read and never written; none where that history is too long
// to hold at once (detectConflicts would read it back part by part). What a change would
// settle to, had it been made, can so be worked out without making it.
std::optional<std::vector<LoggedAction>> settlingHistory(Database& db,
                                                         const std::vector<Change>& changes);

// Whether the action's group must be settled whole with it: a delete (but of a snapshot's
// or a baseline's rows), a split, trim, rescale, unlink, skip or decision, or a company's
// currency change. Throws what reading a company update's fields throws.
bool spansGroup(const LoggedAction& action);

// Which of `groups` hold a "decision.create" action, asked 900 ids a statement.
std::set<std::string> groupsWithDecisions(Database& db, const std::vector<std::string>& groups);

}  // namespace quib::ActionSync
