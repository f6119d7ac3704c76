/*
 * Checks which segment of a stacked bar lies under a point, and the texts and colours a column and
 * its rows show. The bars come from a helper that keeps the column's seconds equal to the sum of
 * its segments.
 */
#include "reports/ReportChartColumn.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

// Random ids make the segments unequal, so comparing a result with one of them tells which was
// hit.
ReportChartColumn column(std::vector<double> segmentSeconds) {
    ReportChartColumn c;
    for (double seconds : segmentSeconds) {
        c.segments.push_back({Uuid::random(), Uuid::random(), "#3B82F6", seconds});
        c.seconds += seconds;
    }
    return c;
}

TEST(ReportChartColumn, SegmentUnderAPointOwnsTheGapAboveIt) {
    // 1 h under 3 h in a bar 100 high with a gap of 2: 98 to share.
    const ReportChartColumn c = column({3600, 10800});
    auto hit = [&](double height) { return c.segment(20, height, 40, 10, 100, 2); };
    EXPECT_EQ(hit(0), c.segments[0]);
    // The lower share is 3600 / 14400 * 98 = 24.5, and the gap of 2 above it moves the border to
    // 26.5.
    EXPECT_EQ(hit(26.49), c.segments[0]);
    EXPECT_EQ(hit(26.5), c.segments[1]);
    EXPECT_EQ(hit(100), c.segments[1]);
    EXPECT_EQ(hit(100.5), std::nullopt);
    EXPECT_EQ(hit(-0.1), std::nullopt);
    // Beside the bar but inside the slot; exactly on the edge is inside.
    EXPECT_EQ(c.segment(14.9, 10, 40, 10, 100, 2), std::nullopt);
    // A bar 10 wide centred in a slot of 40 runs from 15 to 25.
    EXPECT_EQ(c.segment(15, 10, 40, 10, 100, 2), c.segments[0]);
}

TEST(ReportChartColumn, LowBarsAnswerInTheirFirstPoint) {
    const ReportChartColumn c = column({60});
    // A bar 0.3 high still answers up to a height of 1.
    EXPECT_EQ(c.segment(20, 0.5, 40, 10, 0.3, 2), c.segments[0]);
    EXPECT_EQ(c.segment(20, 1.5, 40, 10, 0.3, 2), std::nullopt);
    EXPECT_EQ(c.segment(20, 0.3, 40, 10, 0.3, 2), c.segments[0]);
    EXPECT_EQ(column({}).segment(20, 0.5, 40, 10, 10, 2), std::nullopt);
}

TEST(ReportChartColumn, Texts) {
    ReportChartColumn c = column({});
    EXPECT_EQ(c.valueText(), "");
    EXPECT_EQ(c.tooltipDetailText(), "tracked · 0 entries");
    c.entryCount = 1;
    c.seconds = 3660;
    EXPECT_EQ(c.valueText(), "1h 01m");
    EXPECT_EQ(c.tooltipDetailText(), "tracked · 1 entry");
    EXPECT_EQ(c.weekdayLabel(), std::nullopt);
    c.weekday = "Tue";
    EXPECT_EQ(c.weekdayLabel(), "Tue");
    // The state wins over the stored weekday name.
    c.state = ReportChartColumnState::today;
    EXPECT_EQ(c.weekdayLabel(), "Today");
    c.agentUncopiedSeconds = 60;
    EXPECT_TRUE(c.hasAgentMarker());
    EXPECT_EQ(c.agentUncopiedText(), "1m");

    ReportChartRow row;
    row.companyColorHex = "#111111";
    EXPECT_EQ(row.colorHex(), "#111111");
    row.projectColorHex = "#222222";
    EXPECT_EQ(row.colorHex(), "#222222");
    // Each colour set here overrides the one before: report, then project, then company.
    row.reportColorHex = "#333333";
    EXPECT_EQ(row.colorHex(), "#333333");
}

}  // namespace
}  // namespace quib
