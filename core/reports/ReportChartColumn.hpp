#pragma once
// One bar of a report's chart: a time bucket with its stacked segments, the
// rows of its tooltip and its date texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reports/ReportBucketUnit.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

// `today` marks the column whose visible span holds now, whatever the unit.
enum class ReportChartColumnState { past, pastEmpty, today, future };

struct ReportChartSegment {
    Uuid companyId{};
    std::optional<Uuid> projectId{};  // none for a company's segment
    std::string colorHex{};
    double seconds = 0;

    const Uuid& id() const { return projectId ? *projectId : companyId; }
    friend bool operator==(const ReportChartSegment&, const ReportChartSegment&) = default;
};

struct ReportChartRow {
    Uuid projectId{};
    Uuid companyId{};
    std::string companyName{};
    std::string projectName{};
    std::string companyColorHex{};
    double seconds = 0;
    std::optional<std::string> projectColorHex{};
    std::optional<std::string> reportColorHex{};

    const Uuid& id() const { return projectId; }
    const std::string& colorHex() const {
        if (reportColorHex) return *reportColorHex;
        if (projectColorHex) return *projectColorHex;
        return companyColorHex;
    }
    std::string durationText() const;
    friend bool operator==(const ReportChartRow&, const ReportChartRow&) = default;
};

struct ReportChartReferenceLine {
    double seconds = 0;
    std::string label{};  // "8h"
    friend bool operator==(const ReportChartReferenceLine&,
                           const ReportChartReferenceLine&) = default;
};

struct ReportChartColumn {
    static constexpr std::string_view agentUncopiedLabel = "Agent time not yet copied";

    Instant start{};  // the bucket's own bounds, not cut to the range
    Instant end{};
    ReportBucketUnit unit = ReportBucketUnit::day;
    ReportChartColumnState state = ReportChartColumnState::past;
    double seconds = 0;
    std::int64_t entryCount = 0;                 // entries starting in the bucket
    std::vector<ReportChartSegment> segments{};  // bottom first
    std::vector<ReportChartRow> rows{};
    std::optional<std::string> weekday{};
    std::string dateText{};
    bool showsLabel = false;
    std::string fullDateText{};
    double agentUncopiedSeconds = 0;

    Instant id() const { return start; }
    bool isToday() const { return state == ReportChartColumnState::today; }
    bool isFuture() const { return state == ReportChartColumnState::future; }
    // Empty for a column without time.
    std::string valueText() const;
    bool hasAgentMarker() const { return agentUncopiedSeconds >= 60; }
    std::string agentUncopiedText() const;
    // "Today" for today's column of a chart that names weekdays.
    std::optional<std::string> weekdayLabel() const;
    // "tracked · 1 entry", "tracked · 3 entries".
    std::string tooltipDetailText() const;

    // The segment under a point, measured in points from the left of the
    // column's slot and up from the floor; segments stack bottom first with
    // `gap` between them, and the gap above a segment belongs to it.
    std::optional<ReportChartSegment> segment(double x, double heightAboveFloor, double columnWidth,
                                              double barWidth, double barHeight, double gap) const;

    friend bool operator==(const ReportChartColumn&, const ReportChartColumn&) = default;
};

}  // namespace quib
