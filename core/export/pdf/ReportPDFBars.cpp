/*
 * Turns a chart's columns into bars measured as fractions of one shared scale, and settles bar
 * width, date labels and whether durations show. The constructor taking a report builds the chart
 * and delegates to the other one. Heights in points come later, when the view calls stack() with
 * the plot's height.
 */
#include "export/pdf/ReportPDFBars.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {

ReportPDFBars::ReportPDFBars(const Report& report, std::string_view locale)
    : ReportPDFBars(ReportChart::build(report, locale)) {}

ReportPDFBars::ReportPDFBars(const ReportChart& chart) : unit(chart.unit) {
    const auto n = static_cast<int>(chart.columns.size());
    double maxSeconds = 0;
    std::optional<int> today;
    for (int i = 0; i < n; ++i) {
        const auto& column = chart.columns[static_cast<std::size_t>(i)];
        maxSeconds = std::max(maxSeconds, column.seconds);
        if (!today && column.isToday()) today = i;
    }
    const double slot = ReportPDFLayout::contentWidth / std::max(n, 1);
    // The slots one label's pitch covers, rounded up: a pitch of 2.5 slots gives a stride of 3.
    const int stride =
        std::max(1, static_cast<int>(std::ceil(ReportPDFLayout::barsLabelPitch / std::max(0.001, slot))));
    // The scale is at least eight hours: a longest column of two hours fills a quarter of the
    // plot, one of ten hours sets the scale itself. It also keeps the divisions below off zero.
    scaleSeconds = std::max(28'800.0, maxSeconds);
    const auto labelled = labelIndices(n, today, stride);
    const bool spaced = unit == ReportBucketUnit::week || unit == ReportBucketUnit::month;

    for (int i = 0; i < n; ++i) {
        const auto& column = chart.columns[static_cast<std::size_t>(i)];
        ReportPDFBar bar;
        bar.id = column.start;
        bar.weekday = column.weekday;
        bar.dateText = column.dateText;
        bar.showsLabel = spaced ? labelled.contains(i) : column.showsLabel;
        bar.value = valueText(column.seconds);
        bar.fraction = std::min(column.seconds / scaleSeconds, 1.0);
        for (const auto& segment : column.segments) {
            bar.segments.push_back({segment.id(), segment.colorHex, segment.seconds / scaleSeconds});
        }
        bars.push_back(std::move(bar));
    }
    const double factor = unit == ReportBucketUnit::day ? 0.88 : 0.61;
    barWidth = std::min(slot * factor, ReportPDFLayout::barMaxWidth);
    // Without weekday names, day charts show no durations, and the other units show them up to 14
    // columns: 12 months do, 20 weeks do not.
    showsValues = chart.namesWeekdays || (n <= valuesMaxColumns && unit != ReportBucketUnit::day);
}

std::vector<ReportPDFBars::StackPart> ReportPDFBars::stack(const std::vector<double>& fractions,
                                                           double plot, double minimum,
                                                           double separator) {
    std::vector<double> heights;
    heights.reserve(fractions.size());
    for (double f : fractions) heights.push_back(std::max(f * plot, 0.0));
    if (heights.empty()) return {};

    double deficit = 0;
    for (double h : heights) deficit += std::max(minimum - h, 0.0);
    // Heights 30, 1 and 2 with a minimum of 3 lack 2 + 1 = 3, so they become 27, 3 and 3 and still
    // add up to 33. If the tallest would itself fall below the minimum, nothing is raised.
    if (deficit > 0) {
        const auto tallest =
            static_cast<std::size_t>(std::max_element(heights.begin(), heights.end()) - heights.begin());
        if (heights[tallest] - deficit >= minimum) {
            for (double& h : heights) h = std::max(h, minimum);
            heights[tallest] -= deficit;
        }
    }

    std::vector<StackPart> parts;
    parts.reserve(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const bool last = i + 1 == heights.size();
        // A part no taller than the separator gets no gap, since the gap would use up its whole
        // height.
        const double gap = (!last && separator < heights[i]) ? separator : 0.0;
        parts.push_back({std::max(heights[i] - gap, 0.0), gap});
    }
    return parts;
}

std::set<int> ReportPDFBars::labelIndices(int count, std::optional<int> today, int stride) {
    std::set<int> chosen;
    if (count <= 0) return chosen;
    stride = std::max(stride, 1);
    chosen.insert(0);
    // Today goes in before the multiples, so it wins over those near it: 10 columns, stride 3 and
    // today at 5 give 0, 5 and 9, as 3 and 6 lie too close to 5.
    if (today && *today >= stride && *today < count) chosen.insert(*today);
    for (int g = stride; g < count; g += stride) {
        const bool clear = std::all_of(chosen.begin(), chosen.end(),
                                       [&](int index) { return std::abs(index - g) >= stride; });
        if (clear) chosen.insert(g);
    }
    return chosen;
}

std::string ReportPDFBars::valueText(double seconds) {
    // Written as a negation so that NaN also gives no text.
    if (!(seconds > 0)) return {};
    // Durations are cut, not rounded: 5399 seconds read "1h 29m".
    const auto s = static_cast<std::int64_t>(std::floor(seconds));
    const auto hours = s / 3600;
    const auto minutes = (s % 3600) / 60;
    if (s >= 3600) return fmt::format("{}h {:02}m", hours, minutes);
    return fmt::format("{}m", minutes);
}

}  // namespace quib
