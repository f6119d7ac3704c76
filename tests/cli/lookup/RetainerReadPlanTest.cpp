// The day's retainers are read for every company's money on each status, the live ones and
// those archived since the day began: found through their index in one read, never by a walk
// over every project.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/LookupFixture.hpp"
#include "database/QueryPlans.hpp"

namespace quib::cli {
namespace {

using testing::at;

class RetainerReadPlanTest : public testing::LookupDatabaseTest {};

TEST_F(RetainerReadPlanTest, TheDaysRetainersAreReadThroughTheirIndexes) {
    const Company acme = seedCompany("Acme");
    const Company beta = seedCompany("Beta", 1);
    seedProject(acme, "Hourly", BillingType::hourly, 6000);
    seedProject(acme, "Retainer A", BillingType::monthlyRetainer, 100000);
    seedProject(acme, "Old retainer", BillingType::monthlyRetainer, 100000, true);
    seedProject(beta, "Retainer B", BillingType::monthlyRetainer, 50000);
    // Built by hand because the archive time matters: 08:00 on the snapshot's own day, so this
    // retainer still belongs to the day although it is archived by 09:30.
    Project today = quib::testing::newProject(beta, "Archived today", BillingType::monthlyRetainer,
                                              50000);
    today.isArchived = true;
    today.archivedAt = at("2026-03-10 08:00:00.000");
    seed(today);

    // Both are declared outside the inner block because they are checked after the log and the
    // snapshot are gone.
    std::set<std::string> statements;
    std::vector<std::string> names;
    {
        ::quib::testing::StatementLog log(app->writer());
        // The log has to exist before the snapshot is made, or the reads would not be recorded.
        const DaySnapshot snapshot =
            DaySnapshot::make(app, at("2026-03-10 09:30:00.000"), utc, true,
                              LevelNames::freelancer(), DaySnapshot::Reach::day({}, true));
        statements = log.statements();
        for (const Project& project : snapshot.allProjects) names.push_back(project.name);
    }
    // Sorted so that the check does not depend on the order in which the projects were read. The
    // hourly project and the retainer archived earlier must be absent.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Archived today", "Retainer A", "Retainer B"}));

    // A set keeps a repeated statement once, so a size of one means a single distinct text, not a
    // single run. The assertion must stop the test here, since the next check dereferences the
    // first element.
    const std::set<std::string> reads = ::quib::testing::mentioning(statements, "billingType = ?");
    ASSERT_EQ(reads.size(), 1u);
    // SQLite reports SEARCH when it goes through an index and SCAN when it walks a table. The
    // exact match also fails if the index is renamed.
    EXPECT_EQ(::quib::testing::queryPlan(app->writer(), *reads.begin()),
              std::vector<std::string>{"SEARCH project USING INDEX project_billing (billingType=?)"});
    // Covers the other statements of the snapshot as well, not just the read of retainers.
    EXPECT_EQ(::quib::testing::tableScans(app->writer(), statements, {"project"}),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace quib::cli
