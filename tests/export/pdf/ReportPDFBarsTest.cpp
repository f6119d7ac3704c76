/*
 * Checks the figures behind the report's bar chart without drawing anything. The first tests call
 * the helpers directly with small numbers: stacked parts, label positions and value texts. The
 * later ones build a chart with chartOf, turn it into ReportPDFBars and check the widths, labels
 * and scale that come out.
 */
#include <gtest/gtest.h>

#include "export/pdf/ReportPDFBars.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using Part = ReportPDFBars::StackPart;

// The sizes are asserted first because the loop indexes both lists. Heights get a tolerance since
// they come from sums of fractions.
void expectParts(const std::vector<Part>& got, const std::vector<Part>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].height, want[i].height, 1e-9) << i;
        EXPECT_EQ(got[i].separator, want[i].separator) << i;
    }
}

TEST(ReportPDFBarsTest, StackRaisesSmallPartsAtTheTallestPartsExpense) {
    // The heights start as 30, 0.06 and 18. Raising the second to 0.75 takes 0.69 from the
    // tallest, leaving 29.31, and the separator takes 0.75 more, leaving 28.56. The last part has
    // nothing above it to be separated from.
    expectParts(ReportPDFBars::stack({0.5, 0.001, 0.3}, 60, 0.75, 0.75),
                {{28.56, 0.75}, {0.75, 0}, {18, 0}});
}

TEST(ReportPDFBarsTest, StackKeepsHeightsWhenNoPartCanGiveUpTheDeficit) {
    // A lone part of 0.06 has no taller one to take from, so it stays below the minimum.
    expectParts(ReportPDFBars::stack({0.001}, 60, 0.75, 0.75), {{0.06, 0}});
    EXPECT_TRUE(ReportPDFBars::stack({}, 60, 0.75, 0.75).empty());
    // A part no taller than the gap gets none taken from it.
    expectParts(ReportPDFBars::stack({0.0125, 0.5}, 60, 0.75, 0.75), {{0.75, 0}, {30, 0}});
}

TEST(ReportPDFBarsTest, LabelIndicesKeepClearOfTodayAndTheFirst) {
    const auto weeks = ReportPDFBars::labelIndices(53, 7, 3);
    // Multiples of 3, with today's 7 added. 6 and 9 are left out because they lie closer than 3 to
    // it, while 3 and 12 are far enough away.
    EXPECT_EQ(std::vector<int>(weeks.begin(), std::next(weeks.begin(), 6)),
              (std::vector<int>{0, 3, 7, 12, 15, 18}));
    EXPECT_EQ(*weeks.rbegin(), 51);
    EXPECT_TRUE(ReportPDFBars::labelIndices(0, std::nullopt, 1).empty());
    EXPECT_EQ(ReportPDFBars::labelIndices(12, std::nullopt, 1).size(), 12u);
    // Today closer than a stride to the first column gets no label of its own.
    EXPECT_EQ(ReportPDFBars::labelIndices(10, 1, 3), (std::set<int>{0, 3, 6, 9}));
}

TEST(ReportPDFBarsTest, ValueTexts) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{5400, "1h 30m"}, {3900, "1h 05m"}, {2700, "45m"}, {59, "0m"}, {0, ""}, {-5, ""}};
    // Minutes are rounded down, so 59 seconds give "0m", and padded to two digits after hours.
    // Zero and negative times give no text.
    for (const auto& c : cases) EXPECT_EQ(ReportPDFBars::valueText(c.seconds), c.text);
}

