// A start and a stop read the database through indexes only, whatever it holds: every
// statement they run, the change group's end included, is checked with the planner.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "database/QueryPlans.hpp"
#include "services/AgentService.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib {
namespace {

using testing::at;

class TimerServicePlanTest : public testing::TimerServiceTest {};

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
        testing::StatementLog log(db());
        const TimeEntry entry = timers().start(site.id, todo.id, true, now);
        timers().stop(entry.id, at("2025-03-10 13:00:00.000"), true);
        statements = log.statements();
    }
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(testing::fullScans(db(), statements), std::vector<std::string>{});
}

}  // namespace
}  // namespace quib
