// The log's proof replay over a database the services wrote, link copies included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServicesFixture.hpp"
#include "actionlog/ActionReplay.hpp"
#include "services/AgentService.hpp"
#include "services/CompanyService.hpp"
#include "services/LinkCopies.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"

namespace quib {
namespace {

using testing::at;

// Services fill one database with companies, projects, entries, a split, a removal and a
// repository link, and the replay's differences are then taken twice: with the step that rebuilds
// link copies, where none may remain, and without it, where the copies alone must show up.
class ReplayServicesTest : public testing::ServicesTest {
protected:
    Instant now = at("2025-03-10 12:00:00.000");
    // Only the refresh hook is set; the other members of DataSteps keep their defaults.
    DataSteps steps = [] {
        DataSteps withCopies;
        withCopies.refreshLinkCopies = LinkCopies::refreshLinkCopies;
        return withCopies;
    }();
    CompanyService companies{app};
    ProjectService projects{app};
    TimeEntryService entries{app};

    // The ": " after the name keeps a table from matching another whose name merely begins the
    // same way.
    std::size_t linesOf(const std::string& table) {
        std::size_t count = 0;
        for (const std::string& line : ActionReplay::dump(db())) {
            if (line.starts_with(table + ": ")) ++count;
        }
        return count;
    }
};

TEST_F(ReplayServicesTest, ADatabaseTheServicesWroteGivesNoDifference) {
    Company acme = companies.add("Acme", "#ff8800", "EUR", std::nullopt, true, true, now);
    // The apostrophes here and in "it's done" make quoting part of what the replay must reproduce.
    Company other = companies.add("O'Neil", "#112233", "USD", std::nullopt, false, true, now);
    Project site = projects.add(acme.id, "Site", BillingType::hourly, 9000, 0, 0, std::nullopt,
                                std::nullopt, now);
    Project spare = projects.add(other.id, "Spare", BillingType::fixedFee, 0, 150000, 0,
                                 std::nullopt, std::nullopt, now);
    TimeEntry first = entries.add(site.id, std::nullopt, at("2025-03-10 09:00:00.000"),
                                  at("2025-03-10 10:00:00.000"), "it's done", std::nullopt, now);
    entries.add(spare.id, std::nullopt, at("2025-03-09 09:00:00.000"),
                at("2025-03-09 09:30:00.000"), std::nullopt, std::nullopt, now);
    entries.split(first.id, std::nullopt, now);
    // Removed only after time was booked on it, so the replay meets a project that already had an
    // entry.
    projects.remove(spare.id, now);

    // Agent time around the user's entry is copied into the linked project, unlogged.
    RepositoryIdentity repo{"code/acme/app", "app"};
    Project agentProject =
        app->write([&] { return AgentService::project(db(), Agent::claude(), repo, now); });
    app->write([&] { AgentService::link(db(), repo, site.id, now); });
    // 08:45 to 10:15 surrounds the user's 09:00 to 10:00, leaving 15 minutes on either side.
    seedEntry(agentProject, at("2025-03-10 08:45:00.000"), at("2025-03-10 10:15:00.000"),
              std::nullopt, "s1");
    // With no copies, the last checks would compare 0 with 0 and loop over nothing.
    ASSERT_GT(db().scalarInteger("SELECT count(*) FROM time_entry WHERE linkCopy = 1"), 0);

    EXPECT_EQ(ActionReplay::differences(db(), steps), std::vector<std::string>{});
    // An empty difference list would also come from two empty dumps, so these floors show there
    // was data to compare.
    EXPECT_GE(linesOf("company"), 2u);
    EXPECT_GE(linesOf("time_entry"), 4u);
    EXPECT_EQ(linesOf("repository_link"), 1u);

    // Without the refresh the replay has no link copies: each shows as a database line.
    const std::vector<std::string> unrefreshed = ActionReplay::differences(db(), {});
    // The equal count and the per-line checks work together: a lost user entry would add a line
    // and break the count.
    EXPECT_EQ(static_cast<std::int64_t>(unrefreshed.size()),
              db().scalarInteger("SELECT count(*) FROM time_entry WHERE linkCopy = 1"));
    for (const std::string& line : unrefreshed) {
        EXPECT_TRUE(line.starts_with("database: time_entry: ")) << line;
        EXPECT_NE(line.find("linkCopy=1"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace quib
