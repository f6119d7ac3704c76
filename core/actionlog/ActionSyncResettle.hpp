#pragma once
// Bringing the live rows back to what the whole merged log implies after actions entered
// it out of their own order, left it or were written again: re-settling the records some
// changes touch, or, when the database fails underneath that, rebuilding every logged
// table from the log. Neither logs its rewrites as new actions.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncLinks.hpp"
#include "actionlog/SettleParts.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
class Statement;
struct LoggedAction;
}  // namespace quib

namespace quib::ActionSync {

struct Wire;

// One logged change whose record may settle differently now.
struct Change {
    std::string table;  // column tbl
    Uuid id;            // column target
    std::string op;
    std::string fields;

    static Change of(const LoggedAction& action);
    static Change of(const Wire& wire);
    // Every row of a statement that selects tbl, target, op and fields, in the order it
    // gives them; a missing column or a NULL throws.
    static std::vector<Change> readAll(Statement& statement);
    friend bool operator==(const Change&, const Change&) = default;
};

// Re-settles the records the changes touch, with everything they depend on, and answers
// how many records that was. Runs with the triggers silent and inside a savepoint.
using ConflictDetection = std::function<std::size_t(Database&, const std::vector<Change>&)>;

// Inside the caller's write transaction: runs `detect` on `changes` in a savepoint while
// the "replaying" mark silences the triggers and the connection counts one more scope;
// both are put back exactly as found on every way out (a mark that was already there
// stays). A database error on the way rolls the savepoint back and rebuilds every logged
// table from the log instead; the answer is then the number of rows in the logged
// tables. A ReplayError, a JSON error, a logic error or a failing rebuild passes on. No
// changes: nothing is read or written and the answer is 0.
std::int64_t whileReplaying(Database& db, const std::vector<Change>& changes,
                            const ConflictDetection& detect);

// The same with the detection every caller uses: detectConflicts (ActionSyncDetect.hpp).
std::int64_t whileReplaying(Database& db, const std::vector<Change>& changes);
// The same, the changes let go once they have named what to settle.
std::int64_t whileReplaying(Database& db, std::vector<Change>&& changes);

// Inside the caller's write transaction: replays the whole log into a scratch database
// and makes the logged tables, the open questions and the derived rows match it (the
// link copies are left to the caller to make again). A log of more than `wholeUpTo`
// actions settles in parts of at least `least` actions, linked as `rules` says.
struct RebuildParts {
    Settle::PartRules rules;
    std::size_t wholeUpTo = Settle::wholeRunUpTo;
    std::size_t least = Settle::partActions;
};
void rebuildFromLog(Database& db, const RebuildParts& parts = {});

// Puts back, in the order saved, the heartbeat and session links whose time entry still
// exists; a heartbeat already there and a session that has an entry again are left as
// they are.
void restoreLinks(Database& db, const SavedLinks& links);

}  // namespace quib::ActionSync
