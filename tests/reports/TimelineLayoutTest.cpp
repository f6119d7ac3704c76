/*
 * Checks how hour numbers become instants, how a report is reduced to a comparable layout, and how
 * two layouts decide the motion between them. The layout holds the day, hours, lanes, blocks and
 * live copies; comparing an old one with a new one tells a change of day from a change within it.
 * Calendars matter throughout, since the instants are written in UTC while reports may use another
 * zone.
 */
#include "reports/TimelineLayout.hpp"

#include <gtest/gtest.h>

#include "ReportValues.hpp"
#include "reports/Report.hpp"
#include "reports/ReportTimelineAxis.hpp"
#include "reports/TimelineHours.hpp"
#include "reports/TimelineMotion.hpp"

namespace quib {
namespace {

using testing::at;

TEST(TimelineHoursTest, HoursReachIntoNeighbouringDays) {
    const Calendar utc = Calendar::utc();
    const Instant noon = at("2024-03-05 12:34:00.000");
    struct Case {
        std::int64_t hour;
        const char* date;
    };
    // Hours count from midnight of the day that holds the given instant, so its 12:34 plays no
    // part. Negative hours need floor division: -25 is two days back at 23:00, not one day back.
    for (const Case& c : std::vector<Case>{{0, "2024-03-05 00:00:00.000"},
                                           {9, "2024-03-05 09:00:00.000"},
                                           {24, "2024-03-06 00:00:00.000"},
                                           {-1, "2024-03-04 23:00:00.000"},
                                           {-24, "2024-03-04 00:00:00.000"},
                                           {-25, "2024-03-03 23:00:00.000"},
                                           {49, "2024-03-07 01:00:00.000"}})
        EXPECT_EQ(TimelineHours::date(c.hour, noon, utc), at(c.date)) << c.hour;
}

TEST(TimelineHoursTest, ClockChangesGiveTheNextOrFirstTime) {
    const Calendar berlin("Europe/Berlin");
    // 02:00 does not exist on 31 March 2024 and comes twice on 27 October.
    EXPECT_EQ(TimelineHours::date(2, *berlin.instant(2024, 3, 31, 12), berlin),
              at("2024-03-31 01:00:00.000"));
    EXPECT_EQ(TimelineHours::date(3, *berlin.instant(2024, 3, 31, 12), berlin),
              at("2024-03-31 01:00:00.000"));
    // The first of the two 02:00s is taken, still at UTC+2, so it is 00:00 UTC. Hour 26 of the day
    // before must reach the same instant.
    EXPECT_EQ(TimelineHours::date(2, *berlin.instant(2024, 10, 27, 12), berlin),
              at("2024-10-27 00:00:00.000"));
    EXPECT_EQ(TimelineHours::date(26, *berlin.instant(2024, 10, 26, 12), berlin),
              at("2024-10-27 00:00:00.000"));
}

// The order of start and end is not checked, so a reversed axis can be built on purpose.
ReportTimelineAxis layoutAxis(const char* start, const char* end) {
    ReportTimelineAxis axis;
    axis.start = at(start);
    axis.end = at(end);
    return axis;
}

// Every call draws new random ids, so an expected lane id has to be read back from the lane, not
// built a second time.
TimelineLane layoutTaskLane(std::int64_t index, std::vector<TimelineSegment> segments,
                            std::vector<Uuid> live = {}) {
    TimelineLane lane;
    lane.projectId = Uuid::random();
    lane.laneIndex = index;
    lane.planItemId = Uuid::random();
    lane.segments = std::move(segments);
    for (const Uuid& id : live) {
        LiveCopy copy;
        copy.entryId = id;
        lane.live.push_back(copy);
    }
    return lane;
}

TimelineSegment layoutSegment(const char* start, const char* end, bool running = false) {
    TimelineSegment segment;
    segment.entryId = Uuid::random();
    segment.start = at(start);
    segment.end = at(end);
    segment.isRunning = running;
    return segment;
}

// The report covers one day from the given instant and uses Tokyo time, so the instant decides
// which local date the layout shows.
Report layoutDayReport(const char* day) {
    Report report;
    report.range = testing::days(day, 1);
    report.calendar = Calendar("Asia/Tokyo");
    return report;
}

TEST(TimelineLayoutTest, TheLayoutListsTheToDoLanesBlocksAndLiveCopies) {
    // Midnight in Tokyo is 15:00 UTC the day before.
    Report report = layoutDayReport("2024-03-04 15:00:00.000");
    const TimelineSegment done =
        layoutSegment("2024-03-05 00:00:00.000", "2024-03-05 01:00:00.000");
    const TimelineSegment running =
        layoutSegment("2024-03-05 02:00:00.000", "2024-03-05 03:00:00.000", true);
    const TimelineSegment other =
        layoutSegment("2024-03-05 04:00:00.000", "2024-03-05 05:00:00.000");
    const Uuid copy = Uuid::random();
    report.timeline.taskLanes = {layoutTaskLane(0, {done, running}),
                                 layoutTaskLane(1, {other}, {copy})};
    report.timeline.lanes = {layoutTaskLane(0, {})};  // project lanes are not listed
    const TimelineLayout layout(report, nullptr);

    EXPECT_EQ(layout.day.string(), "2024-03-05");
    EXPECT_EQ(layout.lanes, (std::vector<TimelineLaneID>{report.timeline.taskLanes[0].id(),
                                                         report.timeline.taskLanes[1].id()}));
    // The running segment carries an end of 03:00, but its block has none. Growth of a running
    // entry's end therefore makes no difference between blocks.
    EXPECT_EQ(layout.blocks,
              (std::vector<TimelineLayout::Block>{{done.entryId, done.start, done.end},
                                                  {running.entryId, running.start, std::nullopt},
                                                  {other.entryId, other.start, other.end}}));
    EXPECT_EQ(layout.live, std::vector<Uuid>{copy});
    const ReportTimelineAxis axis(report);
    EXPECT_EQ(layout.hours, (InstantRange{axis.start, axis.end}));
    // Without an axis the layout works out its own from the report, so passing an equal one must
    // change neither the value nor the hash.
    EXPECT_EQ(layout, TimelineLayout(report, &axis));
    EXPECT_EQ(std::hash<TimelineLayout>{}(layout),
              std::hash<TimelineLayout>{}(TimelineLayout(report)));
}

TEST(TimelineLayoutTest, WithoutToDoLanesOnlyTheDayAndHoursRemain) {
    const Report report = layoutDayReport("2024-03-05 00:00:00.000");
    // The axis ends before it starts. The layout then gives an empty range at the start, not a
    // reversed one.
    const ReportTimelineAxis axis =
        layoutAxis("2024-03-05 10:00:00.000", "2024-03-05 08:00:00.000");
    const TimelineLayout layout(report, &axis);
    EXPECT_EQ(layout.day.string(), "2024-03-05");
    EXPECT_EQ(layout.hours, (InstantRange{axis.start, axis.start}));
    EXPECT_TRUE(layout.lanes.empty() && layout.blocks.empty() && layout.live.empty());
}

TEST(TimelineLayoutTest, MotionFollowsTheDayAndTheChange) {
    Report report = layoutDayReport("2024-03-05 00:00:00.000");
    report.calendar = Calendar::utc();
    const TimelineSegment block =
        layoutSegment("2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000");
    report.timeline.taskLanes = {layoutTaskLane(0, {block})};
    const TimelineLayout today(report);

    // Five minutes more on one block is a change within the same day, which eases. Comparing
    // against an equal layout built afresh stays still, so equality of values decides, not
    // identity.
    Report moved = report;
    moved.timeline.taskLanes[0].segments[0].end = at("2024-03-05 10:05:00.000");
    Report tomorrow = layoutDayReport("2024-03-06 00:00:00.000");
    tomorrow.calendar = Calendar::utc();

    EXPECT_EQ(TimelineMotion::between(std::nullopt, today), TimelineMotion::still());
    EXPECT_EQ(TimelineMotion::between(today, TimelineLayout(report)), TimelineMotion::still());
    EXPECT_EQ(TimelineMotion::between(today, TimelineLayout(moved)), TimelineMotion::ease());
    // The next day's report also lacks the lane, yet the change of day decides the motion. The
    // flag is true when moving to a later day and false when going back.
    EXPECT_EQ(TimelineMotion::between(today, TimelineLayout(tomorrow)),
              TimelineMotion::otherDay(true));
    EXPECT_EQ(TimelineMotion::between(TimelineLayout(tomorrow), today),
              TimelineMotion::otherDay(false));
}

}  // namespace
}  // namespace quib
