/*
 * Exercises dragging a block on the timeline, from the press that picks a zone to the times the
 * drag would give. Movement is scaled by a gain and gathered as carried seconds; those round to
 * whole minutes, and times() then applies the limits set by neighbours, now and the axis. Because
 * now is passed in on each query, the same drag can give different times as the clock moves. The
 * readout and the held and changed flags are checked against those limited times.
 */
#include "reports/TimelineDrag.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ReportValues.hpp"
#include "reports/ReportTimelineAxis.hpp"
#include "reports/TimelineLane.hpp"

namespace quib {
namespace {

using testing::at;
using Part = TimelineDrag::Part;

const InstantRange dragWholeDay{at("2024-03-05 00:00:00.000"), at("2024-03-06 00:00:00.000")};
// Late enough that now does not limit a drag unless a test passes an earlier one.
const Instant dragEvening = at("2024-03-05 20:00:00.000");

// A null pointer stands for an absent time: no end means a running entry, and no neighbour means
// no limit on that side.
std::optional<Instant> dragMaybe(const char* text) {
    return text ? std::optional<Instant>(at(text)) : std::nullopt;
}

// One point of movement is worth a minute at full gain.
TimelineDrag dragOf(Part part, const char* start, const char* end,
                    const char* previousEnd = nullptr, const char* nextStart = nullptr,
                    InstantRange bounds = dragWholeDay) {
    return TimelineDrag(Uuid::random(), part, at(start), dragMaybe(end), dragMaybe(previousEnd),
                        dragMaybe(nextStart), bounds, 60);
}

// Takes the drag by value and returns it, so that a moved drag can be built inside a table.
// Distance 0 keeps full gain, so minutes equal points here.
TimelineDrag dragMoved(TimelineDrag drag, double minutes) {
    drag.move(minutes, 0);
    return drag;
}

TEST(TimelineDragTest, PartsReadAndWriteTheirRawValues) {
    for (const Part part : {Part::start, Part::end, Part::whole})
        EXPECT_EQ(TimelineDrag::partNamed(TimelineDrag::rawValue(part)), part);
    EXPECT_EQ(TimelineDrag::rawValue(Part::whole), "whole");
    // Names match exactly, so a capital letter or an empty string finds no part.
    EXPECT_EQ(TimelineDrag::partNamed("Whole"), std::nullopt);
    EXPECT_EQ(TimelineDrag::partNamed(""), std::nullopt);
}

TEST(TimelineDragTest, ARunningEntryOnlyMovesItsStart) {
    // A running entry has no end to carry along, so the constructor turns a request for the whole
    // block into a drag of its start.
    const TimelineDrag drag = dragOf(Part::whole, "2024-03-05 09:00:00.000", nullptr);
    EXPECT_EQ(drag.part, Part::start);
    EXPECT_EQ(drag.carried, 0);
    EXPECT_EQ(drag.gain, 1);
    EXPECT_EQ(dragOf(Part::whole, "2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000").part,
              Part::whole);
}

TEST(TimelineDragTest, TheGainSlowsTheDragFurtherFromTheLine) {
    struct Case {
        double distance;
        double gain;
    };
    // The sign of the distance is ignored, and each step begins at its own boundary: 39.9 still
    // has full gain while 40 has half. NaN ends up at the slowest gain instead of the fastest.
    for (const Case& c : std::vector<Case>{{0, 1},
                                           {39.9, 1},
                                           {40, 0.5},
                                           {-89.9, 0.5},
                                           {90, 0.25},
                                           {-95, 0.25},
                                           {150, 0.1},
                                           {1e9, 0.1},
                                           {std::nan(""), 0.1}})
        EXPECT_EQ(TimelineDrag::gainFor(c.distance), c.gain) << c.distance;

    TimelineDrag drag = dragOf(Part::start, "2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000");
    drag.secondsPerPoint = 120;
    // Each move adds points * secondsPerPoint * gain: 10 * 120 * 1 = 1200, then 10 * 120 * 0.25 =
    // 300 more. The gain applies to new movement only, so what was carried before is not rescaled.
    drag.move(10, 39.9);
    EXPECT_DOUBLE_EQ(drag.carried, 1200);
    drag.move(10, -95);
    EXPECT_DOUBLE_EQ(drag.carried, 1500);
    EXPECT_EQ(drag.gain, 0.25);
    // Adding an infinity would spoil the running sum for good, as no later movement could bring it
    // back to a finite value.
    drag.move(std::numeric_limits<double>::infinity(), 0);
    EXPECT_DOUBLE_EQ(drag.carried, 1500) << "a movement of no finite size is dropped";
    // A scale of zero adds nothing, however far the pointer moves.
    drag.secondsPerPoint = 0;
    drag.move(500, 0);
    EXPECT_DOUBLE_EQ(drag.carried, 1500);
}

TEST(TimelineDragTest, CarriedSecondsRoundToWholeMinutesAwayFromZero) {
    TimelineDrag drag = dragOf(Part::start, "2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000");
    struct Case {
        double carried;
        std::int64_t minutes;
    };
    // Halves round away from zero, so 30 gives 1 and -30 gives -1. Values too large for the
    // integer stop at its limits, since converting such a double directly would be undefined
    // behaviour.
    for (const Case& c : std::vector<Case>{{0, 0},
                                           {29.9, 0},
                                           {30, 1},
                                           {-29.9, 0},
                                           {-30, -1},
                                           {89.9, 1},
                                           {90, 2},
                                           {1e300, std::numeric_limits<std::int64_t>::max()},
                                           {-1e300, std::numeric_limits<std::int64_t>::min()}}) {
        drag.carried = c.carried;
        EXPECT_EQ(drag.minutes(), c.minutes) << c.carried;
    }
}

TEST(TimelineDragTest, UnderHalfAMinuteKeepsTheEntrysOwnTimes) {
    TimelineDrag drag = dragOf(Part::start, "2024-03-05 09:12:40.300", "2024-03-05 10:00:10.000");
    // 29 seconds round to no minutes, and then the entry keeps its odd seconds instead of snapping
    // to a minute.
    drag.carried = 29;
    EXPECT_EQ(drag.times(dragEvening),
              (TimelineDrag::Times{at("2024-03-05 09:12:40.300"), at("2024-03-05 10:00:10.000")}));
    EXPECT_FALSE(drag.changes(dragEvening));
    EXPECT_FALSE(drag.isHeld(dragEvening));
    // From one minute on, the edge is first cut to its minute and then moved: 09:12:40.300 becomes
    // 09:12, plus 1 is 09:13:00. The same cut explains 09:11:00 for one minute back, a real shift
    // of more than a minute.
    drag.carried = 30;
    EXPECT_EQ(drag.times(dragEvening).start, at("2024-03-05 09:13:00.000"));
    EXPECT_TRUE(drag.changes(dragEvening));
    drag.carried = -30;
    EXPECT_EQ(drag.times(dragEvening).start, at("2024-03-05 09:11:00.000"));
}

TEST(TimelineDragTest, LimitsHoldTheDraggedEdge) {
    struct Case {
        const char* name;
        TimelineDrag drag;
        Instant now;
        const char* start;
        std::optional<const char*> end;
        bool held;
    };
    const char* nine = "2024-03-05 09:00:00.000";
    const char* ten = "2024-03-05 10:00:00.000";
    // A shorter axis than the whole day, so that its ends can be reached before midnight.
    const InstantRange axis{at("2024-03-05 08:00:00.000"), at("2024-03-05 12:00:00.000")};
    // When several limits apply, the nearest wins: with the next start at 10:30 and now at
    // 10:20:30, the end stops at 10:20:30, not rounded to a minute. A whole block keeps its length
    // at a limit: 45 minutes ending at 11:00 start at 10:15. A previous end of 09:30 lies after
    // the start at 09:00, so it is ignored and the axis start holds instead. A running start
    // already past both now and the axis end has no upper limit, so 13:00 may move to 13:30.
    const std::vector<Case> cases = {
        {"start held a minute before the end", dragMoved(dragOf(Part::start, nine, ten), 90),
         dragEvening, "2024-03-05 09:59:00.000", ten, true},
        {"end held a minute after the start", dragMoved(dragOf(Part::end, nine, ten), -90),
         dragEvening, nine, "2024-03-05 09:01:00.000", true},
        {"end free", dragMoved(dragOf(Part::end, nine, ten), 20), dragEvening, nine,
         "2024-03-05 10:20:00.000", false},
        {"end held by the next start",
         dragMoved(dragOf(Part::end, nine, ten, nullptr, "2024-03-05 10:30:00.000"), 90),
         dragEvening, nine, "2024-03-05 10:30:00.000", true},
        {"end held by now",
         dragMoved(dragOf(Part::end, nine, ten, nullptr, "2024-03-05 10:30:00.000"), 90),
         at("2024-03-05 10:20:30.000"), nine, "2024-03-05 10:20:30.000", true},
        {"end held by the axis end",
         dragMoved(dragOf(Part::end, nine, ten, nullptr, nullptr, axis), 300), dragEvening, nine,
         "2024-03-05 12:00:00.000", true},
        {"start held by the previous end",
         dragMoved(dragOf(Part::start, nine, ten, "2024-03-05 08:40:00.000"), -60), dragEvening,
         "2024-03-05 08:40:00.000", ten, true},
        {"an overlap already made is no limit",
         dragMoved(dragOf(Part::start, nine, ten, "2024-03-05 09:30:00.000", nullptr, axis), -600),
         dragEvening, "2024-03-05 08:00:00.000", ten, true},
        {"whole block held by the next start",
         dragMoved(dragOf(Part::whole, nine, "2024-03-05 09:45:00.000", nullptr,
                          "2024-03-05 11:00:00.000"),
                   120),
         dragEvening, "2024-03-05 10:15:00.000", "2024-03-05 11:00:00.000", true},
        {"whole block held by the axis start",
         dragMoved(dragOf(Part::whole, nine, "2024-03-05 09:45:00.000", nullptr, nullptr, axis),
                   -120),
         dragEvening, "2024-03-05 08:00:00.000", "2024-03-05 08:45:00.000", true},
        {"whole block keeps its seconds",
         dragMoved(dragOf(Part::whole, "2024-03-05 09:00:10.500", "2024-03-05 09:45:20.000"), 5),
         dragEvening, "2024-03-05 09:05:00.000", "2024-03-05 09:50:09.500", false},
        {"running start held by now", dragMoved(dragOf(Part::start, nine, nullptr), 120),
         at("2024-03-05 10:10:00.000"), "2024-03-05 10:10:00.000", std::nullopt, true},
        {"running start held by the axis end",
         dragMoved(dragOf(Part::start, nine, nullptr, nullptr, nullptr, axis), 600), dragEvening,
         "2024-03-05 12:00:00.000", std::nullopt, true},
        {"running start past both has no upper limit",
         dragMoved(dragOf(Part::start, "2024-03-05 13:00:00.000", nullptr, nullptr, nullptr, axis),
                   30),
         at("2024-03-05 11:00:00.000"), "2024-03-05 13:30:00.000", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const TimelineDrag::Times times = c.drag.times(c.now);
        EXPECT_EQ(times.start, at(c.start)) << c.name;
        EXPECT_EQ(times.end, c.end ? std::optional<Instant>(at(*c.end)) : std::nullopt) << c.name;
        EXPECT_EQ(c.drag.isHeld(c.now), c.held) << c.name;
        // Being held is not the same as being unchanged: every drag here still ends at times other
        // than its own.
        EXPECT_TRUE(c.drag.changes(c.now)) << c.name;
    }
}

TEST(TimelineDragTest, AnEntryShorterThanAMinuteIsNotShortenedFurther) {
    // One minute before the end would be 08:59:20, earlier than the start itself. The limit
    // therefore gives way to the entry's own start, so a drag to the right does not push it left.
    const TimelineDrag start =
        dragMoved(dragOf(Part::start, "2024-03-05 09:00:00.000", "2024-03-05 09:00:40.000"), 3);
    EXPECT_EQ(start.times(dragEvening).start, at("2024-03-05 09:00:00.000"));
    EXPECT_FALSE(start.changes(dragEvening));
    const TimelineDrag end =
        dragMoved(dragOf(Part::end, "2024-03-05 09:00:00.000", "2024-03-05 09:00:40.000"), -3);
    EXPECT_EQ(end.times(dragEvening).end, at("2024-03-05 09:00:40.000"));
    // Lengthening is still allowed: 09:00:40 is cut to 09:00 and two minutes are added.
    const TimelineDrag longer =
        dragMoved(dragOf(Part::end, "2024-03-05 09:00:00.000", "2024-03-05 09:00:40.000"), 2);
    EXPECT_EQ(longer.times(dragEvening).end, at("2024-03-05 09:02:00.000"));
}

TEST(TimelineDragTest, TheReadoutShowsTheMovedTimes) {
    const TimelineDrag finished =
        dragMoved(dragOf(Part::end, "2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000"), 30);
    TimelineDrag::Readout readout = finished.readout(dragEvening, Calendar::utc(), "en_GB");
    EXPECT_EQ(readout,
              (TimelineDrag::Readout{"09:00", "10:30", "1h 30m", std::nullopt, false, true}));
    EXPECT_EQ(readout.spoken(), "09:00\u201310:30, 1h 30m");
    EXPECT_EQ(finished.readout(dragEvening, Calendar::utc(), "en_US").end, "10:30 AM");

    TimelineDrag running = dragOf(Part::start, "2024-03-05 09:00:00.000", nullptr);
    // 100 points away the gain is 0.25, so -20 points carry -20 * 60 * 0.25 = -300 seconds and the
    // start moves from 09:00 to 08:55 UTC. Berlin shows that as 09:55 in winter. The length up to
    // 09:40:59 is 45m, with the 59 seconds dropped.
    running.move(-20, 100);
    readout = running.readout(at("2024-03-05 09:40:59.000"), Calendar("Europe/Berlin"), "en_GB");
    EXPECT_EQ(readout, (TimelineDrag::Readout{"09:55", "now", "45m", "\u00BC\u00D7", true, false}));

    TimelineDrag whole = dragOf(Part::whole, "2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000");
    for (const auto& [distance, speed] : std::vector<std::pair<double, std::optional<std::string>>>{
             {0, std::nullopt}, {50, "\u00BD\u00D7"}, {200, "\u2152\u00D7"}}) {
        // No points are moved, only the distance changes, so the speed label follows the gain even
        // when the times stay put. At full gain there is no label.
        whole.move(0, distance);
        readout = whole.readout(dragEvening, Calendar::utc(), "en_GB");
        EXPECT_EQ(readout.speed, speed) << distance;
        EXPECT_TRUE(readout.movesStart && readout.movesEnd);
    }
}

TEST(TimelineDragTest, TheReadoutNeverShowsANegativeLength) {
    // A running start may pass now only when it began after the axis's limits.
    const TimelineDrag running =
        dragMoved(dragOf(Part::start, "2024-03-05 13:00:00.000", nullptr, nullptr, nullptr,
                         {at("2024-03-05 08:00:00.000"), at("2024-03-05 12:00:00.000")}),
                  30);
    // The start has moved to 13:30 while now is 13:10, so the difference of -20 minutes is shown
    // as 0m.
    EXPECT_EQ(running.readout(at("2024-03-05 13:10:00.000"), Calendar::utc(), "en_GB").length,
              "0m");
}

TEST(TimelineDragTest, EqualDragsHashAlike) {
    const TimelineDrag a = dragOf(Part::end, "2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000");
    // A copy, not a second dragOf call, because each call draws a new random id.
    TimelineDrag b = a;
    EXPECT_EQ(std::hash<TimelineDrag>{}(a), std::hash<TimelineDrag>{}(b));
    // One point carries 60 seconds, which is enough to make the drags unequal.
    b.move(1, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<TimelineDrag>{}(a), std::hash<TimelineDrag>{}(b));
}

// 4,096 points for 4,096 seconds: a point is a second, and every position is exact.
ReportTimelineAxis dragSecondAxis() {
    ReportTimelineAxis axis;
    axis.start = at("2024-03-05 09:00:00.000");
    axis.end = axis.start + std::chrono::seconds(4096);
    return axis;
}

// Builds a lane with one block. Both x and width are seconds from the axis start, which equal
// points when the axis is drawn 4096 wide.
TimelineLane dragLaneWith(const ReportTimelineAxis& axis, int x, int width, bool running) {
    TimelineSegment segment;
    segment.entryId = Uuid::random();
    segment.start = axis.start + std::chrono::seconds(x);
    segment.end = segment.start + std::chrono::seconds(width);
    segment.isRunning = running;
    TimelineLane lane;
    lane.segments = {segment};
    return lane;
}

TEST(TimelineDragTest, APressGrabsTheZoneUnderIt) {
    const ReportTimelineAxis axis = dragSecondAxis();
    EXPECT_DOUBLE_EQ(axis.secondsPerPoint(4096), 1);
    EXPECT_DOUBLE_EQ(axis.secondsPerPoint(1024), 4);
    // A width of zero or less gives 0 instead of a division by zero or a negative scale, and a
    // drag with that scale does not move.
    EXPECT_EQ(axis.secondsPerPoint(0), 0);
    EXPECT_EQ(axis.secondsPerPoint(-10), 0);
    struct Case {
        int width;
        bool running;
        double x;
        std::optional<Part> part;
    };
    // The block starts at 100. At 30 wide, its first 6 points, 106 included, grab the start, the
    // last 6 from 124 grab the end, and the middle grabs the whole. At 12 wide no middle is left,
    // so 106.5 already grabs the end. A running block offers only its start: the last 6 points of
    // a wide one grab nothing, but a narrow one answers even at 111.5.
    const std::vector<Case> cases = {
        {30, false, 106, Part::start}, {30, false, 106.5, Part::whole},
        {30, false, 115, Part::whole}, {30, false, 124, Part::end},
        {30, false, 129, Part::end},   {12, false, 106, Part::start},
        {12, false, 106.5, Part::end}, {12, false, 111, Part::end},
        {30, true, 100, Part::start},  {30, true, 123.9, Part::start},
        {30, true, 124, std::nullopt}, {12, true, 111.5, Part::start},
        {12, true, 100, Part::start},  {30, false, 80, std::nullopt},
    };
    for (const Case& c : cases) {
        const TimelineLane lane = dragLaneWith(axis, 100, c.width, c.running);
        const auto grabbed = axis.dragZone(c.x, lane, 4096);
        EXPECT_EQ(grabbed ? std::optional(grabbed->second) : std::nullopt, c.part)
            << c.width << (c.running ? " running at " : " at ") << c.x;
        if (grabbed) EXPECT_EQ(grabbed->first, lane.segments[0].entryId);
    }
}

}  // namespace
}  // namespace quib
