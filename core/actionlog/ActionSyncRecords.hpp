#pragma once
// The records a merge rewrites, read before it rewrites them: their rows, the machine that
// made each, and whether this Mac worked on it; single rows, child lookups, and the orders
// in which the merge sorts its lists.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "database/LoggedTable.hpp"
#include "database/ParentLinks.hpp"
#include "database/Row.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
namespace Compaction {
struct Head;
}
}  // namespace quib

namespace quib::ActionSync {

struct Wire;

// One row of a logged table, named by its table and id.
struct Record {
    LoggedTable table = LoggedTable::company;
    Uuid id;

    // A table name that arrived as data; one outside the logged tables throws
    // ReplayError::unknownTable.
    static Record named(std::string_view table, const Uuid& id);

    friend auto operator<=>(const Record&, const Record&) = default;
};

// What a merge captured of the records it is about to rewrite. An entry already present
// keeps its first value: a row is captured once, before the first rewrite touching it.
struct KeepSet {
    std::map<Record, Row> rows;
    // Canonical key of the machine that made the record (the action's origin, else its
    // machine).
    std::map<Record, std::string> origins;
    // The records this Mac's chain worked on.
    std::set<Record> known;
};

// This Mac's chain keys, upper-cased, each with the last seq under it that is its own.
using ChainLimits = std::vector<std::pair<std::string, std::int64_t>>;

// The six tables whose rows a merge captures and puts back.
bool isTrackedTable(LoggedTable table);

using quib::parentIndexName;

// The record's row ("SELECT *"), never a link copy; none when there is no such row.
std::optional<Row> currentRow(Database& db, const Record& record);

// "SELECT DISTINCT target FROM action INDEXED BY <index>" and, on the next line, the
// condition on the child table and on its column's field being one of `count` values.
std::string childTargetsSQL(std::size_t count, LoggedTable child, std::string_view column);

// The chain limits of this Mac (its machine key on `db`), in key order.
ChainLimits ownChainLimits(Database& db);

// Whether this Mac's chain wrote, within its limits, a live action on the record, or any
// action on a child row whose parent column names it (in any of its three written forms).
// An empty chain touches nothing.
bool chainTouched(Database& db, const Record& record, const ChainLimits& chain,
                  const std::vector<ParentLink>& links);

// Captures into `keep`, in log order, the current row, maker and ownership of every
// tracked record the actions name that `keep` does not hold yet. Throws statement errors.
void readRecords(Database& db, const std::vector<LoggedAction>& actions, KeepSet& keep);

// The merge's orders, all ascending and stable.
// Log order: atWall, atCount, machine (text), seq.
bool logOrderLess(const LoggedAction& a, const LoggedAction& b);
bool wireOrderLess(const Wire& a, const Wire& b);
void sortInLogOrder(std::vector<LoggedAction>& actions);
// device 0, company 1, project 2, plan_item 3, time_entry 4, repository_link 5,
// link_copy_skip 6, decision 7, snapshot_head 8.
int tableRank(LoggedTable table);
// Records to put back: table rank, then the id's upper-case text.
bool putBackLess(const Record& a, const Record& b);
// Held snapshots: the head's cut, then its maker (text).
bool heldSnapshotLess(const Compaction::Head& a, const Compaction::Head& b);
// Own time entries: the id's upper-case text.
bool ownEntryLess(const Uuid& a, const Uuid& b);

}  // namespace quib::ActionSync
