/*
 * Reduces a chart to whole minutes and compares two such layouts to choose how the bars move. The
 * constructor does the rounding, so equality, `between` and the hash all work on the same cut
 * values.
 */
#include "reports/ReportChartLayout.hpp"

#include <cmath>

#include "reports/ReportChart.hpp"

namespace quib {

namespace {

// Cuts toward zero: 119 s gives 1 and -59 s gives 0. NaN and infinity end as 0.
std::int64_t chartWholeMinutes(double seconds) {
    const double minutes = std::trunc(seconds / 60);
    // Far beyond any tracked time; also keeps the conversion defined.
    if (!std::isfinite(minutes) || std::abs(minutes) > 1e15) return 0;
    return static_cast<std::int64_t>(minutes);
}

}  // namespace

ReportChartLayout::ReportChartLayout(const ReportChart& chart)
    : shape{chart.unit, static_cast<std::int64_t>(chart.columns.size())} {
    columns.reserve(chart.columns.size());
    for (const ReportChartColumn& column : chart.columns) {
        Column laid{column.start, chartWholeMinutes(column.seconds), {}};
        laid.segments.reserve(column.segments.size());
        // Each segment is cut by itself, so two of 90 s count 1 minute each in a column of 3.
        for (const ReportChartSegment& segment : column.segments)
            laid.segments.push_back({segment.id(), chartWholeMinutes(segment.seconds)});
        columns.push_back(std::move(laid));
    }
}

ChartMotion::Kind ChartMotion::between(const std::optional<ReportChartLayout>& previous,
                                       const ReportChartLayout& next) {
    // Shape is compared first, so equal shapes with other start times ease.
    if (!previous || previous->shape != next.shape) return Kind::rise;
    return previous->columns == next.columns ? Kind::still : Kind::ease;
}

}  // namespace quib

std::size_t std::hash<quib::ReportChartLayout>::operator()(
    const quib::ReportChartLayout& layout) const noexcept {
    // Takes in every field that equality compares, in order, so equal layouts hash alike.
    std::size_t h = static_cast<std::size_t>(layout.shape.unit);
    h = h * 31 + std::hash<std::int64_t>{}(layout.shape.count);
    for (const quib::ReportChartLayout::Column& column : layout.columns) {
        h = h * 31 + std::hash<std::int64_t>{}(column.start.time_since_epoch().count());
        h = h * 31 + std::hash<std::int64_t>{}(column.minutes);
        for (const quib::ReportChartLayout::Segment& segment : column.segments) {
            h = h * 31 + std::hash<quib::Uuid>{}(segment.id);
            h = h * 31 + std::hash<std::int64_t>{}(segment.minutes);
        }
    }
    return h;
}
