/*
 * Checks how a report's timeline is folded, scaled and placed, then how the chart chooses between
 * that timeline and bars. The timeline tests call the calculations directly on lanes and instants
 * made here, so each expected value can be worked out by hand. The chart tests start one level
 * higher, from a report without entries, and read the finished ticks, labels and height. Dates are
 * fixed and built through a named time zone, so results don't depend on the machine's clock.
 */
#include <gtest/gtest.h>

#include "export/pdf/ReportPDFLayout.hpp"
#include "export/pdf/ReportPDFTimeline.hpp"

namespace quib {
namespace {

// The same number gives the same id, which is how two lanes come to belong to one project.
Uuid project(int n) { return DerivedID::make({"project", std::to_string(n)}); }

ReportPDFTimelineLane lane(int projectNumber, int entry, double from) {
    ReportPDFTimelineLane result;
    result.id = project(projectNumber);
    result.colorHex = "#112233";
    result.name = "P" + std::to_string(projectNumber);
    result.blocks = {{DerivedID::make({"entry", std::to_string(entry)}), from, from + 0.01}};
    return result;
}

// Each later lane begins 0.05 further left: lane 0 at 0.9, lane 11 at 0.35, lane 12 at 0.30. Lane
// order is thus the reverse of time order, so a test can tell whether merged blocks were sorted.
// The index doubles as entry number, keeping blocks distinct even when a project repeats.
std::vector<ReportPDFTimelineLane> lanesOf(const std::vector<int>& projects) {
    std::vector<ReportPDFTimelineLane> lanes;
    for (std::size_t i = 0; i < projects.size(); ++i) {
        lanes.push_back(lane(projects[i], static_cast<int>(i), 0.9 - 0.05 * static_cast<double>(i)));
    }
    return lanes;
}

TEST(ReportPDFTimelineTest, TwelveLanesStay) {
    const auto lanes = lanesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // Whole lanes are compared, so any change of order, colour or name would show when nothing
    // needs folding.
    EXPECT_EQ(ReportPDFTimeline::capped(lanes, ReportPDFTimeline::maxLanes, LevelNames{}), lanes);
}

TEST(ReportPDFTimelineTest, ThirteenLanesFoldIntoElevenAndAGreyLane) {
    const auto lanes = lanesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const auto capped = ReportPDFTimeline::capped(lanes, 12, LevelNames{});
    // The grey lane counts towards the limit: 11 lanes stay and the last two share the twelfth.
    ASSERT_EQ(capped.size(), 12u);
    const auto& more = capped.back();
    EXPECT_EQ(more.name, "2 more Projects");
    EXPECT_EQ(more.colorHex, "#8E8E93");
    // The merged lane takes the id of the first lane folded into it.
    EXPECT_EQ(more.id, project(11));
    EXPECT_EQ(more.detail, std::nullopt);
    ASSERT_EQ(more.blocks.size(), 2u);
    // Sorted by where they begin: the last lane's block starts earlier.
    EXPECT_EQ(more.blocks[0], lanes[12].blocks[0]);
    EXPECT_EQ(more.blocks[1], lanes[11].blocks[0]);
}

TEST(ReportPDFTimelineTest, FoldingNeverSplitsARunOfOneProject) {
    // Keeping 11 lanes would part the two lanes of project 10, at indexes 10 and 11. The cut moves
    // back before both, leaving 10 lanes plus the grey one.
    auto capped = ReportPDFTimeline::capped(lanesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11}), 12,
                                            LevelNames{});
    ASSERT_EQ(capped.size(), 11u);
    // The name counts distinct projects, not lanes: three blocks come from projects 10 and 11.
    EXPECT_EQ(capped.back().name, "2 more Projects");
    EXPECT_EQ(capped.back().blocks.size(), 3u);

    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    // One project fills all 13 lanes, so the cut moves back to the very start and only the merged
    // lane is left. Its name also covers the singular and the preset's own noun.
    capped = ReportPDFTimeline::capped(lanesOf(std::vector<int>(13, 4)), 12, creator);
    ASSERT_EQ(capped.size(), 1u);
    EXPECT_EQ(capped.front().name, "1 more Video");
}

