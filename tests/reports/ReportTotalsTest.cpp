/*
 * Checks the sums behind a report: entries add up to project totals, projects to company totals,
 * and companies to one total per currency. Flat money does not come from entries; companyTotals
 * takes it from a function or a map by project id, and Report::flatMinor is tested separately as
 * the rule for retainers and fixed fees. A project enters the result only if it has time or money,
 * and a company only if it has such a project. Amounts are whole minor units.
 */
#include <gtest/gtest.h>

#include <limits>

#include "reports/Report.hpp"
#include "services/ServicesFixture.hpp"

namespace quib::testing {
namespace {

// Sets only what the totals read: the ids that tie the entry to its project and company, its time
// and its money. An empty billed value means the entry has no billed time of its own, which
// differs from 0.
ReportEntry entryOf(const Project& project, double seconds, std::optional<double> billed,
                    std::int64_t amount) {
    ReportEntry e;
    e.projectId = project.id;
    e.companyId = project.companyId;
    e.seconds = seconds;
    e.billedSeconds = billed;
    e.amountMinor = amount;
    return e;
}

TEST(ReportTotals, AddClamped) {
    // Signed overflow is undefined in C++, so the sum has to stop at the limit instead of wrapping
    // round.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(Report::addClamped(max, 1), max);
    EXPECT_EQ(Report::addClamped(min, -1), min);
    EXPECT_EQ(Report::addClamped(2, -3), -1);
}

TEST(ReportTotals, RetainerWithoutEntries) {
    const Company c = newCompany("North", "EUR", std::nullopt, 0);
    Project retainer = newProject(c, "Care", BillingType::monthlyRetainer, 0);
    retainer.amountMinor = 300000;
    // The amount differs from the retainer's own 300000 on purpose: the totals must use what this
    // function returns.
    const auto flat = [](const Project&, const Company&) -> std::int64_t { return 100000; };

    const auto on = Report::companyTotals({c}, {retainer}, {}, true, flat);
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(on[0].projects.size(), 1u);
    EXPECT_EQ(on[0].projects[0].seconds, 0);
    EXPECT_EQ(on[0].projects[0].flatMinor, 100000);
    EXPECT_EQ(on[0].projects[0].amountMinor, 100000);
    EXPECT_EQ(on[0].projects[0].billedSeconds, std::nullopt);
    EXPECT_EQ(on[0].amountMinor, 100000);

    // With false as the fourth argument the flat money is left out. The retainer then has neither
    // time nor money, so its company drops out as well.
    EXPECT_TRUE(Report::companyTotals({c}, {retainer}, {}, false, flat).empty());
}

TEST(ReportTotals, HourlyBilledSecondsAndEmptyProjects) {
    const Company c = newCompany("North", "EUR", std::nullopt, 0);
    const Project hourly = newProject(c, "Site", BillingType::hourly, 6000);
    const Project fee = newProject(c, "Fee", BillingType::fixedFee, 0);
    const Project idle = newProject(c, "Idle", BillingType::hourly, 6000);
    // None of the entries has billed seconds. That gives 0 for the hourly project but leaves the
    // fixed fee's value empty, and the company's sum skips the empty one.
    const std::vector<ReportEntry> entries{entryOf(hourly, 120, std::nullopt, 200),
                                           entryOf(fee, 60, std::nullopt, 0),
                                           entryOf(idle, 0, std::nullopt, 0)};
    const auto totals = Report::companyTotals({c}, {hourly, fee, idle}, entries, true);
    ASSERT_EQ(totals.size(), 1u);
    ASSERT_EQ(totals[0].projects.size(), 2u);  // no total for 0 seconds and no money
    EXPECT_EQ(totals[0].projects[0].billedSeconds, 0);  // billed by time, none had any
    EXPECT_EQ(totals[0].projects[0].flatMinor, 0);
    EXPECT_EQ(totals[0].projects[1].billedSeconds, std::nullopt);
    EXPECT_EQ(totals[0].billedSeconds, 0);
    // 120 from the hourly project and 60 from the fee; the company counts tracked time whatever
    // the billing type.
    EXPECT_EQ(totals[0].seconds, 180);
    EXPECT_EQ(totals[0].amountMinor, 200);

    // A company none of whose projects gets a total gets none.
    EXPECT_TRUE(Report::companyTotals({c}, {idle}, {entries[2]}, true).empty());
}

TEST(ReportTotals, InterleavedEntriesAddToTheirOwnProject) {
    const Company c = newCompany("North", "EUR", std::nullopt, 0);
    const Project site = newProject(c, "Site", BillingType::hourly, 6000);
    const Project app = newProject(c, "App", BillingType::hourly, 6000);
    // The entries switch between projects, so each must be added by its project id and not to the
    // total last used.
    const std::vector<ReportEntry> entries{entryOf(site, 60, 60, 100), entryOf(site, 60, 60, 100),
                                           entryOf(app, 30, 60, 50), entryOf(site, 60, 60, 100),
                                           entryOf(app, 30, 60, 50)};
    const auto totals = Report::companyTotals({c}, {site, app}, entries, true);
    ASSERT_EQ(totals.size(), 1u);
    ASSERT_EQ(totals[0].projects.size(), 2u);
    EXPECT_EQ(totals[0].projects[0].seconds, 180);
    EXPECT_EQ(totals[0].projects[0].billedSeconds, 180);
    EXPECT_EQ(totals[0].projects[0].amountMinor, 300);
    EXPECT_EQ(totals[0].projects[1].seconds, 60);
    // Billed time is summed apart from tracked time and may exceed it: two entries of 30 seconds,
    // billed as 60 each, give 120 against 60.
    EXPECT_EQ(totals[0].projects[1].billedSeconds, 120);
    EXPECT_EQ(totals[0].projects[1].amountMinor, 100);
}

TEST(ReportTotals, FlatByProjectMap) {
    const Company c = newCompany("North", "EUR", std::nullopt, 0);
    const Project fee = newProject(c, "Fee", BillingType::fixedFee, 0);
    // Flat money can also be given as a map by project id. The fee has no entries, so the 7 alone
    // earns it a total.
    const auto totals =
        Report::companyTotals({c}, {fee}, {}, true, std::map<Uuid, std::int64_t>{{fee.id, 7}});
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0].amountMinor, 7);
}

