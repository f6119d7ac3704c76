#pragma once
// A fresh database for the merge's reads and rewrites: rows written without being logged,
// actions put straight into the log, and a tracer that lists the statements a call runs.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"
#include "database/LoggedTable.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

// Writes `sql` with the logging triggers silent, as a replay does.
inline void writeUnlogged(Database& db, const std::string& sql,
                          const std::vector<DatabaseValue>& values = {}) {
    ActionScope::quiet(db, QuietReason::replaying, [&] { db.execute(sql, values); });
}

inline void putCompany(Database& db, const Uuid& id, const std::string& name = "Acme") {
    writeUnlogged(db,
                  "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                  "VALUES (?, ?, '#000000', 'EUR', 'c', 'u')",
                  {columnValue(id), name});
}

inline void putProject(Database& db, const Uuid& id, const Uuid& company,
                       const std::string& name = "Site") {
    writeUnlogged(db,
                  "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) "
                  "VALUES (?, ?, ?, 'hourly', 'c', 'u')",
                  {columnValue(id), columnValue(company), name});
}

inline void putEntry(Database& db, const Uuid& id, const Uuid& project, bool linkCopy = false) {
    writeUnlogged(db,
                  "INSERT INTO time_entry(id, projectId, startedAt, createdAt, updatedAt, "
                  "linkCopy) VALUES (?, ?, 's', 'c', 'u', ?)",
                  {columnValue(id), columnValue(project), std::int64_t{linkCopy ? 1 : 0}});
}

// One row of `action`, as a received or logged action stands there.
inline void putAction(Database& db, const LoggedAction& action) {
    DatabaseValue group, seen, origin;
    if (action.group) group = *action.group;
    if (action.seen) seen = *action.seen;
    if (action.origin) origin = *action.origin;
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
        "seen, origin) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {action.machine, action.seq, action.atWall, action.atCount, action.kind, group,
         action.table, columnValue(action.target), action.op, action.fields, seen, origin});
}

// The statements a connection runs while the tracer lives, each once, trigger programs
// left out.
class StatementTrace {
public:
    explicit StatementTrace(Database& db) : db_(db) {
        sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_PROFILE, &StatementTrace::note, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    const std::vector<std::string>& statements() const { return statements_; }
    // The statements that begin with `start`.
    std::vector<std::string> starting(const std::string& start) const {
        std::vector<std::string> found;
        for (const std::string& sql : statements_) {
            if (sql.rfind(start, 0) == 0) found.push_back(sql);
        }
        return found;
    }
    void clear() { statements_.clear(); }

private:
    // Called once as each top-level statement finishes.
    static int note(unsigned, void* context, void* statement, void*) {
        auto* self = static_cast<StatementTrace*>(context);
        self->statements_.push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }

    Database& db_;
    std::vector<std::string> statements_;
};

// Every logged table's rows as plain values, to compare a database with a replay.
using TableValues = std::map<LoggedTable, std::vector<std::vector<DatabaseValue>>>;

inline TableValues valuesOf(const ActionSync::TableRows& rows) {
    TableValues values;
    for (const auto& [table, tableRows] : rows) {
        for (const Row& row : tableRows) values[table].push_back(row.values());
    }
    return values;
}

inline TableValues liveValues(Database& db) {
    ActionSync::TableRows rows;
    for (LoggedTable table : loggedTablesReplayOrder)
        rows[table] = ActionSync::tableRows(db, table);
    return valuesOf(rows);
}

}  // namespace quib::testing
