#pragma once
// What the planner makes of the statements a piece of code runs: the statements are
// caught on the connection while it is watched, and any plan step that reads the whole
// of a table that grows with use is reported with its statement.
#include <sqlite3.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "database/Database.hpp"

namespace quib::testing {

// The statements run on a connection while it is watched, triggers' own left out.
class StatementLog {
public:
    explicit StatementLog(Database& db) : db_(db) {
        sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_STMT, &StatementLog::note, this);
    }
    ~StatementLog() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    const std::set<std::string>& statements() const { return statements_; }

private:
    static int note(unsigned, void* context, void* statement, void* text) {
        const char* shown = static_cast<const char*>(text);
        if (shown && std::string_view(shown).starts_with("--")) return 0;
        if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
            static_cast<StatementLog*>(context)->statements_.insert(sql);
        }
        return 0;
    }
    Database& db_;
    std::set<std::string> statements_;
};

// The virtual machine's steps of every statement run on a connection while it is
// watched: a read that stays the same as a table grows visits a fixed number of rows.
class StepCounter {
public:
    explicit StepCounter(Database& db) : db_(db) {
        sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_PROFILE, &StepCounter::note, this);
    }
    ~StepCounter() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    StepCounter(const StepCounter&) = delete;
    StepCounter& operator=(const StepCounter&) = delete;

    long long steps() const { return steps_; }

private:
    static int note(unsigned, void* context, void* statement, void*) {
        static_cast<StepCounter*>(context)->steps_ += sqlite3_stmt_status(
            static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }
    Database& db_;
    long long steps_ = 0;
};

// The planner's steps for a statement, its parameters left unbound; a statement that
// does not prepare gives the single step "error: " and the database's message.
inline std::vector<std::string> queryPlan(Database& db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    const std::string explained = "EXPLAIN QUERY PLAN " + sql;
    if (sqlite3_prepare_v2(db.handle(), explained.c_str(), -1, &statement, nullptr) !=
        SQLITE_OK) {
        return {"error: " + std::string(sqlite3_errmsg(db.handle())) + " in: " + sql};
    }
    std::vector<std::string> details;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        details.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
    }
    sqlite3_finalize(statement);
    return details;
}

// Plan steps that read the whole of one of `tables` (or fail to plan), each with its
// statement.
inline std::vector<std::string> tableScans(Database& db, const std::set<std::string>& statements,
                                           const std::vector<std::string>& tables) {
    std::vector<std::string> found;
    for (const std::string& sql : statements) {
        std::string upper = sql.substr(0, 16);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.starts_with("BEGIN") || upper.starts_with("COMMIT") ||
            upper.starts_with("ROLLBACK") || upper.starts_with("SAVEPOINT") ||
            upper.starts_with("RELEASE") || upper.starts_with("PRAGMA")) {
            continue;
        }
        // An ordered walk of an index cut at its first row reads that row only.
        const bool firstOnly = sql.ends_with("LIMIT 1");
        for (const std::string& detail : queryPlan(db, sql)) {
            if (detail.starts_with("error: ")) {
                found.push_back(detail);
                continue;
            }
            if (firstOnly && detail.find(" USING ") != std::string::npos) continue;
            for (const std::string& table : tables) {
                if (detail == "SCAN " + table || detail.starts_with("SCAN " + table + " ")) {
                    found.push_back(detail + " in: " + sql);
                }
            }
        }
    }
    return found;
}

// Plan steps that read a whole table that grows with use (or fail to plan), each with
// its statement.
inline std::vector<std::string> fullScans(Database& db, const std::set<std::string>& statements) {
    return tableScans(db, statements,
                      {"time_entry", "action", "plan_item", "decision", "heartbeat"});
}

// The statements of `statements` that mention `text`.
inline std::set<std::string> mentioning(const std::set<std::string>& statements,
                                        std::string_view text) {
    std::set<std::string> found;
    for (const std::string& sql : statements) {
        if (sql.find(text) != std::string::npos) found.insert(sql);
    }
    return found;
}

}  // namespace quib::testing
