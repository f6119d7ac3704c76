// The agent band's blocks, rows and repositories, and the one-day report's table entries and
// agent sections, over hand-made reports.
#include "reports/AgentBand.hpp"

#include <gtest/gtest.h>

#include "reports/Report.hpp"
#include "reports/ReportAgentSection.hpp"
#include "reports/ReportValues.hpp"

namespace quib::testing {
namespace {

// One agent company with two projects, where only `listed` appears in the agent total's projects,
// so tests can tell a project the report lists from one it doesn't. Each test adds its own
// entries; until then there are none.
struct BandWorld {
    Company agent;
    Project listed;
    Project other;
    Report report;

    BandWorld() {
        agent.id = Uuid::random();
        agent.name = "Claude";
        agent.colorHex = "#FF9500";
        agent.agent = "claude";
        listed.id = Uuid::random();
        listed.companyId = agent.id;
        listed.name = "quib";
        other.id = Uuid::random();
        other.companyId = agent.id;
        other.name = "scratch";
        report.range = days("2025-03-12 00:00:00.000", 1);
        // The 400 milliseconds make it visible whether a running block's end is cut to a whole
        // second.
        report.now = at("2025-03-12 15:00:00.400");
        // A single bucket of hours is what makes this a one-day report for the table and the agent
        // sections; tests change its unit or clear the buckets to leave that mode.
        report.buckets.push_back({report.range.lower, report.range.lower + std::chrono::hours{1},
                                  ReportBucketUnit::hour});
        CompanyTotal total;
        total.company = agent;
        ProjectTotal project;
        project.project = listed;
        total.projects.push_back(project);
        report.agents.push_back(total);
    }

