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
#include <string_view>
#include <unordered_map>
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
    // One field of the action being applied: its name and literal are views into the
    // action's text (or into the decoded map that stands in for it).
    struct Field {
        std::string_view name;
        std::string_view text;
        ColumnValue value;
    };

    // The table's column names, sorted.
    const std::vector<std::string>& columnsOf(LoggedTable table);
    const Settle::Schema& schema();
    bool parentExists(const std::string& parent, const ColumnValue& id);
    // Runs a prepared update or delete; when its blob id matches no row, once more
    // under the key a row keeping a text id stores.
    void runOnStoredKey(const std::string& sql, std::vector<ColumnValue>& values,
                        std::string_view table, const Uuid& target);
    // The action's fields into fields_, in name order, each name once.
    void readFields(const LoggedAction& action,
                    std::optional<std::map<std::string, DatabaseValue>>& decoded);
    // Statement texts for the fields and kept columns in fields_ and kept_.
    std::string insertSql(LoggedTable table, bool announce) const;
    std::string updateSql(LoggedTable table, bool announce) const;

    Database& db_;
    const Settle::Schema* given_;
    std::optional<Settle::Schema> read_;
    std::array<std::optional<std::vector<std::string>>, allLoggedTables.size()> columns_;
    // Statement texts by shape (see apply) and by parent table: made once per replay.
    std::unordered_map<std::string, std::string> sqlOf_;
    std::unordered_map<std::string, std::string> existsSql_;
    // Storage reused from one action to the next.
    std::vector<Field> fields_;
    std::vector<std::size_t> kept_;
    std::vector<ColumnValue> values_;
    std::string shape_;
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
// The same in SQLite's private temporary database, whose pages past a bounded cache go to a
// file of its own that is gone once it closes: for the replay of a long log, whose rows
// would otherwise all stay in memory. Throws the database's errors.
Database scratchDatabaseInFile();

// The same scratch database made from the schema `live` holds, which on a database this
// build opened is the full schema: its statements run once per process (again only when
// another schema asks), a few milliseconds where the full migration run takes a second.
// The migration names recorded in `live` are copied too, as the template holds its own.
// Throws what reading `live`'s schema or running its statements throws.
Database scratchDatabaseLike(Database& live);

// The scratch a settled replay of some records needs, made from `live`'s schema: the
// logged tables, every table they name as a parent, the tables of the quiet stretch and the
// migrations' list, with their unique indexes and no triggers. The records' rows are few,
// so the plain indexes and the log's own tables are left out; making it costs a third of
// the whole schema's statements. Kept per process like `scratchDatabaseLike`'s.
Database settlingScratchLike(Database& live);

// Drops from a scratch database the secondary indexes of the logged tables that no
// constraint needs: not unique (those decide conflicts) and not the one index of a foreign
// key's child column (a parent's delete looks its children up through it). Each written
// row would update them; built once after the rows are written they cost far less. Returns
// their statements, to be run before anything reads the rows.
std::vector<std::string> deferPlainIndexes(Database& db);

// A seen map's entries as pairs, each machine key in canonical form.
ActionSync::SeenPairs seenEntries(const ActionSync::SeenMap& seen);

}  // namespace quib::ActionReplay

template <>
struct std::hash<quib::ActionReplay::Target> {
    std::size_t operator()(const quib::ActionReplay::Target& target) const noexcept {
        return std::hash<quib::Uuid>{}(target.id) ^ (std::hash<std::string>{}(target.table) << 1);
    }
};