TEST(ReportPDFTimelineTest, AxisPicksTheFirstStepThatReachesTheLastInstant) {
    const Calendar london("Europe/London");
    const auto at = [&](int day, int h, int m = 0) { return *london.instant(2025, 6, day, h, m); };
    const Instant midnight = at(3, 0);
    using Axis = ReportPDFTimeline::Axis;
    // In the expected axes the last three numbers are the step in hours, the number of steps and
    // the first hour. The end lies a quarter step past the last tick: 8 + 6 × 2 = 20:00, plus 30
    // minutes. Work from 20:00 to 23:00 pulls the start back to 12:00, so that the last tick falls
    // on midnight. From 01:00 to 23:30 the 12 hours of a two-hour step are too few, so the step
    // becomes four.
    const struct {
        Instant first, last;
        Axis axis;
    } cases[] = {
        {at(2, 9), at(2, 17), {at(2, 8), at(2, 20, 30), 2, 6, 8}},
        {at(2, 9, 10), at(2, 17, 30), {at(2, 8), at(2, 20, 30), 2, 6, 8}},
        {at(2, 20), at(2, 23), {at(2, 12), at(3, 0, 30), 2, 6, 12}},
        {at(2, 1), at(2, 23, 30), {at(2, 0), at(3, 1), 4, 6, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportPDFTimeline::axis(c.first, c.last, midnight, london), c.axis);
    }
    // Nothing fits a span of more than a day: it is used as it stands.
    const Axis wide = ReportPDFTimeline::axis(at(2, 1), at(4, 1), midnight, london);
    EXPECT_EQ(wide, (Axis{at(2, 1), at(4, 1), 6, 1, 1}));
}

TEST(ReportPDFTimelineTest, HourDatesCountWholeDaysOutsideTheDay) {
    const Calendar london("Europe/London");
    const auto at = [&](int month, int day, int h) { return *london.instant(2025, month, day, h); };
    // Hours count from the start of the day that holds the given instant; its own 15:00 has no
    // effect.
    EXPECT_EQ(ReportPDFTimeline::date(24, at(6, 2, 15), london), at(6, 3, 0));
    EXPECT_EQ(ReportPDFTimeline::date(-1, at(6, 2, 15), london), at(6, 1, 23));
    EXPECT_EQ(ReportPDFTimeline::date(-24, at(6, 2, 15), london), at(6, 1, 0));
    // 01:00 does not exist on the day the clocks go forward: the moment of the change.
    EXPECT_EQ(ReportPDFTimeline::date(1, at(3, 30, 12), london), at(3, 30, 1));
    // These are clock hours, not elapsed ones: 00:00 and 02:00 are one real hour apart on this
    // day.
    EXPECT_EQ(ReportPDFTimeline::date(2, at(3, 30, 12), london) - ReportPDFTimeline::date(0, at(3, 30, 12), london),
              std::chrono::hours(1));
}

TEST(ReportPDFTimelineTest, FractionOfAnEmptySpanIsZero) {
    ReportPDFTimeline timeline;
    timeline.start = timeline.end = Instant(std::chrono::hours(10));
    // With start equal to end there is no length to divide by, so the answer is fixed at 0.
    EXPECT_EQ(timeline.fraction(Instant(std::chrono::hours(11))), 0);
    timeline.end = Instant(std::chrono::hours(14));
    EXPECT_EQ(timeline.fraction(Instant(std::chrono::hours(11))), 0.25);
    // Instants past the end are not clamped: (16 − 10) / (14 − 10) = 1.5.
    EXPECT_EQ(timeline.fraction(Instant(std::chrono::hours(16))), 1.5);
}

}  // namespace
}  // namespace quib

#include "export/pdf/ReportPDFChart.hpp"

namespace quib {
namespace {

Report oneDayReport(const Calendar& calendar) {
    Report report;
    report.calendar = calendar;
    report.range = {*calendar.instant(2025, 6, 2), *calendar.instant(2025, 6, 3)};
    report.now = *calendar.instant(2025, 6, 2, 12);
    ReportBucket bucket;
    bucket.unit = ReportBucketUnit::hour;
    // A single bucket with the hour unit is enough to select the timeline; it carries no entries,
    // so no lanes arise.
    report.buckets = {bucket};
    return report;
}

TEST(ReportPDFChartTest, AnEmptyDayGetsTheWorkingDayAxis) {
    const Calendar london("Europe/London");
    const ReportPDFChart chart(oneDayReport(london), "en_GB", LevelNames{});
    EXPECT_EQ(chart.title, "TIMELINE");
    EXPECT_EQ(chart.height, ReportPDFLayout::timelineHeight(0));
    // Must stop the test here, since the pointer is dereferenced below.
    ASSERT_NE(chart.timeline(), nullptr);
    EXPECT_EQ(chart.bars(), nullptr);
    const auto& timeline = *chart.timeline();
    EXPECT_TRUE(timeline.lanes.empty());
    ASSERT_EQ(timeline.ticks.size(), 7u);
    EXPECT_EQ(timeline.ticks.front().date, *london.instant(2025, 6, 2, 8));
    EXPECT_EQ(timeline.ticks.back().date, *london.instant(2025, 6, 2, 20));
    EXPECT_EQ(timeline.end, *london.instant(2025, 6, 2, 20, 30));
    EXPECT_EQ(timeline.ticks.front().fraction, 0);
    // The axis runs 12.5 hours, from 08:00 to 20:30, and the last tick is 12 hours in: 12 / 12.5 =
    // 0.96.
    EXPECT_EQ(timeline.ticks.back().fraction, 0.96);
}

TEST(ReportPDFChartTest, TwelveHourLocalesLabelHoursWithAPlainSpace) {
    const ReportPDFChart chart(oneDayReport(Calendar("America/New_York")), "en_US", LevelNames{});
    ASSERT_NE(chart.timeline(), nullptr);
    // The expected text holds an ordinary space; locale data may put a narrow no-break space
    // before AM, which would not compare equal.
    EXPECT_EQ(chart.timeline()->ticks.front().label, "8 AM");
    EXPECT_EQ(chart.timeline()->ticks.back().label, "8 PM");
}

TEST(ReportPDFChartTest, ReportsWithoutHourBucketsGetBars) {
    Report report = oneDayReport(Calendar("Europe/London"));
    // The range is still one day, so the buckets, not the length of the range, decide the kind of
    // chart.
    report.buckets.clear();
    const ReportPDFChart chart(report, "en_GB", LevelNames{});
    ASSERT_NE(chart.bars(), nullptr);
    EXPECT_EQ(chart.title, "BY DAY");
    // Either height is accepted, as long as it agrees with whether the bars show values.
    EXPECT_EQ(chart.height, chart.bars()->showsValues ? ReportPDFLayout::barsWithValuesHeight
                                                      : ReportPDFLayout::barsHeight);
}

}  // namespace
}  // namespace quib
