// The axis's carry test on a lane and the boxes and hit test of live copies.
#include "reports/ReportTimelineAxis.hpp"

#include <gtest/gtest.h>

#include "reports/LiveCopy.hpp"
#include "reports/ReportValues.hpp"
#include "reports/TimelineLane.hpp"

namespace quib::testing {
namespace {

// 1,024 seconds drawn 1,024 points wide: a point a second, and whole seconds land on whole
// points exactly.
constexpr double axisWidth = 1024;

// Only the two ends are set, which is all these position and hit tests need; the remaining members
// keep their defaults.
ReportTimelineAxis secondsAxis() {
    ReportTimelineAxis axis;
    axis.start = at("2025-03-12 09:00:00.000");
    axis.end = axis.start + std::chrono::seconds(1024);
    return axis;
}

Instant point(double x) {
    return at("2025-03-12 09:00:00.000") +
           std::chrono::milliseconds(static_cast<std::int64_t>(x * 1000));
}

// Each pair is a block's start and end in points. The ids are random, so a test reads them back
// from the lane.
TimelineLane laneOf(const std::vector<std::pair<double, double>>& blocks) {
    TimelineLane lane;
    for (const auto& [from, to] : blocks) {
        TimelineSegment segment;
        segment.entryId = Uuid::random();
        segment.start = point(from);
        segment.end = point(to);
        lane.segments.push_back(segment);
    }
    return lane;
}

TEST(ReportTimelineAxisCardsTest, OnlyTheMiddleOfAWideBlockCarriesIt) {
    const ReportTimelineAxis axis = secondsAxis();
    const TimelineLane lane = laneOf({{100, 130}});
    const Uuid id = lane.segments[0].entryId;
    struct Case {
        double x;
        bool carries;
    };
    // The block is 30 points wide. Six points at each edge do not carry, and the limits themselves
    // count as edge: 100 + 6 = 106 and 130 - 6 = 124 both fail, while 106.5 and 123.9 pass.
    for (const Case c : {Case{106, false}, Case{106.5, true}, Case{123.9, true}, Case{124, false},
                         Case{100, false}, Case{115, true}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(axis.carriedEntry(c.x, lane, axisWidth),
                  c.carries ? std::optional<Uuid>(id) : std::nullopt);
        EXPECT_EQ(axis.entry(c.x, lane, axisWidth), id) << "the time drag still finds it";
    }
}

TEST(ReportTimelineAxisCardsTest, ANarrowBlockIsCarriedWhereverItIsHit) {
    const ReportTimelineAxis axis = secondsAxis();
    // At 17.9 points wide, six-point edges would leave only 5.9 points in the middle, so the edges
    // carry here too.
    const TimelineLane lane = laneOf({{100, 117.9}});
    const Uuid id = lane.segments[0].entryId;
    for (const double x : {100.0, 101.0, 108.0, 117.0}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(axis.carriedEntry(x, lane, axisWidth), id);
    }
    EXPECT_EQ(axis.entry(95, lane, axisWidth), std::nullopt);
    EXPECT_EQ(axis.carriedEntry(95, lane, axisWidth), std::nullopt);
    EXPECT_EQ(axis.carriedEntry(300, laneOf({}), axisWidth), std::nullopt);
}

LiveCopy liveAt(double from, double to) {
    LiveCopy copy;
    copy.entryId = Uuid::random();
    copy.start = point(from);
    copy.end = point(to);
    return copy;
}

TEST(ReportTimelineAxisCardsTest, LiveCopiesGetBoxesAtLeastFivePointsWideAndTheLastDrawnWins) {
    const ReportTimelineAxis axis = secondsAxis();
    // One second on a wide axis: five points centred on its middle.
    const LiveCopy second = liveAt(600, 601);
    const ReportTimelineAxis::Extent small = axis.box(second, axisWidth);
    EXPECT_DOUBLE_EQ(small.width, 5);
    // The middle is 600.5, so the box runs from 598 to 603.
    EXPECT_NEAR(small.x + 2.5, 600.5, 1e-9);
    // Centred on 0.5 the box would start at -2; it is moved right to begin at 0 and keeps its five
    // points.
    EXPECT_EQ(axis.box(liveAt(0, 1), axisWidth), (ReportTimelineAxis::Extent{0, 5}));
    EXPECT_EQ(axis.box(liveAt(60, 120), axisWidth), (ReportTimelineAxis::Extent{60, 60}));

    TimelineLane lane;
    EXPECT_EQ(axis.liveCopy(100, lane, axisWidth), nullptr);
    // The copies overlap from 100 to 120, where the later one in the vector wins. Both ends of a
    // box count as hits, so 200 finds the second copy and 200.5 finds nothing.
    lane.live = {liveAt(60, 120), liveAt(100, 200)};
    struct Case {
        double x;
        int copy;  // -1: none
    };
    for (const Case c : {Case{60, 0}, Case{99, 0}, Case{110, 1}, Case{120, 1}, Case{200, 1},
                         Case{200.5, -1}, Case{59.9, -1}}) {
        SCOPED_TRACE(c.x);
        const LiveCopy* hit = axis.liveCopy(c.x, lane, axisWidth);
        if (c.copy < 0) {
            EXPECT_EQ(hit, nullptr);
        } else {
            // Addresses are compared: the hit points into lane.live, so it is valid only while
            // that vector is alive and unchanged.
            EXPECT_EQ(hit, &lane.live[static_cast<std::size_t>(c.copy)]);
        }
    }
}

}  // namespace
}  // namespace quib::testing
