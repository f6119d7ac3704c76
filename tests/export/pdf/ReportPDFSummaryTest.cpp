/*
 * Checks the texts, folding, colours and geometry of the PDF summary, and the joined text of the
 * totals. The content tests build a report, construct a summary with a limit for items and one for
 * currency lines, and compare what it lists with the report's own sums. The geometry tests start
 * from an empty summary and resize or fill its lists, since positions there follow from how many
 * lines each column holds. The capacity tests tie the two together: the limits must be the largest
 * counts that still leave room for the chart.
 */
#include <gtest/gtest.h>

#include "export/pdf/ReportPDFLayout.hpp"
#include "export/pdf/ReportPDFSummary.hpp"
#include "export/pdf/ReportPDFTotals.hpp"
#include "../ExportFixture.hpp"

namespace quib {
namespace {

using namespace exporttest;

// One company with `count` projects of an hour each, project n carrying n extra minutes.
Report oneCompanyReport(int count, bool billing = true) {
    // Entry n falls on day 2 + n of May, so count has to stay at 30 or below for the dates to
    // exist.
    const Company acme = company("Acme");
    std::vector<Project> projects;
    std::vector<ReportEntry> entries;
    for (int n = 0; n < count; ++n) {
        projects.push_back(project(acme, "P" + std::to_string(n)));
        entries.push_back(entry(acme, projects.back(), at(2024, 5, 2 + n, 9), 3600 + 60.0 * n));
        entries.back().amountMinor = 6000 + 100 * n;
    }
    Report r = report({acme}, projects, entries, billing);
    // The report is narrowed to its one company, the case in which the summary lists projects
    // instead of companies.
    r.companyIds = std::set<Uuid>{acme.id};
    return r;
}

TEST(ReportPDFSummaryTest, ShareTexts) {
    // Rounding may not hide a remainder: 0.4% reads "<1%" instead of 0%, and 99.6% stays at 99%
    // because 100% is kept for the whole. Otherwise halves go up, 42.5% to 43%. A total of zero
    // gives 0% without dividing.
    const struct {
        double seconds, total;
        const char* text;
    } cases[] = {
        {4, 1000, "<1%"}, {996, 1000, "99%"}, {1000, 1000, "100%"}, {0, 1000, "0%"},
        {425, 1000, "43%"}, {0, 0, "0%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportPDFSummary::shareText(c.seconds, c.total), c.text) << c.seconds;
    }
}

TEST(ReportPDFSummaryTest, BillingTexts) {
    const Company acme = company("Acme");
    Project p = project(acme, "Site");
    const Currency eur("EUR");
    // A rate of zero counts as no rate, so the billing type is named instead of a price.
    p.rateMinor = 0;
    EXPECT_EQ(ReportPDFSummary::billingText(p, eur, "en_GB"), "Hourly");
    p.billingType = BillingType::prepaidHours;
    EXPECT_EQ(ReportPDFSummary::billingText(p, eur, "en_GB"), "Prepaid hours");
    p.billingType = BillingType::hourly;
    // Rates are in minor units: 8000 is a whole 80 euros and drops its decimals, while 8050 keeps
    // both digits.
    p.rateMinor = 8000;
    EXPECT_EQ(ReportPDFSummary::billingText(p, eur, "en_GB"), "\u20AC80/hr");
    p.rateMinor = 8050;
    EXPECT_EQ(ReportPDFSummary::billingText(p, eur, "en_GB"), "\u20AC80.50/hr");
    // The rate of 8050 is still set here, and a fixed fee must ignore it, as must the non-billable
    // type below.
    p.billingType = BillingType::fixedFee;
    EXPECT_EQ(ReportPDFSummary::billingText(p, eur, "en_GB"), "Fixed fee");
    p.billingType = BillingType::nonBillable;
    EXPECT_EQ(ReportPDFSummary::billingText(p, eur, "en_GB"), "Non-billable");
}

TEST(ReportPDFSummaryTest, OneCompanyListsProjectsAndFoldsTheRest) {
    const Report r = oneCompanyReport(6);
    // Four lines hold three projects and one fold line, so P3, P4 and P5 are folded. The tracked
    // time is six hours plus 0 + 1 + 2 + 3 + 4 + 5 minutes.
    const ReportPDFSummary summary(r, 4, 10, "en_GB", LevelNames{});
    EXPECT_EQ(summary.itemsLabel, "BY PROJECT");
    EXPECT_EQ(summary.tracked, "6h 15m");
    ASSERT_EQ(summary.items.size(), 4u);
    EXPECT_EQ(summary.items[0].name, "P0");
    EXPECT_EQ(summary.items[0].detail, "\u20AC60/hr");
    EXPECT_EQ(summary.items[0].duration, "1h 00m");
    EXPECT_EQ(summary.items[0].amount, Currency("EUR").formatMinor(r.companies[0].projects[0].amountMinor, "en_GB"));
    const auto& more = summary.items[3];
    EXPECT_EQ(more.name, "3 more");
    EXPECT_EQ(more.colorHex, "#8E8E93");
    // The fold line stands for several projects but takes the id of the first one hidden.
    EXPECT_EQ(more.id, r.companies[0].projects[3].project.id);
    EXPECT_EQ(more.detail, "");
    // The three hidden hours and 3 + 4 + 5 minutes.
    EXPECT_EQ(more.duration, "3h 12m");
    // 11520 of 22500 seconds is 51.2%.
    EXPECT_EQ(more.share, "51%");
    std::int64_t hidden = 0;
    for (std::size_t i = 3; i < 6; ++i) hidden += r.companies[0].projects[i].amountMinor;
    EXPECT_EQ(more.amount, Currency("EUR").formatMinor(hidden, "en_GB"));
    ASSERT_EQ(summary.effort.size(), 4u);
    // The bar folds at the same point as the list, so its last segment covers the same 11520
    // seconds.
    EXPECT_DOUBLE_EQ(summary.effort[3].fraction, (3 * 3600 + 720) / r.totalSeconds);
    EXPECT_EQ(summary.effort[3].colorHex, "#8E8E93");

    // No room at all: everything folds into one line.
    const ReportPDFSummary tight(r, 0, 10, "en_GB", LevelNames{});
    ASSERT_EQ(tight.items.size(), 1u);
    EXPECT_EQ(tight.items[0].name, "6 more");
    EXPECT_EQ(tight.items[0].share, "100%");
    // Folding a lone project would save no line, so it keeps its own name even when the limit is
    // negative.
    const ReportPDFSummary single(oneCompanyReport(1), -3, 10, "en_GB", LevelNames{});
    ASSERT_EQ(single.items.size(), 1u);
    EXPECT_EQ(single.items[0].name, "P0");
}

TEST(ReportPDFSummaryTest, BillingOffKeepsTheRoundingNoteAndDropsMoney) {
    Report r = oneCompanyReport(2, false);
    // Rounding applies to time, so its note has to survive without billing.
    r.billingIncrementMinutes = 15;
    const ReportPDFSummary summary(r, 10, 10, "en_GB", LevelNames{});
    EXPECT_TRUE(summary.billable.empty());
    EXPECT_EQ(summary.roundingNote, "Billed time rounded up to 15 min per entry");
    for (const auto& item : summary.items) EXPECT_EQ(item.detail, "");
}

TEST(ReportPDFSummaryTest, ColoursComeFromTheSliceThenTheProjectThenTheCompany) {
    Report r = oneCompanyReport(2);
    // Spaces around a colour are trimmed, and a colour of spaces alone counts as none.
    r.companies[0].projects[0].project.colorHex = "  #123456 ";
    r.companies[0].projects[1].project.colorHex = "   ";
    // Only the first project keeps a slice; the second has neither slice nor usable colour and
    // falls back to the company's.
    r.projects = {r.projects[0]};
    r.projects[0].colorHex = "#ABCDEF";
    ReportPDFSummary summary(r, 10, 10, "en_GB", LevelNames{});
    EXPECT_EQ(summary.items[0].colorHex, "#ABCDEF");
    EXPECT_EQ(summary.items[1].colorHex, "#F97316");
    // Without slices the first project's own colour shows through.
    r.projects.clear();
    summary = ReportPDFSummary(r, 10, 10, "en_GB", LevelNames{});
    EXPECT_EQ(summary.items[0].colorHex, "#123456");
}

TEST(ReportPDFSummaryTest, SeveralCompaniesAndTheirCurrencies) {
    std::vector<Company> companies;
    std::vector<Project> projects;
    std::vector<ReportEntry> entries;
    const char* codes[] = {"EUR", "USD", "GBP", "CHF", "JPY"};
    for (int n = 0; n < 5; ++n) {
        Company c = company("C" + std::to_string(n));
        c.currencyCode = codes[n];
        companies.push_back(c);
        // The last company bills nothing: its line has no currency.
        projects.push_back(project(c, "A", n == 4 ? BillingType::nonBillable : BillingType::hourly));
        entries.push_back(entry(c, projects.back(), at(2024, 5, 3, 9 + n), 1800));
        entries.back().amountMinor = n == 4 ? 0 : 5000 + n;
        projects.push_back(project(c, "B", BillingType::nonBillable));
        entries.push_back(entry(c, projects.back(), at(2024, 5, 4, 9 + n), 600));
        // Both entries just added for this company take its currency; two were pushed in this
        // pass, so the subtraction can't wrap.
        for (std::size_t i = entries.size() - 2; i < entries.size(); ++i) {
            entries[i].currency = Currency(codes[n]);
        }
    }
    const Report r = report(companies, projects, entries);
    LevelNames personal;
    personal.preset = LevelNames::Preset::personal;

    const ReportPDFSummary summary(r, 3, 3, "en_GB", personal);
    EXPECT_EQ(summary.itemsLabel, "BY AREA");
    // Four currencies with money: two lines and an overflow line.
    ASSERT_EQ(summary.billable.size(), 3u);
    EXPECT_EQ(summary.billable[0], Currency("EUR").formatMinor(r.currencies[0].amountMinor, "en_GB"));
    EXPECT_EQ(summary.billable[2], "2 more currencies");
    ASSERT_EQ(summary.items.size(), 3u);
    EXPECT_EQ(summary.items[0].detail, "A, B");
    EXPECT_EQ(summary.items[2].name, "3 more");
    // C2, C3 and C4 are folded, but C4 bills nothing, so only GBP and CHF are counted.
    EXPECT_EQ(summary.items[2].amount, "2 currencies");

    const ReportPDFSummary lastOnly(r, 5, 10, "en_GB", personal);
    EXPECT_EQ(lastOnly.billable.size(), 4u);
    // With room for all five companies, the one without billed money shows a dash.
    EXPECT_EQ(lastOnly.items[4].amount, "\u2014");
}

TEST(ReportPDFSummaryTest, CapacitiesLeaveRoomForTheChart) {
    // (686.25 - 108.975 - 3 - 51.75) / 15.75 = 33.17: 34 items.
    EXPECT_EQ(ReportPDFSummary::maxItems(108.975), 34);
    // (686.25 - 108.975 - 3 - 93) / 15 = 32.08 and with a note (… - 110.25) / 15 = 30.93.
    EXPECT_EQ(ReportPDFSummary::maxBillable(108.975, false), 33);
    EXPECT_EQ(ReportPDFSummary::maxBillable(108.975, true), 31);
    // A chart taller than the page would give a negative count; at least one line is always
    // granted.
    EXPECT_EQ(ReportPDFSummary::maxItems(5000), 1);
    EXPECT_EQ(ReportPDFSummary::maxBillable(5000, true), 1);
}

TEST(ReportPDFSummaryTest, MostItemsStillEndAboveTheTableBottom) {
    for (double chart : {63.525, 108.975, 119.475, 270.0}) {
        ReportPDFSummary summary;
        // Blank items are enough, because the height depends on their number. One more must
        // overflow, which proves the limit is neither too high nor too low.
        summary.items.resize(static_cast<std::size_t>(ReportPDFSummary::maxItems(chart)));
        EXPECT_LE(ReportPDFLayout::headerHeight + summary.height() + chart, ReportPDFLayout::tableBottom);
        summary.items.emplace_back();
        EXPECT_GT(ReportPDFLayout::headerHeight + summary.height() + chart, ReportPDFLayout::tableBottom);
    }
}

TEST(ReportPDFSummaryTest, Geometry) {
    ReportPDFSummary summary;
    EXPECT_FALSE(summary.showsAmounts());
    EXPECT_EQ(summary.roundingNoteBaseline(), 44.474999999999994 + 18.75);
    // With nothing listed the bar rests at a minimum top of 67.5. A note pushes it to 63.225 +
    // 12.375 = 75.6.
    EXPECT_EQ(summary.effortBarTop(), 67.5);
    summary.roundingNote = "Billed time rounded up to 15 min per entry";
    EXPECT_DOUBLE_EQ(summary.effortBarTop(), 75.6);
    summary.billable = {"€1.00", "$2.00"};
    EXPECT_EQ(summary.billableBaselines(), (std::vector<double>{79.125, 94.125}));
    // The note sits 18.75 below the last currency line, 94.125 here, and so moves down as lines
    // are added.
    EXPECT_EQ(summary.roundingNoteBaseline(), 112.875);
    EXPECT_EQ(summary.height(), 112.875 + 12.375 + 3);
    summary.roundingNote.reset();
    EXPECT_EQ(summary.effortBarTop(), 94.125 + 13.875);
    summary.items.resize(6);
    // Six items reach 130.5, below the 108 of the currency column, and the lower end places the
    // bar.
    EXPECT_DOUBLE_EQ(summary.effortBarTop(), 38.475 + 5 * 15.75 + 13.275);
}

TEST(ReportPDFTotalsTest, TextJoinsEveryTotal) {
    // The dash is a billed time that is present but has no value, so it still gets its "billed"
    // suffix. A nullopt, as in the last case, drops that part altogether.
    ReportPDFTotals totals{"3 entries", "2h 00m 00s", "—", {"€10.00"}, {}};
    EXPECT_EQ(totals.text(), "3 entries \u00B7 2h 00m 00s \u00B7 — billed \u00B7 €10.00");
    EXPECT_EQ(totals.lines(), 1);
    totals.extras = {{std::string(ReportPDFTotals::flatLabel), "€500.00"},
                     {std::string(ReportPDFTotals::grandLabel), "€510.00"}};
    // One amount and two extras make three lines; the entry count and duration add none.
    EXPECT_EQ(totals.lines(), 3);
    EXPECT_EQ(totals.text(),
              "3 entries \u00B7 2h 00m 00s \u00B7 — billed \u00B7 €10.00 \u00B7 Retainers and fixed "
              "fees \u00B7 €500.00 \u00B7 Total \u00B7 €510.00");
    const ReportPDFTotals off{"0 entries", "0s", std::nullopt, {}, {}};
    EXPECT_EQ(off.text(), "0 entries \u00B7 0s");
    EXPECT_EQ(off.lines(), 0);
}

}  // namespace
}  // namespace quib
