/*
 * Checks the rows and texts that ReportSummary derives from a Report. One company gives a row per
 * project, two give a row per company, and a default Report gives no rows. The reports are filled
 * in by hand on top of companyWithProjects, so seconds, money and totals are set one by one and
 * need not agree with each other.
 */
#include "reports/ReportSummary.hpp"

#include <gtest/gtest.h>

#include "ReportViewValues.hpp"

namespace quib {
namespace {

using testing::companyWithProjects;

TEST(ReportSummary, OneCompanyGivesProjectRows) {
    Report report;
    auto acme = companyWithProjects(
        "Acme", "#3B82F6",
        {{"Site", "#F97316"}, {"Blank", "  "}, {"Free", std::nullopt, BillingType::nonBillable}});
    acme.projects[0].seconds = 3000;
    acme.projects[0].amountMinor = 1250;
    acme.projects[1].seconds = 1000;
    acme.projects[2].seconds = 0;
    // The project is non-billable, so this amount must stay out of its row: the billing type
    // decides, not the money stored.
    acme.projects[2].amountMinor = 500;
    report.companies = {acme};
    // The share is a project's seconds over this total: 3000 / 4000 = 0.75 for the first row.
    report.totalSeconds = 4000;
    auto rows = ReportSummary::items(report, "en_US");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, acme.projects[0].project.id);
    EXPECT_EQ(rows[0].projectName, "Site");
    EXPECT_EQ(rows[0].companyName, "Acme");
    EXPECT_EQ(rows[0].colorHex, "#F97316");
    EXPECT_DOUBLE_EQ(rows[0].share, 0.75);
    EXPECT_EQ(rows[0].amountText, "$12.50");
    // A blank colour falls back to the company's; nothing billed, no money.
    EXPECT_EQ(rows[1].colorHex, "#3B82F6");
    EXPECT_EQ(rows[1].amountText, std::nullopt);
    EXPECT_EQ(rows[2].colorHex, "#3B82F6");
    EXPECT_EQ(rows[2].amountText, std::nullopt);

    // A slice's colour wins.
    report.projects = ProjectSlice::build(report.companies, ReportColoring::automatic);
    rows = ReportSummary::items(report, "en_US");
    EXPECT_EQ(rows[2].colorHex, "#3DBFB0");
    EXPECT_EQ(rows[2].colorHex, report.projects[2].colorHex);
}

TEST(ReportSummary, SeveralCompaniesGiveCompanyRows) {
    Report report;
    auto acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}}, "EUR");
    acme.seconds = 100;
    acme.amountMinor = 2000;
    auto free =
        companyWithProjects("Free", "#22C55E", {{"Help", std::nullopt, BillingType::nonBillable}});
    // Money on a company whose only project is non-billable, which must give no amount text.
    free.amountMinor = 700;
    report.companies = {acme, free};
    // With no total time every share is 0.
    const auto rows = ReportSummary::items(report, "en_GB");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, acme.company.id);
    EXPECT_EQ(rows[0].projectName, std::nullopt);
    EXPECT_EQ(rows[0].colorHex, "#3B82F6");
    EXPECT_EQ(rows[0].share, 0);
    EXPECT_EQ(rows[0].amountText, "€20.00");
    EXPECT_EQ(rows[1].amountText, std::nullopt);
    EXPECT_TRUE(ReportSummary::items(Report(), "en_GB").empty());
}

TEST(ReportSummary, TrackedTextAndNonZeroMoney) {
    Report report;
    report.totalSeconds = 3660;
    // Only an exact zero is left out of the billable totals; the negative amount stays, and the
    // order is kept.
    report.currencies = {{Currency("EUR"), 0}, {Currency("USD"), 150}, {Currency("GBP"), -20}};
    EXPECT_EQ(ReportSummary::trackedText(report), "1h 01m");
    EXPECT_EQ(ReportSummary::billableTotals(report),
              (std::vector<CurrencyTotal>{{Currency("USD"), 150}, {Currency("GBP"), -20}}));
}

}  // namespace
}  // namespace quib
