#pragma once
// The data behind a report's bar chart: one column per bucket, reference
// lines, the scale of a full bar, a title and a summary line. No geometry:
// views pass their measurements in.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reports/ReportBucketUnit.hpp"
#include "reports/ReportChartColumn.hpp"

namespace quib {

struct Report;

struct ReportChart {
    ReportBucketUnit unit = ReportBucketUnit::day;
    std::vector<ReportChartColumn> columns{};
    std::vector<ReportChartReferenceLine> referenceLines{};  // lowest first
    double scaleSeconds = 0;                                 // what a full-height bar stands for
    bool namesWeekdays = false;
    std::string title{};
    std::string summaryText{};
    std::optional<std::string> agentMarkerColorHex{};

    bool hasAgentMarkers() const;

    // The chart of a report; the locale (an ICU id) words month and weekday
    // names and groups the entry count.
    static ReportChart build(const Report& report, std::string_view locale);
    // "Timeline", "By day", "By week", "By month".
    static std::string_view chartTitle(ReportBucketUnit unit);
    static std::vector<int> referenceHours(ReportBucketUnit unit);

    // The seconds as a share of the scale, clamped to 0 ... 1.
    double fraction(double seconds) const;
    // The columns that show their date label: weeks and months spaced by
    // width so labels never touch, today's always; hours and days as built.
    std::set<int> labelledColumns(double pitch, double labelWidth, double todayWidth,
                                  double gap) const;

    friend bool operator==(const ReportChart&, const ReportChart&) = default;
};

}  // namespace quib
