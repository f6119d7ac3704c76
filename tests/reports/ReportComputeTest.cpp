/*
 * Checks the figures of Report::compute: rounding, caps, prepaid hours, running entries, agent
 * time, order, questions and progress. Each test adds projects and entries to the fixture's
 * inputs, computes against a fixed now and reads the result. Entries are listed latest start first
 * but use up caps and prepaid hours earliest first. The tests therefore often insert them in
 * another order and look amounts up by id, so neither row order nor list order can produce the
 * expected values by chance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "model/Agent.hpp"
#include "reports/Report.hpp"
#include "services/ServicesFixture.hpp"

namespace quib::testing {
namespace {

// Inputs made by hand: the computation reads nothing else.
class ReportComputeTest : public ::testing::Test {
protected:
    ReportInputs inputs;
    Company north = newCompany("North", "EUR", std::nullopt, 0);
    Company agent = newCompany("Claude Code", "EUR", std::string("claude"), 1);
    Project site = newProject(north, "Site", BillingType::hourly, 6000);  // 60.00 an hour
    // Billable at the same rate as Site, so where agent time earns nothing below, the rate is not
    // the reason.
    Project repo = newProject(agent, "quib", BillingType::hourly, 6000);
    Instant now = at("2025-03-20 12:00:00.000");

    void SetUp() override {
        inputs.range = {at("2025-03-01 00:00:00.000"), at("2025-04-01 00:00:00.000")};
        inputs.calendar = Calendar::utc();
        inputs.companies = {north, agent};
        inputs.projects = {site, repo};
        // Tests about caps and prepaid hours set this to 0, so that their amounts follow from the
        // exact time.
        inputs.billingIncrementMinutes = 15;
    }

    // Without an end the entry is running. The returned value is a copy: its id finds the entry in
    // a report, but later changes must be made to inputs.entries itself.
    TimeEntry add(const Project& project, const std::string& start,
                  std::optional<std::string> end) {
        TimeEntry e = newEntry(
            project, at(start), end ? std::optional<Instant>(at(*end)) : std::nullopt, std::nullopt,
            std::nullopt, project.id == repo.id ? std::optional<std::string>("s1") : std::nullopt);
        inputs.entries.push_back(e);
        return e;
    }
};

TEST_F(ReportComputeTest, IncrementRounding) {
    struct Case {
        std::string end;
        double billed;
    };
    // With a 15 minute step, 61 s is billed as 900 s, exactly 900 s stays, and 901 s becomes 1800
    // s. An entry of no length is billed as 0, not as one step.
    for (const Case& c : std::vector<Case>{{"2025-03-03 09:01:01.000", 900},
                                           {"2025-03-03 09:15:00.000", 900},
                                           {"2025-03-03 09:15:01.000", 1800},
                                           {"2025-03-03 09:00:00.000", 0}}) {
        // Leaves one entry per case, since the inputs outlive the loop's turns.
        inputs.entries.clear();
        add(site, "2025-03-03 09:00:00.000", c.end);
        const Report report = Report::compute(inputs, now);
        ASSERT_EQ(report.entries.size(), 1u);
        EXPECT_EQ(report.entries[0].billedSeconds, c.billed) << c.end;
        // 900 s is a quarter of an hour and gives 1500, 1800 s gives 3000. These are whole
        // numbers, so the cast loses nothing.
        EXPECT_EQ(report.entries[0].amountMinor, static_cast<std::int64_t>(c.billed / 3600 * 6000))
            << c.end;
        EXPECT_EQ(report.billingIncrementMinutes, 15);
    }
}

TEST_F(ReportComputeTest, BillingOff) {
    inputs.billingEnabled = false;
    add(site, "2025-03-03 09:00:00.000", "2025-03-03 10:00:00.000");
    const Report report = Report::compute(inputs, now);
    ASSERT_EQ(report.entries.size(), 1u);
    // No value at all, unlike the 0 of an entry without length when billing is on.
    EXPECT_EQ(report.entries[0].billedSeconds, std::nullopt);
    EXPECT_EQ(report.entries[0].amountMinor, 0);
    // The inputs still ask for 15 minutes, but the report states the step it applied.
    EXPECT_EQ(report.billingIncrementMinutes, 0);
    EXPECT_TRUE(report.currencies.empty());
    EXPECT_TRUE(report.progress.empty());
    ASSERT_EQ(report.companies.size(), 1u);
    // Tracked time is kept; only the money side goes away.
    EXPECT_EQ(report.companies[0].seconds, 3600);
}

TEST_F(ReportComputeTest, CapUsedInTheOrderWorkedAcrossAMonth) {
    Project capped = newProject(north, "Capped", BillingType::cappedHourly, 6000);
    capped.amountMinor = 9000;  // 1.5 hours a month
    capped.capReset = CapReset::monthly;
    inputs.projects.push_back(capped);
    // Reaches back over February, so that two monthly caps are in play.
    inputs.range = {at("2025-02-01 00:00:00.000"), at("2025-04-01 00:00:00.000")};
    inputs.billingIncrementMinutes = 0;
    // Inserted latest first: the earlier hour of March is priced first.
    const TimeEntry late = add(capped, "2025-03-10 09:00:00.000", "2025-03-10 10:00:00.000");
    const TimeEntry early = add(capped, "2025-03-05 09:00:00.000", "2025-03-05 10:00:00.000");
    const TimeEntry february = add(capped, "2025-02-27 09:00:00.000", "2025-02-27 10:00:00.000");
    const Report report = Report::compute(inputs, now);
    std::map<Uuid, std::int64_t> money;
    for (const ReportEntry& e : report.entries) money[e.id] = e.amountMinor;
    // February has its own 9000, so its hour takes nothing from March. In March the first hour
    // uses 6000 and leaves 3000 for the second, which would otherwise cost 6000.
    EXPECT_EQ(money[february.id], 6000);
    EXPECT_EQ(money[early.id], 6000);
    EXPECT_EQ(money[late.id], 3000);  // what is left of March's cap
}

TEST_F(ReportComputeTest, PrepaidHoursUsedFirst) {
    Project prepaid = newProject(north, "Bank", BillingType::prepaidHours, 6000);
    prepaid.prepaidSeconds = 3600;
    inputs.projects.push_back(prepaid);
    inputs.billingIncrementMinutes = 0;
    // The later hour is inserted first. If row order decided, it would be the free one and the two
    // amounts would change places.
    const TimeEntry second = add(prepaid, "2025-03-06 09:00:00.000", "2025-03-06 10:00:00.000");
    const TimeEntry first = add(prepaid, "2025-03-05 09:00:00.000", "2025-03-05 10:00:00.000");
    const Report report = Report::compute(inputs, now);
    std::map<Uuid, std::int64_t> money;
    for (const ReportEntry& e : report.entries) money[e.id] = e.amountMinor;
    // The prepaid 3600 s cover the first hour completely, and the second is charged at the full
    // rate.
    EXPECT_EQ(money[first.id], 0);
    EXPECT_EQ(money[second.id], 6000);
}

TEST_F(ReportComputeTest, RunningEntryCountsToNow) {
    add(site, "2025-03-20 11:00:00.000", std::nullopt);
    Report report = Report::compute(inputs, now);
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].seconds, 3600);
    EXPECT_TRUE(report.hasRunning());
    EXPECT_TRUE(report.includesNow());

    // The range lies wholly after now. A running entry reaches only to now, 20 March, so nothing
    // of it falls on the 21st.
    inputs.range = {at("2025-03-21 00:00:00.000"), at("2025-03-22 00:00:00.000")};
    report = Report::compute(inputs, now);
    EXPECT_TRUE(report.entries.empty());
}

TEST_F(ReportComputeTest, AgentTimeHiddenShownAndFiltered) {
    add(site, "2025-03-03 09:00:00.000", "2025-03-03 10:00:00.000");
    add(repo, "2025-03-03 11:00:00.000", "2025-03-03 11:30:00.000");

    Report hidden = Report::compute(inputs, now);
    EXPECT_EQ(hidden.entries.size(), 1u);
    EXPECT_EQ(hidden.totalSeconds, 3600);
    // Hidden agent time is left out of entries and totals but kept in lists of its own.
    ASSERT_EQ(hidden.agentEntries.size(), 1u);
    EXPECT_TRUE(hidden.agentEntries[0].isAgentTime);
    EXPECT_EQ(hidden.agentEntries[0].agentName, "Claude Code");  // the report's own name
    EXPECT_TRUE(hidden.agentEntries[0].isUncopied);
    ASSERT_EQ(hidden.agents.size(), 1u);
    EXPECT_EQ(hidden.agents[0].seconds, 1800);
    EXPECT_EQ(hidden.agents[0].amountMinor, 0);
    ASSERT_EQ(hidden.companies.size(), 1u);

    inputs.countsAgentTime = true;
    Report shown = Report::compute(inputs, now);
    ASSERT_EQ(shown.entries.size(), 2u);
    EXPECT_EQ(shown.totalSeconds, 5400);
    const ReportEntry& agentEntry = shown.entries[0];  // latest start first
    EXPECT_TRUE(agentEntry.isAgentTime);
    // The project is hourly, but agent time is turned into non-billable time in the report.
    EXPECT_EQ(agentEntry.billingType, BillingType::nonBillable);
    EXPECT_EQ(agentEntry.amountMinor, 0);
    EXPECT_EQ(agentEntry.billedSeconds, std::nullopt);
    ASSERT_EQ(shown.currencies.size(), 1u);
    // Only Site's hour earns money; the agent's half hour adds to the time and not to the amount.
    EXPECT_EQ(shown.currencies[0].amountMinor, 6000);

    inputs.countsAgentTime = false;
    // Choosing the agent's company in the filter shows its time even with the switch off.
    inputs.companyIds = std::set<Uuid>{agent.id};
    Report filtered = Report::compute(inputs, now);
    ASSERT_EQ(filtered.entries.size(), 1u);
    EXPECT_TRUE(filtered.entries[0].isAgentTime);
    EXPECT_EQ(filtered.agentEntries.size(), 1u);

    // An empty set lets no company through, unlike a filter that is not set. The separate agent
    // lists ignore the filter.
    inputs.companyIds = std::set<Uuid>{};
    Report none = Report::compute(inputs, now);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_TRUE(none.companies.empty());
    EXPECT_EQ(none.agentEntries.size(), 1u);
    EXPECT_EQ(none.agents.size(), 1u);
}

TEST_F(ReportComputeTest, AgentNameFallsBackToCatalogueThenId) {
    // A company without an agent, so these entries are not agent time and appear without the
    // switch; the agent is named on the entry alone.
    Company other = newCompany("Other", "EUR", std::nullopt, 2);
    Project p = newProject(other, "P", BillingType::hourly, 0);
    inputs.companies.push_back(other);
    inputs.projects.push_back(p);
    TimeEntry known = add(p, "2025-03-03 09:00:00.000", "2025-03-03 10:00:00.000");
    // Changed in the inputs, because the returned copy is not what gets computed.
    inputs.entries.back().agent = "claude";
    inputs.companies[1].agent = "someone";  // no company carries "claude" now
    TimeEntry unknown = add(p, "2025-03-04 09:00:00.000", "2025-03-04 10:00:00.000");
    inputs.entries.back().agent = "mystery";
    const Report report = Report::compute(inputs, now);
    std::map<Uuid, std::optional<std::string>> names;
    for (const ReportEntry& e : report.entries) names[e.id] = e.agentName;
    EXPECT_EQ(names[known.id], Agent::named("claude")->name);
    // Neither a company nor the catalogue knows this id, so the id itself is shown.
    EXPECT_EQ(names[unknown.id], "mystery");
}

// Equal starts by id, whatever order the inputs hold them in: two machines that hold the
// same entries read them in their own row orders and must list and price them alike.
TEST_F(ReportComputeTest, EntriesLatestStartFirstEqualStartsByIdHighestFirst) {
    TimeEntry low = add(site, "2025-03-03 09:00:00.000", "2025-03-03 10:00:00.000");
    TimeEntry high = add(site, "2025-03-03 09:00:00.000", "2025-03-03 09:30:00.000");
    const TimeEntry earlier = add(site, "2025-03-02 09:00:00.000", "2025-03-02 09:30:00.000");
    // Which id is lower is not known beforehand, so the names are put right after the entries
    // exist.
    if (high.id < low.id) std::swap(low, high);
    const std::vector<TimeEntry> asRead = inputs.entries;
    // Both row orders must give the same list, which only holds if equal starts are decided by id.
    for (const bool reversed : {false, true}) {
        inputs.entries = asRead;
        if (reversed) std::reverse(inputs.entries.begin(), inputs.entries.end());
        const Report report = Report::compute(inputs, now);
        ASSERT_EQ(report.entries.size(), 3u);
        EXPECT_EQ(report.entries[0].id, high.id) << reversed;
        EXPECT_EQ(report.entries[1].id, low.id) << reversed;
        EXPECT_EQ(report.entries[2].id, earlier.id) << reversed;
        EXPECT_EQ(Report::compute(inputs, now), report);  // the same inputs, the same report
    }
}

// Priced in that order too: of two equal starts on a cap, the lower id uses it first.
TEST_F(ReportComputeTest, EqualStartsUseACapInTheOrderOfTheirIds) {
    Project capped = newProject(north, "Capped", BillingType::cappedHourly, 6000);
    capped.amountMinor = 9000;  // 1.5 hours a month
    capped.capReset = CapReset::monthly;
    inputs.projects.push_back(capped);
    inputs.billingIncrementMinutes = 0;
    TimeEntry first = add(capped, "2025-03-05 09:00:00.000", "2025-03-05 10:00:00.000");
    TimeEntry second = add(capped, "2025-03-05 09:00:00.000", "2025-03-05 10:00:00.000");
    // Both entries have the same times and differ only by id, so swapping them changes no expected
    // amount.
    if (second.id < first.id) std::swap(first, second);
    const std::vector<TimeEntry> asRead = inputs.entries;
    for (const bool reversed : {false, true}) {
        inputs.entries = asRead;
        if (reversed) std::reverse(inputs.entries.begin(), inputs.entries.end());
        std::map<Uuid, std::int64_t> money;
        // The loop binds to a member of the temporary report, which keeps the whole report alive
        // until the loop ends. A getter returning a reference would not do so before C++23.
        for (const ReportEntry& e : Report::compute(inputs, now).entries)
            money[e.id] = e.amountMinor;
        EXPECT_EQ(money[first.id], 6000) << reversed;
        // The lower id takes 6000 of the 9000, which leaves 3000. The list shows the higher id
        // first, so pricing runs from the end of the list upwards.
        EXPECT_EQ(money[second.id], 3000) << reversed;
    }
}

TEST_F(ReportComputeTest, Questions) {
    const TimeEntry e = add(site, "2025-03-03 09:00:00.000", "2025-03-03 10:00:00.000");
    const Uuid todo = Uuid::random();
    // The last two lists hold the entries and the companies a question touches.
    ReportQuestion plain{Uuid::random(), "edit", "time_entry", e.id, {e.id}, {}};
    ReportQuestion aboutUnusedTodo{Uuid::random(), "edit", "plan_item", todo, {}, {}};
    ReportQuestion onlyAgent{Uuid::random(), "edit", "project", repo.id, {}, {agent.id}};
    ReportQuestion elsewhere{Uuid::random(), "edit", "company",
                             Uuid::random(), {},     {Uuid::random()}};
    inputs.questions = {plain, aboutUnusedTodo, onlyAgent, elsewhere};

    Report report = Report::compute(inputs, now);
    // Without a filter: dropped only when about an unused to-do, or agent companies alone.
    ASSERT_EQ(report.openQuestions.size(), 2u);
    EXPECT_EQ(report.openQuestions[0].id, plain.id);
    // Its company is in no input, but it is not an agent's, so without a filter the question
    // stays.
    EXPECT_EQ(report.openQuestions[1].id, elsewhere.id);
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].questionIds, std::vector<Uuid>{plain.id});

    inputs.countsAgentTime = true;
    // Only the agent's question comes back; the one about the unused to-do stays out.
    EXPECT_EQ(Report::compute(inputs, now).openQuestions.size(), 3u);

    inputs.countsAgentTime = false;
    // With a filter, a question that names companies needs one of them shown. The plain question
    // names none and stays with its entry.
    inputs.companyIds = std::set<Uuid>{north.id};
    report = Report::compute(inputs, now);
    ASSERT_EQ(report.openQuestions.size(), 1u);  // none of the others' companies is shown
    EXPECT_EQ(report.openQuestions[0].id, plain.id);
}

TEST_F(ReportComputeTest, ProgressFromTrackedTotals) {
    Project capped = newProject(north, "Capped", BillingType::cappedHourly, 6000);
    capped.amountMinor = 9000;
    capped.capReset = CapReset::never;
    inputs.projects.push_back(capped);
    add(capped, "2025-03-03 09:00:00.000", "2025-03-03 10:00:00.000");
    const Report without = Report::compute(inputs, now);
    // The entry in the range is not enough: progress needs the tracked totals, and without them
    // there is none.
    EXPECT_TRUE(without.progress.empty());

    TrackedTotals tracked;
    tracked.monthStart = at("2025-03-01 00:00:00.000");
    tracked.finished[capped.id] = TrackedTotals::makeSeconds(3600, 3600);
    inputs.tracked = tracked;
    const Report with = Report::compute(inputs, now);
    // Site and the agent's project have no cap and get no progress.
    ASSERT_EQ(with.progress.size(), 1u);
    EXPECT_EQ(with.progress[0].projectId, capped.id);
    EXPECT_EQ(with.progress[0].currency.code(), "EUR");
    // One finished hour at 6000 an hour uses 6000 of the cap of 9000.
    EXPECT_EQ(with.progress[0].progress.usedMinor, 6000);
}

}  // namespace
}  // namespace quib::testing
