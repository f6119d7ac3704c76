/*
 * Chooses the chart block's content from the report, a timeline for a single day and bars
 * otherwise, and fixes the title and height to match.
 */
#include "export/pdf/ReportPDFChart.hpp"

#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {

namespace {

std::string titleOf(ReportBucketUnit unit) {
    switch (unit) {
        case ReportBucketUnit::hour:
            return "TIMELINE";
        case ReportBucketUnit::day:
            return "BY DAY";
        case ReportBucketUnit::week:
            return "BY WEEK";
        case ReportBucketUnit::month:
            return "BY MONTH";
    }
    // Reached only by a value outside the enumerators.
    return "BY DAY";
}

}  // namespace

ReportPDFChart::ReportPDFChart(const Report& report, std::string_view locale,
                               const LevelNames& levelNames) {
    if (report.isSingleDay()) {
        ReportPDFTimeline timeline(report, locale, levelNames);
        title = titleOf(ReportBucketUnit::hour);
        // The height depends on the number of lanes, so it is taken before the timeline is moved
        // into the content.
        height = ReportPDFLayout::timelineHeight(static_cast<int>(timeline.lanes.size()));
        content = std::move(timeline);
        return;
    }
    ReportPDFBars bars(report, locale);
    title = titleOf(bars.unit);
    height = bars.showsValues ? ReportPDFLayout::barsWithValuesHeight : ReportPDFLayout::barsHeight;
    content = std::move(bars);
}

}  // namespace quib
