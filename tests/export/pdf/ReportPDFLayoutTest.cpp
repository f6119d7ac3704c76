/*
 * Pins the measurements of the PDF layout: the fixed positions first, then the heights that depend
 * on row type, number of totals lines and number of timeline lanes. Values are mostly compared
 * with exact equality, because pagination decides on page breaks from sums of these numbers and a
 * last-bit difference could move a block.
 */
#include <gtest/gtest.h>

#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using L = ReportPDFLayout;

TEST(ReportPDFLayoutTest, ConstantsAreExactPixelProducts) {
    // One pixel is 0.75 points, so px(56) is 42. Some expected values stay written as products
    // because the rounded decimal could be a different double.
    const struct {
        double value;
        double expected;
    } cases[] = {
        {L::margin, 42},
        {L::contentWidth, 511},
        {L::contentRight, 553},
        {L::tableBottom, 768.75},
        {L::footerRule, 792.75},
        {L::footerBaseline, 807.375},
        {L::footerNoteBaseline, 819},
        {L::headerHeight, 82.5},
        {L::headerSubtitleBaseline, 92.7 * 0.75},
        {L::smallHeaderHeight, 73.5},
        {L::summaryTrackedBaseline, 44.474999999999994},
        {L::timelineFirstLaneTop, 33.525000000000006},
        {L::timelineTrackX, 216.7 * 0.75},
        {L::barsHeight, 145.3 * 0.75},
        {L::barsWithValuesHeight, 159.3 * 0.75},
        {L::barsLabelPitch, 28},
        {L::tableHeadHeight, 44.25},
        {L::groupHeaderHeight, 20.25},
        {L::rowDivider, 0.75},
        {L::totalsFirstBaseline, 18.7 * 0.75},
        {L::px(0), 0},
        {L::px(56), L::margin},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected);
    EXPECT_EQ(L::margin + L::contentWidth, L::contentRight);
    // 73.5 + 44.25: the top of the table body on the pages after the first.
    EXPECT_EQ(L::smallHeaderHeight + L::tableHeadHeight, 117.75);
    // The rule fills the last 0.75 points of its block, so it starts that much above the bottom
    // edge.
    EXPECT_EQ(L::headerRule, L::headerHeight - 0.75);
    EXPECT_EQ(L::tableHeadRule, L::tableHeadHeight - 0.75);
}

TEST(ReportPDFLayoutTest, RowHeightsAndBaselines) {
    const struct {
        bool twoLines;
        bool grouped;
        double height, first, second;
    } cases[] = {
        {false, false, 21.75, 13.5, 23.25},
        {true, false, 30, 13.274999999999999, 23.25},
        {false, true, 20.25, 12.75, 22.5},
        {true, true, 28.5, 16.7 * 0.75, 22.5},
    };
    // A second line adds 8.25 points in both table forms, and a row under a day header is 1.5
    // lower than in the flat table: 30 against 28.5.
    for (const auto& c : cases) {
        EXPECT_EQ(L::rowHeight(c.twoLines, c.grouped), c.height);
        EXPECT_EQ(L::rowFirstBaseline(c.twoLines, c.grouped), c.first);
        EXPECT_EQ(L::rowSecondBaseline(c.grouped), c.second);
    }
    EXPECT_EQ(L::rowHeight(false, true), L::groupHeaderHeight);
}

TEST(ReportPDFLayoutTest, TotalsAndTimelineHeights) {
    // No lines count as one. The first line needs 21 points and each further one 13.5, so three
    // need 21 + 27 = 48.
    EXPECT_EQ(L::totalsHeight(0), 21);
    EXPECT_EQ(L::totalsHeight(1), 21);
    EXPECT_EQ(L::totalsHeight(3), 48);
    // The fixed part is px(61.7) taken exactly, so the sums carry its last bit.
    EXPECT_EQ(L::timelineHeight(0), 61.7 * 0.75 + 17.25);
    EXPECT_EQ(L::timelineHeight(1), 61.7 * 0.75 + 17.25);
    EXPECT_EQ(L::timelineHeight(4), 61.7 * 0.75 + 4 * 17.25);
    EXPECT_DOUBLE_EQ(L::timelineHeight(1), 63.525);
    EXPECT_DOUBLE_EQ(L::timelineHeight(4), 115.275);
    // Each lane adds 17.25; zero or negative lane counts are raised to one.
    EXPECT_EQ(L::timelineHeight(-2), L::timelineHeight(1));
}

}  // namespace
}  // namespace quib
