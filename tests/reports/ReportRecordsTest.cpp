/*
 * Checks the figures, names and notes that a report works out from its records: emptiness, company
 * scope, rounding, currency splits, billed and agent time, and progress. Tests build records in
 * memory, mostly by setting fields directly, then read the derived value back. Several change one
 * object step by step, so a later expectation depends on the lines before it. Two small helpers
 * supply companies and one-project totals where money or company scope matters.
 */
#include "reports/Report.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "reports/BilledTime.hpp"
#include "model/Agent.hpp"
#include "services/ServicesFixture.hpp"

namespace quib::testing {
namespace {

// SoleCompany relies on each call giving a company with an id of its own.
Company company(const std::string& name, const std::string& code = "EUR") {
    return newCompany(name, code, std::nullopt, 0);
}

// The amount goes on both the company and its one project, while the flat part goes on the project
// alone, so a flat sum has to be gathered from projects.
CompanyTotal total(const Company& c, std::int64_t amount, std::int64_t flat,
                   BillingType type = BillingType::monthlyRetainer) {
    Project p = newProject(c, "P", type, 0);
    return CompanyTotal{c, 0, std::nullopt, amount, {ProjectTotal{p, 0, std::nullopt, amount, flat}}};
}

TEST(ReportRecords, OnlyFlatMoneyIsNotEmpty) {
    Report report;
    EXPECT_TRUE(report.isEmpty());
    report.companies.push_back(total(company("North"), 50000, 50000));
    EXPECT_FALSE(report.isEmpty());
    // Only the company's amount is cleared. Its project still carries 50000, so emptiness is
    // decided at company level.
    report.companies.front().amountMinor = 0;
    EXPECT_TRUE(report.isEmpty());
}

TEST(ReportRecords, SoleCompany) {
    const Company north = company("North");
    const Company south = company("South");
    const Company west = company("West");
    Report report;
    report.companyIds = std::set<Uuid>{north.id};
    EXPECT_EQ(report.soleCompanyId(), north.id);  // no totals, a one-company filter
    EXPECT_TRUE(report.isOneCompany());
    EXPECT_EQ(report.companyId(), north.id);

    // Without totals, neither a filter of several companies nor an absent filter yields a sole
    // company.
    report.companyIds = std::set<Uuid>{north.id, south.id};
    EXPECT_EQ(report.soleCompanyId(), std::nullopt);
    report.companyIds.reset();
    EXPECT_EQ(report.soleCompanyId(), std::nullopt);

    // Totals take precedence over the filter: three companies are allowed but only South has a
    // total, so it is the sole one. companyId() still looks for a one-company filter and stays
    // empty.
    report.companyIds = std::set<Uuid>{north.id, south.id, west.id};
    report.companies.push_back(total(south, 100, 0));
    EXPECT_EQ(report.soleCompanyId(), south.id);
    EXPECT_EQ(report.companyId(), std::nullopt);
    EXPECT_FALSE(report.namesCompany(south.id));
    EXPECT_TRUE(report.namesCompany(north.id));

    // A second company with a total ends South's sole standing, so South now has to be named too.
    report.companies.push_back(total(west, 100, 0));
    EXPECT_EQ(report.soleCompanyId(), std::nullopt);
    EXPECT_TRUE(report.namesCompany(south.id));
}

TEST(ReportRecords, RoundingNote) {
    Report report;
    EXPECT_EQ(report.roundingNote(), std::nullopt);
    EXPECT_FALSE(report.billsInIncrements());
    report.billingIncrementMinutes = 15;
    EXPECT_EQ(report.roundingNote(), "Billed time rounded up to 15 min per entry");
    EXPECT_TRUE(report.billsInIncrements());
    EXPECT_EQ(BilledTime::note(15), report.roundingNote());
    EXPECT_EQ(BilledTime::note(0), std::nullopt);
    EXPECT_EQ(BilledTime::note(1), "Billed time rounded up to 1 min per entry");
}

TEST(ReportRecords, FlatAndTimeCurrencies) {
    // The codes differ in case on purpose: North and South must land in one EUR sum.
    const Company north = company("North", "eur");
    const Company south = company("South", "EUR");
    const Company west = company("West", "USD");
    Report report;
    report.companies = {total(north, 6000, 500), total(south, 6000, 0), total(west, 700, 0)};
    // A non-billable company's flat money never counts.
    CompanyTotal plain = total(company("Free", "EUR"), 0, 900, BillingType::nonBillable);
    report.companies.push_back(plain);
    // These sums are set by hand, and time money is what remains after flat money: 12000 - 500 =
    // 11500 EUR. USD has no flat part, so it is missing from the flat list and keeps its full 700.
    // Counting the non-billable 900 would give 1400 flat instead.
    report.currencies = {CurrencyTotal{Currency("EUR"), 12000}, CurrencyTotal{Currency("USD"), 700}};

    const std::vector<CurrencyTotal> flat = report.flatCurrencies();
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0], (CurrencyTotal{Currency("EUR"), 500}));
    const std::vector<CurrencyTotal> time = report.timeCurrencies();
    ASSERT_EQ(time.size(), 2u);
    EXPECT_EQ(time[0], (CurrencyTotal{Currency("EUR"), 11500}));
    EXPECT_EQ(time[1], (CurrencyTotal{Currency("USD"), 700}));
}

