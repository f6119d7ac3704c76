/*
 * Flattens a report's lanes into a snapshot that can be compared and hashed. The constructor fills
 * the fields in one pass, and the hashes walk the same fields, in order, that equality compares.
 * Blocks and live copies go into flat lists, so a block does not say which lane it came from.
 */
#include "reports/TimelineLayout.hpp"

#include <algorithm>

#include "reports/Report.hpp"
#include "reports/ReportTimelineAxis.hpp"

namespace quib {

TimelineLayout::TimelineLayout(const Report& report, const ReportTimelineAxis* axis)
    : day(report.range.lower, report.calendar) {
    std::optional<ReportTimelineAxis> built;
    // The local optional owns a built axis, so the pointer holds until the constructor ends.
    if (!axis) axis = &built.emplace(report);
    // An axis that ends before it starts shrinks to its start: 10 to 8 becomes 10 to 10.
    hours = {axis->start, std::max(axis->start, axis->end)};
    const std::vector<TimelineLane>& taskLanes = report.timeline.taskLanes;
    lanes.reserve(taskLanes.size());
    std::size_t segmentCount = 0;
    std::size_t liveCount = 0;
    for (const TimelineLane& lane : taskLanes) {
        segmentCount += lane.segments.size();
        liveCount += lane.live.size();
    }
    blocks.reserve(segmentCount);
    live.reserve(liveCount);
    for (const TimelineLane& lane : taskLanes) {
        lanes.push_back(lane.id());
        // A running segment's end is the current time; left in, it would make every later snapshot
        // differ.
        for (const TimelineSegment& segment : lane.segments)
            blocks.push_back({segment.entryId, segment.start,
                              segment.isRunning ? std::nullopt : std::optional(segment.end)});
        for (const LiveCopy& copy : lane.live) live.push_back(copy.entryId);
    }
}

}  // namespace quib

namespace {

std::size_t layoutHashInstant(quib::Instant instant) {
    return std::hash<std::int64_t>{}(instant.time_since_epoch().count());
}

}  // namespace

std::size_t std::hash<quib::TimelineLayout::Block>::operator()(
    const quib::TimelineLayout::Block& block) const noexcept {
    std::size_t h = std::hash<quib::Uuid>{}(block.entryId);
    h = h * 31 + layoutHashInstant(block.start);
    // The 1 added keeps an end that hashes to 0 apart from no end.
    return h * 31 + (block.end ? layoutHashInstant(*block.end) + 1 : 0);
}

std::size_t std::hash<quib::TimelineLayout>::operator()(
    const quib::TimelineLayout& layout) const noexcept {
    std::size_t h = std::hash<quib::DayKey>{}(layout.day);
    h = h * 31 + layoutHashInstant(layout.hours.lower);
    h = h * 31 + layoutHashInstant(layout.hours.upper);
    for (const quib::TimelineLaneID& lane : layout.lanes)
        h = h * 31 + std::hash<quib::TimelineLaneID>{}(lane);
    for (const quib::TimelineLayout::Block& block : layout.blocks)
        h = h * 31 + std::hash<quib::TimelineLayout::Block>{}(block);
    for (const quib::Uuid& id : layout.live) h = h * 31 + std::hash<quib::Uuid>{}(id);
    return h;
}
