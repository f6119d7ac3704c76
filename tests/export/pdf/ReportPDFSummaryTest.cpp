#include <gtest/gtest.h>

#include "export/pdf/ReportPDFLayout.hpp"
#include "export/pdf/ReportPDFSummary.hpp"
#include "export/pdf/ReportPDFTotals.hpp"

namespace quib {
namespace {

TEST(ReportPDFSummaryTest, CapacitiesLeaveRoomForTheChart) {
    // (686.25 - 108.975 - 3 - 51.75) / 15.75 = 33.17: 34 items.
    EXPECT_EQ(ReportPDFSummary::maxItems(108.975), 34);
    // (686.25 - 108.975 - 3 - 93) / 15 = 32.08 and with a note (… - 110.25) / 15 = 30.93.
    EXPECT_EQ(ReportPDFSummary::maxBillable(108.975, false), 33);
    EXPECT_EQ(ReportPDFSummary::maxBillable(108.975, true), 31);
    EXPECT_EQ(ReportPDFSummary::maxItems(5000), 1);
    EXPECT_EQ(ReportPDFSummary::maxBillable(5000, true), 1);
}

TEST(ReportPDFSummaryTest, MostItemsStillEndAboveTheTableBottom) {
    for (double chart : {63.525, 108.975, 119.475, 270.0}) {
        ReportPDFSummary summary;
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
    EXPECT_EQ(summary.effortBarTop(), 67.5);
    summary.roundingNote = "Billed time rounded up to 15 min per entry";
    EXPECT_DOUBLE_EQ(summary.effortBarTop(), 75.6);
    summary.billable = {"€1.00", "$2.00"};
    EXPECT_EQ(summary.billableBaselines(), (std::vector<double>{79.125, 94.125}));
    EXPECT_EQ(summary.roundingNoteBaseline(), 112.875);
    EXPECT_EQ(summary.height(), 112.875 + 12.375 + 3);
    summary.roundingNote.reset();
    EXPECT_EQ(summary.effortBarTop(), 94.125 + 13.875);
    summary.items.resize(6);
    EXPECT_DOUBLE_EQ(summary.effortBarTop(), 38.475 + 5 * 15.75 + 13.275);
}

TEST(ReportPDFTotalsTest, TextJoinsEveryTotal) {
    ReportPDFTotals totals{"3 entries", "2h 00m 00s", "—", {"€10.00"}, {}};
    EXPECT_EQ(totals.text(), "3 entries \u00B7 2h 00m 00s \u00B7 — billed \u00B7 €10.00");
    EXPECT_EQ(totals.lines(), 1);
    totals.extras = {{std::string(ReportPDFTotals::flatLabel), "€500.00"},
                     {std::string(ReportPDFTotals::grandLabel), "€510.00"}};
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
