// What a press on a timeline block grabs, and how far a point of pointer movement goes.
#include <algorithm>

#include "reports/ReportTimelineAxis.hpp"
#include "reports/TimelineLane.hpp"
#include "reports/TimelineSegment.hpp"

namespace quib {

double ReportTimelineAxis::secondsPerPoint(double width) const {
    if (!(width > 0)) return 0;
    return std::chrono::duration<double>(end - start).count() / width;
}

std::optional<std::pair<Uuid, TimelineDrag::Part>> ReportTimelineAxis::dragZone(
    double x, const TimelineLane& lane, double width) const {
    const std::optional<Uuid> hit = entry(x, lane, width);
    if (!hit) return std::nullopt;
    const auto segment = std::find_if(lane.segments.begin(), lane.segments.end(),
                                      [&](const TimelineSegment& s) { return s.entryId == *hit; });
    if (segment == lane.segments.end()) return std::nullopt;
    const Extent drawn = span(segment->start, segment->end, width);
    using Part = TimelineDrag::Part;
    if (segment->isRunning) {
        // A running block's end is the timer's: its last points grab nothing.
        if (drawn.width >= narrowestMovedBlock && x >= drawn.x + drawn.width - dragEdgeWidth)
            return std::nullopt;
        return std::pair{*hit, Part::start};
    }
    // Too narrow to move whole: its two halves grab its two edges.
    const double edge = drawn.width < narrowestMovedBlock ? drawn.width / 2 : dragEdgeWidth;
    if (x <= drawn.x + edge) return std::pair{*hit, Part::start};
    if (x >= drawn.x + drawn.width - edge) return std::pair{*hit, Part::end};
    return std::pair{*hit, Part::whole};
}

}  // namespace quib
