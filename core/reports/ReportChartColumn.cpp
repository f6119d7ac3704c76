/*
 * Turns a chart column's numbers into the words shown with it and finds the stacked segment under
 * a point. Durations go through DurationFormat, while hit testing uses the measurements the caller
 * passes in.
 */
#include "reports/ReportChartColumn.hpp"

#include <algorithm>
#include <cmath>

#include "model/DurationFormat.hpp"

namespace quib {

std::string ReportChartRow::durationText() const {
    return DurationFormat::shortText(seconds);
}

std::string ReportChartColumn::valueText() const {
    return seconds > 0 ? DurationFormat::shortText(seconds) : std::string();
}

std::string ReportChartColumn::agentUncopiedText() const {
    return DurationFormat::shortText(agentUncopiedSeconds);
}

std::optional<std::string> ReportChartColumn::weekdayLabel() const {
    if (!weekday) return std::nullopt;
    if (state == ReportChartColumnState::today) return "Today";
    return weekday;
}

std::string ReportChartColumn::tooltipDetailText() const {
    if (entryCount == 1) return "tracked · 1 entry";
    return "tracked · " + std::to_string(entryCount) + " entries";
}

std::optional<ReportChartSegment> ReportChartColumn::segment(double x, double heightAboveFloor,
                                                             double columnWidth, double barWidth,
                                                             double barHeight, double gap) const {
    // The negated test also turns away NaN, and it keeps the division by `seconds` below from
    // meeting zero.
    if (!(seconds > 0) || segments.empty()) return std::nullopt;
    if (std::abs(x - columnWidth / 2) > barWidth / 2) return std::nullopt;
    // A bar lower than one point still answers over a full point of height.
    if (heightAboveFloor < 0 || heightAboveFloor > std::max(barHeight, 1.0)) return std::nullopt;
    double available = barHeight - static_cast<double>(segments.size() - 1) * gap;
    if (available < 0) available = 0;
    // Segments of 3600 s and 1800 s in a bar 62 high with gap 2 share 60, so the first one answers
    // below 42.
    double top = 0;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        top += segments[i].seconds / seconds * available + gap;
        if (heightAboveFloor < top) return segments[i];
    }
    return segments.back();
}

}  // namespace quib