    // Adds agent time on the project; a null end gives a running entry. The returned reference
    // points into the report's own list, so finish editing through it before the next `add`, which
    // may move the stored entries.
    ReportEntry& add(const Project& project, const char* start, std::optional<const char*> end) {
        ReportEntry entry =
            reportEntry(project.id, at(start),
                        end ? std::optional<Instant>(at(*end)) : std::nullopt, report.now);
        entry.companyId = agent.id;
        entry.projectName = project.name;
        entry.companyName = agent.name;
        entry.isAgentTime = true;
        report.agentEntries.push_back(entry);
        return report.agentEntries.back();
    }
};

// The first entry starts the evening before and ends the morning after, so both of its ends are
// cut to the day's midnights. The second runs from 14:00 until a now of 15:00:00.400, which is cut
// to 15:00:00 and gives exactly 3600 seconds.
TEST(AgentBandTest, BlocksAreClippedToTheRangeInWholeSecondsAndARunningOneEndsAtNow) {
    BandWorld world;
    world.add(world.listed, "2025-03-11 23:00:00.700", "2025-03-13 01:00:00.000");
    world.add(world.listed, "2025-03-12 14:00:00.000", std::nullopt);
    const std::vector<AgentBand> bands = agentBands(world.report);
    ASSERT_EQ(bands.size(), 1u);
    ASSERT_EQ(bands[0].blocks.size(), 2u);
    const AgentBandBlock& across = bands[0].blocks[0];
    EXPECT_EQ(across.start, world.report.range.lower);
    EXPECT_EQ(across.end, world.report.range.upper);
    // The block keeps the entry's own uncut start beside the clipped one, milliseconds included.
    // `entrySpan` is set here because clipping changed the times, and is empty for the running
    // block below, which lies inside the day.
    EXPECT_EQ(across.entryStart, at("2025-03-11 23:00:00.700"));
    EXPECT_TRUE(across.entrySpan);
    const AgentBandBlock& running = bands[0].blocks[1];
    EXPECT_TRUE(running.isRunning);
    EXPECT_EQ(running.end, at("2025-03-12 15:00:00.000"));
    EXPECT_FALSE(running.entrySpan);
    EXPECT_EQ(running.amounts.working, 3600) << "no amounts: the visible length works";
    EXPECT_EQ(agentTimeSpan(world.report),
              (InstantRange{world.report.range.lower, world.report.range.upper}));
}

// The unlisted project has the earliest entry, at 08:00, so its place at the end can't come from
// sorting by start. Within the listed project the titled to-do's row stands before the project's
// own row.
TEST(AgentBandTest, RowsOfUnlistedProjectsComeLastAndRepositoriesSumTheirBlocks) {
    BandWorld world;
    world.add(world.other, "2025-03-12 08:00:00.000", "2025-03-12 09:00:00.000");
    ReportEntry& titled =
        world.add(world.listed, "2025-03-12 10:00:00.000", "2025-03-12 10:30:00.000");
    // Both fields are set before the next `add`, while the reference still holds.
    titled.planItemId = Uuid::random();
    titled.planItemTitle = "Fix the band";
    ReportEntry& untitled =
        world.add(world.listed, "2025-03-12 11:00:00.000", "2025-03-12 11:15:00.000");
    untitled.planItemId = Uuid::random();  // without a title it lands in the project's row
    const AgentBand band = agentBands(world.report).at(0);
    ASSERT_EQ(band.rows.size(), 3u);
    EXPECT_EQ(band.rows[0].label(), "Fix the band \u00B7 quib");
    EXPECT_EQ(band.rows[1].id, (AgentBandRowID{world.listed.id, std::nullopt}));
    EXPECT_EQ(band.rows[1].label(), "quib");
    EXPECT_EQ(band.rows[2].id.projectId, world.other.id);
    ASSERT_EQ(band.repositories.size(), 1u) << "only listed projects";
    // 30 and 15 minutes from the two rows of the listed project; the hour on `scratch` is in a row
    // but in no repository.
    EXPECT_EQ(band.repositories[0].seconds, 45 * 60);
    EXPECT_NE(band.row(band.rows[2].id), nullptr);
    // The block drops the to-do id along with the missing title, so it agrees with the row it lies
    // in.
    EXPECT_EQ(band.block(untitled.id)->planItemId, std::nullopt);
}

// The bands are built afresh for each check, since `isCounted` is worked out from the report as it
// stands at that moment.
TEST(AgentBandTest, ABandCountsWhenTheReportCountsAgentTimeOrItsFilterNamesTheCompany) {
    BandWorld world;
    world.add(world.listed, "2025-03-12 08:00:00.000", "2025-03-12 09:00:00.000");
    EXPECT_FALSE(agentBands(world.report)[0].isCounted);
    world.report.companyIds = std::set<Uuid>{world.agent.id};
    EXPECT_TRUE(agentBands(world.report)[0].isCounted);
    // The filter is cleared first, so that the last check rests on `countsAgentTime` alone.
    world.report.companyIds.reset();
    world.report.countsAgentTime = true;
    EXPECT_TRUE(agentBands(world.report)[0].isCounted);
}

TEST(AgentBandTest, EntriesOutsideTheRangeOrShorterThanASecondGiveNoBand) {
    BandWorld world;
    world.add(world.listed, "2025-03-10 08:00:00.000", "2025-03-10 09:00:00.000");
    // Both ends fall within the second 08:00:00, so nothing is left once times are cut to whole
    // seconds.
    world.add(world.listed, "2025-03-12 08:00:00.100", "2025-03-12 08:00:00.900");
    EXPECT_TRUE(agentBands(world.report).empty());
    EXPECT_EQ(agentTimeSpan(world.report), std::nullopt);
}

TEST(AgentBandTest, AOneDayReportListsAgentTimeOnlyInItsSections) {
    BandWorld world;
    // A tenth of a second short of an hour, so the section's total below must read 59m: lengths
    // are cut down to the minute, not rounded up to 1h 00m.
    world.add(world.listed, "2025-03-12 08:00:00.000", "2025-03-12 08:59:59.900");
    ReportEntry own =
        reportEntry(Uuid::random(), at("2025-03-12 10:00:00.000"), at("2025-03-12 11:00:00.000"));
    // The agent entry stands among the report's entries as well as in `agentEntries`. The table
    // has to filter it out, or a one-day report would show it twice, in the table and in its
    // section.
    world.report.entries = {own, world.report.agentEntries[0]};
    ASSERT_EQ(tableEntries(world.report), std::vector<ReportEntry>{own});
    const std::vector<ReportAgentSection> sections = agentSections(world.report);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].name, "Claude");
    EXPECT_EQ(sections[0].countText(), "1 time entry");
    EXPECT_EQ(sections[0].totalText(), "59m");
    // The bucket's unit decides, not the length of the range, which is still one day here. With
    // days as the unit the agent entry returns to the table and the sections vanish.
    world.report.buckets[0].unit = ReportBucketUnit::day;
    EXPECT_EQ(tableEntries(world.report).size(), 2u);
    EXPECT_TRUE(agentSections(world.report).empty());
    // No bucket at all must behave like a report of more than one day, and must not be read as if
    // a first bucket existed.
    world.report.buckets.clear();
    EXPECT_EQ(tableEntries(world.report).size(), 2u);
    EXPECT_TRUE(agentSections(world.report).empty());
}

TEST(AgentBandTest, SectionTexts) {
    ReportAgentSection section;
    EXPECT_EQ(section.countText(), "0 time entries");
    ReportEntry hour;
    // Only the seconds are set, so the total can come from nothing but this field.
    hour.seconds = 3600;
    section.entries = {hour};
    EXPECT_EQ(section.totalText(), "1h 00m");
    EXPECT_EQ(fromText("Claude"), "From Claude");
}

}  // namespace
}  // namespace quib::testing
