// A start and a stop read the database through indexes only, whatever it holds: every
// statement they run, the change group's end included, is checked with the planner.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/AgentService.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib {
namespace {

using testing::at;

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

class TimerServicePlanTest : public testing::TimerServiceTest {
protected:
    // The planner's steps for a statement, its parameters left unbound.
    std::vector<std::string> plan(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        const std::string explained = "EXPLAIN QUERY PLAN " + sql;
        if (sqlite3_prepare_v2(db().handle(), explained.c_str(), -1, &statement, nullptr) !=
            SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db().handle()) << " in: " << sql;
            return {};
        }
        std::vector<std::string> details;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            details.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
        }
        sqlite3_finalize(statement);
        return details;
    }

    // Plan steps that read a whole table that grows with use.
    std::vector<std::string> scans(const std::set<std::string>& statements) {
        static const std::vector<std::string> growing = {"time_entry", "action", "plan_item",
                                                         "decision", "heartbeat"};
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
            for (const std::string& detail : plan(sql)) {
                if (firstOnly && detail.find(" USING ") != std::string::npos) continue;
                for (const std::string& table : growing) {
                    if (detail == "SCAN " + table || detail.starts_with("SCAN " + table + " ")) {
                        found.push_back(detail + " in: " + sql);
                    }
                }
            }
        }
        return found;
    }
};

TEST_F(TimerServicePlanTest, AStartAndAStopReadThroughIndexesEvenWithALinkedRepository) {
    const Company acme = seedCompany();
    const Project site = seedProject(acme);
    const PlanItem todo = seedTodo(site);
    const RepositoryIdentity repo{"code/acme/app", "app"};
    const Project agentProject =
        app->write([&] { return AgentService::project(db(), Agent::claude(), repo, now); });
    app->write([&] { AgentService::link(db(), repo, site.id, now); });
    entryOf(agentProject, todo.id, std::nullopt, at("2025-03-10 08:00:00.000"),
            at("2025-03-10 09:00:00.000"), "s1");
    ASSERT_GT(count("time_entry"), 1);  // the agent entry and its link copy

    std::set<std::string> statements;
    {
        StatementLog log(db());
        const TimeEntry entry = timers().start(site.id, todo.id, true, now);
        timers().stop(entry.id, at("2025-03-10 13:00:00.000"), true);
        statements = log.statements();
    }
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(scans(statements), std::vector<std::string>{});
}

}  // namespace
}  // namespace quib
