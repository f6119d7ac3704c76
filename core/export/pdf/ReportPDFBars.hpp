#pragma once
// The bars chart of a report of days, weeks or months: one bar per chart column, split
// into coloured parts per project. Heights are fractions of the plot until stacked.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reports/Report.hpp"
#include "reports/ReportBucketUnit.hpp"
#include "reports/ReportChart.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportPDFBarSegment {
    Uuid id;  // the project, or the company of a segment without one
    std::string colorHex;
    double fraction = 0;  // of the scale, not capped

    friend bool operator==(const ReportPDFBarSegment&, const ReportPDFBarSegment&) = default;
};

struct ReportPDFBar {
    Instant id;  // the start of its column
    std::optional<std::string> weekday;
    std::string dateText;
    bool showsLabel = false;
    std::string value;  // the column's duration, empty without time
    double fraction = 0;
    std::vector<ReportPDFBarSegment> segments;

    std::string label() const { return weekday ? *weekday + " " + dateText : dateText; }

    friend bool operator==(const ReportPDFBar&, const ReportPDFBar&) = default;
};

struct ReportPDFBars {
    static constexpr int valuesMaxColumns = 14;

    struct StackPart {
        double height = 0;
        double separator = 0;  // the gap that follows this part

        friend bool operator==(const StackPart&, const StackPart&) = default;
    };

    ReportBucketUnit unit = ReportBucketUnit::day;
    std::vector<ReportPDFBar> bars;
    bool showsValues = false;
    double scaleSeconds = 28'800;
    double barWidth = 0;

    ReportPDFBars() = default;
    // The bars of the report's chart, worded in the locale.
    ReportPDFBars(const Report& report, std::string_view locale);
    explicit ReportPDFBars(const ReportChart& chart);

    // Turns a bar's part fractions into heights: parts below `minimum` are raised at the
    // expense of the tallest part, when it can give that up, and each gap is taken out of
    // the part before it so that the bar keeps its height.
    static std::vector<StackPart> stack(const std::vector<double>& fractions, double plot,
                                        double minimum, double separator);
    // The week or month columns whose date label shows: the first, today's when it lies a
    // stride or more after the first, and the multiples of the stride that keep clear of both.
    static std::set<int> labelIndices(int count, std::optional<int> today, int stride);
    // "1h 30m", "45m", "0m"; empty for no time.
    static std::string valueText(double seconds);

    friend bool operator==(const ReportPDFBars&, const ReportPDFBars&) = default;
};

}  // namespace quib
