/*
 * Checks how a chart is reduced to a layout of unit, column count and whole minutes, and how
 * ChartMotion::between compares two layouts to choose the motion. A change of shape makes the bars
 * rise, a change inside the same shape eases them, and equal layouts stay still.
 */
#include "reports/ReportChartLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ReportValues.hpp"
#include "reports/ReportChart.hpp"

namespace quib {
namespace {

using testing::at;
using Kind = ChartMotion::Kind;

ReportChartSegment chartSegment(const Uuid& company, std::optional<Uuid> project, double seconds) {
    ReportChartSegment segment;
    segment.companyId = company;
    segment.projectId = project;
    segment.seconds = seconds;
    return segment;
}

// Starts lie one day apart whatever the unit, so charts with equally many columns also have equal
// starts and differ only in what a test varies.
ReportChart chartLayoutChart(ReportBucketUnit unit, std::vector<double> columnSeconds) {
    ReportChart chart;
    chart.unit = unit;
    Instant start = at("2024-03-04 00:00:00.000");
    for (const double seconds : columnSeconds) {
        ReportChartColumn column;
        column.start = start;
        column.seconds = seconds;
        chart.columns.push_back(column);
        start += std::chrono::days(1);
    }
    return chart;
}

TEST(ReportChartLayoutTest, ValuesAreCutToWholeMinutes) {
    const Uuid company = Uuid::random();
    const Uuid project = Uuid::random();
    // 119 s is 1 minute and 59 s is 0: the rest is cut, never rounded.
    ReportChart chart = chartLayoutChart(ReportBucketUnit::day, {119, 59});
    chart.columns[0].segments = {chartSegment(company, project, 100),
                                 chartSegment(company, {}, 19)};
    const ReportChartLayout layout(chart);
    EXPECT_EQ(layout.shape, (ReportChartLayout::Shape{ReportBucketUnit::day, 2}));
    ASSERT_EQ(layout.columns.size(), 2u);
    EXPECT_EQ(layout.columns[0].start, at("2024-03-04 00:00:00.000"));
    EXPECT_EQ(layout.columns[0].minutes, 1);
    // A segment is identified by its project, or by its company when it has none.
    EXPECT_EQ(layout.columns[0].segments,
              (std::vector<ReportChartLayout::Segment>{{project, 1}, {company, 0}}));
    EXPECT_EQ(layout.columns[1].minutes, 0);

    const ReportChartLayout empty(chartLayoutChart(ReportBucketUnit::week, {}));
    EXPECT_EQ(empty.shape, (ReportChartLayout::Shape{ReportBucketUnit::week, 0}));
    EXPECT_TRUE(empty.columns.empty());
    // NaN counts as 0 minutes; converting it straight to an integer would be undefined behaviour.
    EXPECT_EQ(ReportChartLayout(chartLayoutChart(ReportBucketUnit::day, {std::nan("")}))
                  .columns[0]
                  .minutes,
              0);
}

TEST(ReportChartLayoutTest, MotionDependsOnShapeAndWholeMinutes) {
    const auto layoutOf = [](ReportBucketUnit unit, std::vector<double> seconds) {
        return ReportChartLayout(chartLayoutChart(unit, std::move(seconds)));
    };
    using Unit = ReportBucketUnit;
    struct Case {
        const char* name;
        // Empty when no chart was shown before.
        std::optional<ReportChartLayout> previous;
        ReportChartLayout next;
        Kind motion;
    };
    // 600 s and 630 s are both 10 minutes, so nothing moves, while 599 s is 9 minutes and the step
    // to 600 s eases.
    const std::vector<Case> cases = {
        {"first chart", std::nullopt, layoutOf(Unit::day, {600}), Kind::rise},
        {"seconds within a minute", layoutOf(Unit::day, {600}), layoutOf(Unit::day, {630}),
         Kind::still},
        {"a minute passed", layoutOf(Unit::day, {599}), layoutOf(Unit::day, {600}), Kind::ease},
        {"another unit", layoutOf(Unit::week, {600}), layoutOf(Unit::month, {600}), Kind::rise},
        {"another column count", layoutOf(Unit::day, {600}), layoutOf(Unit::day, {600, 0}),
         Kind::rise},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChartMotion::between(c.previous, c.next), c.motion) << c.name;

    const Uuid company = Uuid::random();
    ReportChart one = chartLayoutChart(Unit::day, {600});
    one.columns[0].segments = {chartSegment(company, Uuid::random(), 600)};
    ReportChart other = one;
    // Same shape and same 10 minutes, but the segment is now identified by the company, which is
    // enough to ease.
    other.columns[0].segments = {chartSegment(company, std::nullopt, 600)};
    EXPECT_EQ(ChartMotion::between(ReportChartLayout(one), ReportChartLayout(other)), Kind::ease);
    // Two layouts built separately from one chart must hash alike, as hashed containers require of
    // equal keys.
    EXPECT_EQ(std::hash<ReportChartLayout>{}(ReportChartLayout(one)),
              std::hash<ReportChartLayout>{}(ReportChartLayout(one)));
}

}  // namespace
}  // namespace quib
