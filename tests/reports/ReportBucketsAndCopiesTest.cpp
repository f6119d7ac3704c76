/*
 * Runs Report::compute on one finished entry and one running agent entry in a linked repository,
 * and checks the live copies, the bucket unit and the timeline lanes. The fixture fills the inputs
 * before each test; a test then changes a field and computes again against the same fixed now. The
 * last test calls AgentUncopied::spread directly on the buckets of a report without entries.
 */
#include <gtest/gtest.h>

#include "reports/AgentUncopied.hpp"
#include "reports/Report.hpp"
#include "services/ServicesFixture.hpp"

namespace quib::testing {
namespace {

class ReportBucketsAndCopiesTest : public ::testing::Test {
protected:
    ReportInputs inputs;
    // Members are initialised in declaration order, so the companies must stay above the projects
    // built from them.
    Company north = newCompany("North", "EUR", std::nullopt, 0);
    Company agent = newCompany("Claude Code", "EUR", std::string("claude"), 1);
    Project site = newProject(north, "Site", BillingType::hourly, 6000);
    Project repo = [this] {
        Project p = newProject(agent, "quib", BillingType::nonBillable, 0);
        // The same path as in the link below, which ties this agent project to the site project.
        p.repository = "/src/quib";
        return p;
    }();
    Instant now = at("2025-03-04 12:00:00.000");

    void SetUp() override {
        inputs.range = {at("2025-03-04 00:00:00.000"), at("2025-03-05 00:00:00.000")};
        inputs.calendar = Calendar::utc();
        inputs.companies = {north, agent};
        inputs.projects = {site, repo};
        inputs.links = {RepositoryLink("/src/quib", "quib", site.id, false, fixtureCreatedAt(),
                                       fixtureCreatedAt())};
        inputs.entries = {
            newEntry(site, at("2025-03-04 09:00:00.000"), at("2025-03-04 10:00:00.000"),
                     std::nullopt, std::nullopt, std::nullopt),
            newEntry(repo, at("2025-03-04 11:00:00.000"), std::nullopt, std::nullopt,
                     std::nullopt, std::string("s1"))};
    }
};

TEST_F(ReportBucketsAndCopiesTest, LiveCopiesOnlyForADayAndDroppedByRecolouring) {
    const Report day = Report::compute(inputs, now);
    EXPECT_TRUE(day.isSingleDay());
    EXPECT_EQ(day.bucketUnit(), ReportBucketUnit::hour);
    // The running agent entry gives one copy, filed under the linked project and not under the
    // agent's own.
    ASSERT_EQ(day.liveCopies.size(), 1u);
    EXPECT_EQ(day.liveCopies[0].projectId, site.id);
    EXPECT_FALSE(day.timeline.isEmpty());

    const Report recoloured = day.colored(ReportColoring::byCompany);
    EXPECT_TRUE(recoloured.liveCopies.empty());
    EXPECT_EQ(recoloured.coloring, ReportColoring::byCompany);
    EXPECT_EQ(recoloured.entries, day.entries);
    EXPECT_EQ(recoloured.companies, day.companies);

    // Seven days still contain now and the running entry, yet no copy is made.
    inputs.range = {at("2025-03-03 00:00:00.000"), at("2025-03-10 00:00:00.000")};
    const Report week = Report::compute(inputs, now);
    EXPECT_EQ(week.bucketUnit(), ReportBucketUnit::day);
    EXPECT_TRUE(week.liveCopies.empty());
}

TEST_F(ReportBucketsAndCopiesTest, AgentTimeNeverInTheTimeline) {
    inputs.countsAgentTime = true;
    const Report report = Report::compute(inputs, now);
    // Two entries show that the agent's time is in the report, so its absence from the lanes is a
    // choice of the timeline.
    EXPECT_EQ(report.entries.size(), 2u);
    for (const TimelineLane& lane : report.timeline.lanes) EXPECT_NE(lane.projectId, repo.id);
}

TEST_F(ReportBucketsAndCopiesTest, UncopiedTimeSpreadOverBuckets) {
    ReportEntry waiting;
    waiting.isUncopied = true;
    waiting.startedAt = at("2025-03-03 23:30:00.000");  // reaches before the range
    waiting.endedAt = at("2025-03-04 01:30:00.700");
    ReportEntry running = waiting;
    running.endedAt.reset();
    ReportEntry copied = waiting;
    copied.isUncopied = false;
    const Report empty = Report::compute(ReportInputs{inputs.range, inputs.calendar}, now);
    const std::vector<ReportBucket> buckets =
        AgentUncopied::spread({waiting, running, copied}, empty.buckets, inputs.range);
    // Only the first entry counts: 00:00 to 01:00 fills bucket 0, 01:00 to 01:30 gives 1800, and
    // the 0.7 s is cut, not rounded up.
    ASSERT_GE(buckets.size(), 3u);
    EXPECT_EQ(buckets[0].agentUncopiedSeconds, 3600);
    EXPECT_EQ(buckets[1].agentUncopiedSeconds, 1800);
    EXPECT_EQ(buckets[2].agentUncopiedSeconds, 0);  // touched only at its edge

    Report report;
    EXPECT_EQ(report.agentUncopiedSeconds(), 0);
}

}  // namespace
}  // namespace quib::testing
