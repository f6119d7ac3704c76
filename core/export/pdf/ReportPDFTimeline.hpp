#pragma once
// The chart of a one-day report: an hour axis and one lane per project. Positions along
// the axis are fractions of its span; the views turn them into points.
#include <optional>
#include <string>
#include <vector>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportPDFTimelineTick {
    Instant date;
    std::string label;
    double fraction = 0;

    friend bool operator==(const ReportPDFTimelineTick&, const ReportPDFTimelineTick&) = default;
};

struct ReportPDFTimelineBlock {
    Uuid id;  // the time entry
    double from = 0;
    double to = 0;

    friend bool operator==(const ReportPDFTimelineBlock&, const ReportPDFTimelineBlock&) = default;
};

struct ReportPDFTimelineLane {
    Uuid id;  // the lane's project
    std::string colorHex;
    std::string name;
    std::optional<std::string> detail;
    std::vector<ReportPDFTimelineBlock> blocks;

    friend bool operator==(const ReportPDFTimelineLane&, const ReportPDFTimelineLane&) = default;
};

struct ReportPDFTimeline {
    static constexpr int maxLanes = 12;

    Instant start;
    Instant end;
    int stepHours = 2;
    std::vector<ReportPDFTimelineTick> ticks;
    std::vector<ReportPDFTimelineLane> lanes;

    // Where an instant lies along the span; not clamped, 0 for an empty span.
    double fraction(Instant date) const;

    friend bool operator==(const ReportPDFTimeline&, const ReportPDFTimeline&) = default;
};

}  // namespace quib