TEST(ReportRecords, BilledSecondsLeaveAgentEntriesOut) {
    Report report;
    ReportEntry own;
    own.seconds = 100;
    report.entries.push_back(own);
    // Absent billed seconds give no sum at all, rather than zero or the tracked 100.
    EXPECT_EQ(report.billedSeconds(), std::nullopt);
    report.entries[0].billedSeconds = 900;
    ReportEntry second = own;
    second.billedSeconds = 1800;
    report.entries.push_back(second);
    // The large 5000 would show at once if agent entries leaked into the sum, which must stay 900
    // + 1800 = 2700. Agent totals read the tracked 42 instead.
    ReportEntry agent = own;
    agent.billedSeconds = 5000;
    agent.isUncopied = true;
    agent.seconds = 42;
    report.agentEntries.push_back(agent);
    EXPECT_EQ(report.billedSeconds(), 2700);
    EXPECT_EQ(report.agentSeconds(), 42);
    EXPECT_EQ(report.agentUncopiedSeconds(), 42);
}

TEST(ReportRecords, SpanAndPartial) {
    ReportEntry entry;
    // The exact gap is 599.5 seconds, yet the span is 600, so cutting the fraction off the
    // difference would fail here.
    entry.startedAt = at("2025-03-03 09:00:00.700");
    const Instant now = at("2025-03-03 09:10:00.200");
    EXPECT_EQ(entry.spanSeconds(now), 600);
    entry.seconds = 600;
    EXPECT_FALSE(entry.isPartial(now));
    entry.seconds = 300;
    EXPECT_TRUE(entry.isPartial(now));
    // A set end replaces now, and an end before the start gives zero, not a negative span.
    entry.endedAt = at("2025-03-03 08:00:00.000");
    EXPECT_EQ(entry.spanSeconds(now), 0);
}

TEST(ReportRecords, CopySourceName) {
    ReportEntry entry;
    EXPECT_EQ(entry.copySourceName(false), std::nullopt);  // own time
    entry.copiedFromId = Uuid::random();
    entry.agent = "claude";
    entry.agentName = "Claude";
    EXPECT_EQ(entry.copySourceName(false), "Claude");
    // Passing true skips the stored name in favour of the known agent's own, and an unknown agent
    // gets the generic wording.
    entry.agentName = "My agent company";
    EXPECT_EQ(entry.copySourceName(true), Agent::named("claude")->name);
    entry.agent = "someone-unknown";
    EXPECT_EQ(entry.copySourceName(true), "an agent");
    entry.agentName.reset();
    EXPECT_EQ(entry.copySourceName(false), "an agent");
}

TEST(ReportRecords, QuestionNotes) {
    Report report;
    EXPECT_EQ(report.openQuestionsNote(), std::nullopt);
    report.openQuestions.resize(1);
    EXPECT_EQ(report.openQuestionsNote(),
              "1 open question touches this report. Totals count the answer shown.");
    report.openQuestions.resize(3);
    EXPECT_EQ(report.openQuestionsNote(),
              "3 open questions touch this report. Totals count the answer shown.");
    EXPECT_EQ(ReportQuestion::exportNote(2),
              "2 open questions touch this export. It counts the answer shown.");
}