TEST(ReportTotals, Currencies) {
    // The lower-case code must end up in the same currency total as the upper-case one, 100 + 50 =
    // 150.
    const Company lower = newCompany("North", "eur", std::nullopt, 0);
    const Company upper = newCompany("South", "EUR", std::nullopt, 1);
    const Company dollars = newCompany("West", "USD", std::nullopt, 2);
    const Company free = newCompany("Free", "GBP", std::nullopt, 3);
    const Project a = newProject(lower, "A", BillingType::hourly, 1);
    const Project b = newProject(upper, "B", BillingType::hourly, 1);
    const Project d = newProject(dollars, "D", BillingType::hourly, 1);
    const Project f = newProject(free, "F", BillingType::nonBillable, 0);
    const auto totals = Report::companyTotals(
        {lower, dollars, upper, free}, {a, b, d, f},
        {entryOf(a, 60, 60, 100), entryOf(b, 60, 60, 50), entryOf(d, 60, 60, 7),
         entryOf(f, 60, std::nullopt, 0)},
        true);
    const auto currencies = Report::currencyTotals(totals, true);
    // The third currency is missing because its only project is non-billable and brings time but
    // no money.
    ASSERT_EQ(currencies.size(), 2u);
    EXPECT_EQ(currencies[0], (CurrencyTotal{Currency("EUR"), 150}));
    EXPECT_EQ(currencies[1], (CurrencyTotal{Currency("USD"), 7}));
    // With false as the second argument no currency totals are given, whatever the companies
    // earned.
    EXPECT_TRUE(Report::currencyTotals(totals, false).empty());
}

TEST(ReportTotals, FlatMoneyEndsAtArchive) {
    const Calendar utc = Calendar::utc();
    Company c = newCompany("North", "EUR", std::nullopt, 0);
    Project retainer = newProject(c, "Care", BillingType::monthlyRetainer, 0);
    retainer.amountMinor = 310000;  // 10,000 a day in a 31-day month
    const InstantRange march{at("2025-03-01 00:00:00.000"), at("2025-04-01 00:00:00.000")};
    EXPECT_EQ(Report::flatMinor(retainer, c, march, {}, utc), 310000);

    retainer.isArchived = true;
    retainer.archivedAt = at("2025-03-11 00:00:00.000");
    // Archived at the start of 11 March, the retainer counts for the ten days before it: 10 x
    // 10,000.
    EXPECT_EQ(Report::flatMinor(retainer, c, march, {}, utc), 100000);
    // An archive date before the range leaves no day to charge.
    retainer.archivedAt = at("2025-02-11 00:00:00.000");
    EXPECT_EQ(Report::flatMinor(retainer, c, march, {}, utc), 0);

    // The project's own archive is undone first, so that only the company's date limits the money:
    // 20 days up to 21 March give 200,000.
    retainer.isArchived = false;
    retainer.archivedAt.reset();
    c.isArchived = true;
    c.archivedAt = at("2025-03-21 00:00:00.000");
    EXPECT_EQ(Report::flatMinor(retainer, c, march, {}, utc), 200000);
}

TEST(ReportTotals, FixedFeeOnceInTheRangeOfItsFirstEntry) {
    const Calendar utc = Calendar::utc();
    const Company c = newCompany("North", "EUR", std::nullopt, 0);
    Project fee = newProject(c, "Fee", BillingType::fixedFee, 0);
    fee.amountMinor = 500000;
    const InstantRange march{at("2025-03-01 00:00:00.000"), at("2025-04-01 00:00:00.000")};
    ProjectHistory inRange;
    inRange.firstStartedAt = at("2025-03-05 09:00:00.000");
    ProjectHistory before;
    before.firstStartedAt = at("2025-02-05 09:00:00.000");
    // The whole fee falls in the range that holds the project's first entry. A first entry in
    // February means March gets nothing, and a project without history has no entry to charge it
    // by.
    EXPECT_EQ(Report::flatMinor(fee, c, march, {{fee.id, inRange}}, utc), 500000);
    EXPECT_EQ(Report::flatMinor(fee, c, march, {{fee.id, before}}, utc), 0);
    EXPECT_EQ(Report::flatMinor(fee, c, march, {}, utc), 0);
}

}  // namespace
}  // namespace quib::testing
