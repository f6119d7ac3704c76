#pragma once
// The chart block of page 1: a one-day timeline or bars, with its title and height.
#include <string>
#include <variant>

#include "export/pdf/ReportPDFBars.hpp"
#include "export/pdf/ReportPDFTimeline.hpp"

namespace quib {

struct ReportPDFChart {
    using Content = std::variant<ReportPDFTimeline, ReportPDFBars>;

    ReportPDFChart() = default;
    ReportPDFChart(std::string chartTitle, Content chartContent, double chartHeight)
        : title(std::move(chartTitle)), content(std::move(chartContent)), height(chartHeight) {}
    // A timeline when the report's buckets are hours, else bars.
    ReportPDFChart(const Report& report, std::string_view locale, const LevelNames& levelNames);

    std::string title;  // upper-cased
    Content content;
    double height = 0;

    const ReportPDFTimeline* timeline() const { return std::get_if<ReportPDFTimeline>(&content); }
    const ReportPDFBars* bars() const { return std::get_if<ReportPDFBars>(&content); }

    friend bool operator==(const ReportPDFChart&, const ReportPDFChart&) = default;
};

}  // namespace quib
