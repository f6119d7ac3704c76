/*
 * Cuts a report's entries to its range, gathers them by project and lays them out in rows twice:
 * per to-do inside each project, and for the project as a whole. The work runs from entries to
 * segments, then slice by slice through packed, which assigns the rows, and laneOf, which gives a
 * row the slice's names and colours. The to-do lanes are made from copies before the project lanes
 * take over the segments themselves. The overall bounds are read from the finished project lanes.
 */
#include "reports/DayTimeline.hpp"

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_map>

#include "model/WholeSecond.hpp"
#include "reports/ProjectSlice.hpp"
#include "reports/ReportEntry.hpp"

namespace quib {

namespace {

// Rows in the order they were opened; each segment goes to the first row that
// has ended by its start.
std::vector<std::vector<TimelineSegment>> packed(std::vector<TimelineSegment> segments) {
    // Only a row's last block is compared below, so an early block arriving after a later one
    // could not join its row. Sorting by start prevents that, and blocks with equal times keep the
    // order they came in.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TimelineSegment& a, const TimelineSegment& b) {
                         if (a.start != b.start) return a.start < b.start;
                         return a.end < b.end;
                     });
    std::vector<std::vector<TimelineSegment>> rows;
    for (TimelineSegment& segment : segments) {
        // A row is created with a segment in it, so back() is valid. Blocks 9:00-10:00, 9:30-11:00
        // and 10:00-10:30 take two rows: the second overlaps the first and opens a row, the third
        // fits the first row again because 10:00 <= 10:00.
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto& r) { return r.back().end <= segment.start; });
        if (row == rows.end()) {
            rows.push_back({std::move(segment)});
        } else {
            row->push_back(std::move(segment));
        }
    }
    return rows;
}

TimelineLane laneOf(const ProjectSlice& slice, std::vector<TimelineSegment> row,
                    std::int64_t index) {
    TimelineLane lane;
    lane.projectId = slice.projectId;
    lane.label = slice.label;
    lane.colorHex = slice.colorHex;
    lane.companyId = slice.companyId;
    lane.companyName = slice.companyName;
    lane.projectName = slice.projectName;
    lane.companyColorHex = slice.companyColorHex;
    lane.projectColorHex = slice.projectColorHex;
    lane.segments = std::move(row);
    lane.laneIndex = index;
    return lane;
}

}  // namespace

// One shared instance made on the first call, so callers can keep the reference without owning a
// timeline.
const DayTimeline& DayTimeline::empty() {
    static const DayTimeline timeline;
    return timeline;
}

DayTimeline DayTimeline::build(const std::vector<ReportEntry>& entries,
                               const std::vector<ProjectSlice>& slices, const InstantRange& range,
                               Instant now) {
    // The range goes through the same rounding as the entries, so that both are compared on whole
    // seconds.
    const Instant rangeStart = wholeSecond(range.lower);
    const Instant rangeEnd = wholeSecond(range.upper);
    std::unordered_map<Uuid, std::vector<TimelineSegment>> byProject;
    for (const ReportEntry& entry : entries) {
        const Instant start = std::max(wholeSecond(entry.startedAt), rangeStart);
        const Instant end = std::min(wholeSecond(entry.endedAt.value_or(now)), rangeEnd);
        // An entry wholly outside the range ends up with its end at or before its start, as does
        // one whose two times fall on the same whole second. Neither gets a block.
        if (!(end > start)) continue;
        TimelineSegment segment;
        segment.entryId = entry.id;
        segment.projectId = entry.projectId;
        segment.planItemTitle = entry.planItemTitle;
        segment.start = start;
        segment.end = end;
        segment.isRunning = !entry.endedAt;
        // An id without a title is dropped here, so such an entry is later grouped with those that
        // have no to-do.
        if (entry.planItemTitle) segment.planItemId = entry.planItemId;
        byProject[entry.projectId].push_back(std::move(segment));
    }

    DayTimeline timeline;
    for (const ProjectSlice& slice : slices) {
        const auto found = byProject.find(slice.projectId);
        if (found == byProject.end()) continue;
        std::vector<TimelineSegment>& segments = found->second;

        // One group per to-do plus one for the entries without; groups keep
        // the entries' order.
        std::vector<std::vector<TimelineSegment>> groups;
        std::unordered_map<Uuid, std::size_t> groupOfItem;
        std::optional<std::size_t> groupWithout;
        for (const TimelineSegment& segment : segments) {
            std::size_t at = 0;
            if (segment.planItemId) {
                // The size is read before the group is added, so a new to-do gets the index its
                // group is about to fill, and a known one keeps its index.
                auto [it, added] = groupOfItem.try_emplace(*segment.planItemId, groups.size());
                if (added) groups.emplace_back();
                at = it->second;
            } else {
                if (!groupWithout) {
                    groupWithout = groups.size();
                    groups.emplace_back();
                }
                at = *groupWithout;
            }
            groups[at].push_back(segment);
        }
        // Groups sort by earliest start, then title, then id text. The group without a to-do has
        // empty texts and so comes first on a tie. A group is opened only when a segment is about
        // to go in, which keeps front() valid.
        auto key = [](const std::vector<TimelineSegment>& group) {
            Instant earliest = group.front().start;
            for (const auto& s : group) earliest = std::min(earliest, s.start);
            const TimelineSegment& head = group.front();
            return std::tuple(earliest, head.planItemTitle.value_or(std::string()),
                              head.planItemId ? head.planItemId->text() : std::string());
        };
        std::vector<std::pair<decltype(key(groups.front())), std::size_t>> order;
        order.reserve(groups.size());
        // Carrying the index lets the keys be sorted while the groups stay where they are, to be
        // moved out one by one below.
        for (std::size_t i = 0; i < groups.size(); ++i) order.emplace_back(key(groups[i]), i);
        std::sort(order.begin(), order.end());
        for (const auto& [groupKey, i] : order) {
            // Row numbers start again at 0 for each to-do, whereas the project lanes further down
            // count through the whole project.
            std::int64_t row = 0;
            for (auto& segmentsOfRow : packed(std::move(groups[i]))) {
                TimelineLane lane = laneOf(slice, std::move(segmentsOfRow), row++);
                // The segments of a group share one to-do id, so the first can speak for the lane.
                lane.planItemId = lane.segments.front().planItemId;
                lane.planItemTitle = lane.segments.front().planItemTitle;
                timeline.taskLanes.push_back(std::move(lane));
            }
        }

        // Last, so the project's segments move into its lanes instead of being copied.
        std::int64_t index = 0;
        for (auto& row : packed(std::move(segments))) {
            timeline.lanes.push_back(laneOf(slice, std::move(row), index++));
        }
    }

    // The to-do lanes hold the same segments and need no second walk. Without lanes both bounds
    // stay empty.
    for (const TimelineLane& lane : timeline.lanes) {
        for (const TimelineSegment& segment : lane.segments) {
            if (!timeline.first || segment.start < *timeline.first) timeline.first = segment.start;
            if (!timeline.last || segment.end > *timeline.last) timeline.last = segment.end;
        }
    }
    return timeline;
}

}  // namespace quib