TEST(ReportRecords, CountTexts) {
    EXPECT_EQ(Report::timeEntriesText(1, "en_US"), "1 time entry");
    EXPECT_EQ(Report::timeEntriesText(0, "en_US"), "0 time entries");
    EXPECT_EQ(Report::timeEntriesText(1204, "en_US"), "1,204 time entries");
    Report report;
    for (int i = 0; i < 5; ++i) {
        ReportEntry e;
        // Entries 0 and 1 keep no end, which makes them the two running ones.
        if (i >= 2) e.endedAt = at("2025-03-03 10:00:00.000");
        report.entries.push_back(e);
    }
    // This entry has no end either, but agent time is left out of both counts: six entries are
    // stored, five counted.
    ReportEntry runningAgent;
    runningAgent.isAgentTime = true;
    report.entries.push_back(runningAgent);
    EXPECT_EQ(report.timelineSummaryText("en_US"), "5 time entries \u00B7 2 running");
    report.entries = {runningAgent};
    EXPECT_EQ(report.timelineSummaryText("en_US"), "0 time entries");
}

TEST(ReportRecords, BilledTimeRounding) {
    struct Case {
        double seconds;
        int minutes;
        double billed;
    };
    // Fractions drop before rounding up: 60.9 becomes 60 and fills one minute exactly, while 90.4
    // becomes 90 and needs two. An increment of 0 passes 90.4 through untouched. Negative and NaN
    // input bill as 0.
    for (const Case& c : std::vector<Case>{{61, 15, 900},
                                           {900, 15, 900},
                                           {901, 15, 1800},
                                           {0, 15, 0},
                                           {-5, 15, 0},
                                           {90.4, 0, 90.4},
                                           {90.4, 1, 120},
                                           {60.9, 1, 60},
                                           {std::numeric_limits<double>::quiet_NaN(), 0, 0}}) {
        EXPECT_EQ(BilledTime::seconds(c.seconds, c.minutes), c.billed)
            << c.seconds << " s at " << c.minutes << " min";
    }
    // A step too long to count in seconds bills in the longest one that can be.
    EXPECT_EQ(BilledTime::incrementSeconds(std::numeric_limits<int>::max()),
              std::int64_t{std::numeric_limits<int>::max()} * 60);
}

TEST(ReportProgressItems, FractionAndTexts) {
    ReportProgressItem item;
    item.currency = Currency("EUR");
    item.companyColorHex = "#112233";
    EXPECT_EQ(item.colorHex(), "#112233");
    item.projectColorHex = "";
    EXPECT_EQ(item.colorHex(), "");  // only absence falls back

    item.progress.kind = ProjectProgress::Kind::prepaid();
    // A zero limit counts as full, which avoids dividing by it.
    item.progress.limitSeconds = 0;
    EXPECT_EQ(item.fraction(), 1);
    item.progress.limitSeconds = 20 * 3600;
    item.progress.usedSeconds = 5 * 3600;
    EXPECT_EQ(item.fraction(), 0.25);
    // 30 of 20 hours is 1.5, held at 1.
    item.progress.usedSeconds = 30 * 3600;
    EXPECT_EQ(item.fraction(), 1);
    EXPECT_EQ(item.kindText(), "Prepaid");

    // Starting afresh clears the prepaid hours, so only money feeds the cap checks.
    item.progress = ProjectProgress{};
    item.progress.kind = ProjectProgress::Kind::cap(CapReset::monthly);
    item.progress.limitMinor = 100000;
    item.progress.usedMinor = 120000;
    item.progress.isReached = true;
    EXPECT_EQ(item.kindText(), "Cap");
    EXPECT_EQ(item.fraction(), 1);
    EXPECT_TRUE(item.isWarning());
    EXPECT_EQ(item.usedText("en_US"), "€1,200.00 of €1,000.00 \u00B7 cap reached");
    // The suffix follows the flag, not the amounts, which still exceed the limit.
    item.progress.isReached = false;
    EXPECT_EQ(item.usedText("en_US"), "€1,200.00 of €1,000.00");
    item.progress.limitMinor = 0;
    EXPECT_EQ(item.fraction(), 1);
}

}  // namespace
}  // namespace quib::testing
