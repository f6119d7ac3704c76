#pragma once
// Logged actions written back into rows: the write half of every replay (the proof
// replay, the merge and compaction). `applyGroup` finds an order in which no action
// trips over a parent row that a later action of the list creates; `applyAction` writes
// one action with one statement. The callers wrap both in one "replaying" quiet stretch
// (`applyReplaying`), so that the rows written produce no actions of their own.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSync.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/LoggedTable.hpp"
#include "support/Uuid.hpp"

namespace quib::ActionReplay {

// One record of a logged table, as an action names it.
struct Target {
    std::string table;
    Uuid id;

    friend bool operator==(const Target&, const Target&) = default;
};

// Action id to the columns settling keeps for it: no entry applies every field, an
// empty set nothing, otherwise only the named columns.
using ColumnMap = std::map<std::string, std::set<std::string>>;

// The same actions, each once, in the order in which they can be applied: log order,
// except that an action waits for the insert of a record it needs (its own record for
// an update, a parent for an insert) when a later action of the list makes it. Actions
// still waiting at the end (a cycle) come last, in log order. Reads no database.
std::vector<LoggedAction> applyGroup(std::vector<LoggedAction> actions, const ColumnMap& columns,
                                     const Settle::Schema& schema);

// Applies actions to one connection, keeping what it learns of the schema (the tables'
// columns, the foreign-key rules) for the whole replay.
class Applier {
public:
    // With no schema, the foreign-key rules are read from `db` when first needed.
    explicit Applier(Database& db, const Settle::Schema* schema = nullptr);

    // Writes `action` into its table; `columns` is the action's column set (null for
    // none). A field that is not a column of the table fails with ReplayError::badFields
    // before any statement is made. Throws ReplayError, and database errors other than a
    // foreign-key failure of an insert or update, which leaves the row out silently.
    void apply(const LoggedAction& action, const std::set<std::string>* columns);

private:
    const std::set<std::string, std::less<>>& columnsOf(LoggedTable table);
    const Settle::Schema& schema();
    bool parentExists(const std::string& parent, const ColumnValue& id);
    // Runs a prepared update or delete; when its blob id matches no row, once more
    // under the key a row keeping a text id stores.
    void runOnStoredKey(const std::string& sql, std::vector<ColumnValue>& values,
                        std::string_view table, const Uuid& target);

    Database& db_;
    const Settle::Schema* given_;
    std::optional<Settle::Schema> read_;
    std::array<std::optional<std::set<std::string, std::less<>>>, allLoggedTables.size()> columns_;
};

// One action on its own: an Applier for a single call.
void applyAction(const LoggedAction& action, Database& db, const std::set<std::string>* columns,
                 const Settle::Schema* schema = nullptr);

// The one apply core of every replay. On a connection inside a write transaction: opens
// a "replaying" quiet stretch (the scope depth raised), orders the actions with
// `applyGroup`, applies each with its column set, runs `after` (the derived work, may be
// empty) and always closes the stretch. The first error ends the run and is passed on.
void applyReplaying(Database& db, std::vector<LoggedAction> actions, const ColumnMap& columns,
                    const Settle::Schema& schema, const std::function<void(Database&)>& after = {});

// A fresh in-memory database with the full schema for a replay that is thrown away
// afterwards: without the logging and row-sync triggers of the logged tables, which would
// record nothing there that anybody reads.
Database scratchDatabase();

// A seen map's entries as pairs, each machine key in canonical form.
ActionSync::SeenPairs seenEntries(const ActionSync::SeenMap& seen);

}  // namespace quib::ActionReplay

template <>
struct std::hash<quib::ActionReplay::Target> {
    std::size_t operator()(const quib::ActionReplay::Target& target) const noexcept {
        return std::hash<quib::Uuid>{}(target.id) ^ (std::hash<std::string>{}(target.table) << 1);
    }
};