TEST(ReportPDFBarsTest, LabelOfAWeekdayBar) {
    ReportPDFBar bar;
    bar.dateText = "2 Jun";
    EXPECT_EQ(bar.label(), "2 Jun");
    bar.weekday = "Mon";
    EXPECT_EQ(bar.label(), "Mon 2 Jun");
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// The columns start a day apart whatever the unit, and the even ones ask for a label. That pattern
// lets the tests tell the chart's own labels from a stride worked out by the bars.
ReportChart chartOf(ReportBucketUnit unit, int columns, std::optional<int> today = std::nullopt) {
    ReportChart chart;
    chart.unit = unit;
    for (int i = 0; i < columns; ++i) {
        ReportChartColumn column;
        column.unit = unit;
        column.start = Instant(std::chrono::hours(24 * i));
        column.dateText = std::to_string(i + 1);
        column.showsLabel = i % 2 == 0;
        if (today && *today == i) column.state = ReportChartColumnState::today;
        chart.columns.push_back(column);
    }
    return chart;
}

TEST(ReportPDFBarsChartTest, WidthsStridesAndValuesFollowTheColumnCount) {
    using Unit = ReportBucketUnit;
    // Seven days would get 511 / 7 * 0.88, about 64, but are expected at 30. Values are shown up
    // to 14 weeks and not at 15. Days keep the chart's own labels, while weeks and months replace
    // them.
    auto week = chartOf(Unit::day, 7);
    week.namesWeekdays = true;
    const struct {
        ReportChart chart;
        double width;
        bool values;
        std::vector<bool> labels;  // of the first four bars
    } cases[] = {
        {week, 30, true, {true, false, true, false}},
        {chartOf(Unit::day, 31), 511.0 / 31 * 0.88, false, {true, false, true, false}},
        {chartOf(Unit::month, 12), 511.0 / 12 * 0.61, true, {true, true, true, true}},
        {chartOf(Unit::week, 53, 7), 511.0 / 53 * 0.61, false, {true, false, false, true}},
        {chartOf(Unit::week, 15), 511.0 / 15 * 0.61, false, {true, true, true, true}},
        {chartOf(Unit::week, 14), 511.0 / 14 * 0.61, true, {true, true, true, true}},
        {chartOf(Unit::day, 0), 30, false, {}},
    };
    for (const auto& c : cases) {
        const ReportPDFBars bars(c.chart);
        // Compared exactly, so the expected widths have to be written in the same order of
        // operations as the code computes them.
        EXPECT_EQ(bars.barWidth, c.width);
        EXPECT_EQ(bars.showsValues, c.values);
        EXPECT_EQ(bars.scaleSeconds, 28'800);
        // The chart without columns lists no labels, so its empty bars are not indexed.
        for (std::size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(bars.bars[i].showsLabel, c.labels[i]) << i;
    }
    const ReportPDFBars weeks(chartOf(Unit::week, 53, 7));
    EXPECT_TRUE(weeks.bars[7].showsLabel);
    EXPECT_FALSE(weeks.bars[6].showsLabel);
    EXPECT_TRUE(weeks.bars[12].showsLabel);
}

TEST(ReportPDFBarsChartTest, ScaleIsNeverShorterThanEightHours) {
    auto chart = chartOf(ReportBucketUnit::day, 2);
    chart.columns[0].seconds = 3 * 3600;
    chart.columns[0].segments = {{DerivedID::make({"c"}), DerivedID::make({"p"}), "#123456", 3 * 3600}};
    auto bars = ReportPDFBars(chart);
    // Three hours on the eight-hour scale: 10,800 / 28,800 = 0.375.
    EXPECT_EQ(bars.bars[0].fraction, 0.375);
    EXPECT_EQ(bars.bars[0].value, "3h 00m");
    EXPECT_EQ(bars.bars[1].value, "");
    // The bar's segment takes the second of the two identifiers given above, not the first.
    EXPECT_EQ(bars.bars[0].segments.front().id, DerivedID::make({"p"}));
    EXPECT_EQ(bars.bars[0].segments.front().fraction, 0.375);
    chart.columns[1].seconds = 36'000;
    // The bars are built again because the chart has changed. Ten hours now exceed the minimum, so
    // they set the scale and that bar fills it.
    bars = ReportPDFBars(chart);
    EXPECT_EQ(bars.scaleSeconds, 36'000);
    EXPECT_EQ(bars.bars[1].fraction, 1);
}

}  // namespace
}  // namespace quib
