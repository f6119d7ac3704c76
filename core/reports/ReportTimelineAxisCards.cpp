// The axis's members for carrying entries and for live copies.
#include "reports/LiveCopy.hpp"
#include "reports/ReportTimelineAxis.hpp"
#include "reports/TimelineLane.hpp"

namespace quib {

std::optional<Uuid> ReportTimelineAxis::carriedEntry(double x, const TimelineLane& lane,
                                                     double width) const {
    const std::optional<Uuid> id = entry(x, lane, width);
    if (!id) return std::nullopt;
    const TimelineSegment* segment = nullptr;
    for (const TimelineSegment& each : lane.segments) {
        if (each.entryId == *id) {
            segment = &each;
            break;
        }
    }
    if (!segment) return std::nullopt;
    const auto [left, blockWidth] = span(segment->start, segment->end, width);
    // A narrow block is carried from anywhere it is hit; a wider one only from its middle,
    // its two ends belonging to the time drag.
    if (blockWidth < narrowestMovedBlock) return id;
    if (x > left + dragEdgeWidth && x < left + blockWidth - dragEdgeWidth) return id;
    return std::nullopt;
}

ReportTimelineAxis::Extent ReportTimelineAxis::box(const LiveCopy& copy, double width) const {
    return span(copy.start, copy.end, width);
}

const LiveCopy* ReportTimelineAxis::liveCopy(double x, const TimelineLane& lane,
                                             double width) const {
    // The copy drawn last lies on top.
    for (auto it = lane.live.rbegin(); it != lane.live.rend(); ++it) {
        const Extent drawn = box(*it, width);
        if (drawn.x <= x && x <= drawn.x + drawn.width) return &*it;
    }
    return nullptr;
}

}  // namespace quib
