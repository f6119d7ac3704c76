#pragma once
// The block under the last row of the entries table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/Report.hpp"
#include "reports/ReportAmounts.hpp"

namespace quib {

struct ReportPDFTotalsLine {
    std::string label;
    std::string amount;

    friend bool operator==(const ReportPDFTotalsLine&, const ReportPDFTotalsLine&) = default;
};

struct ReportPDFTotals {
    static constexpr std::string_view flatLabel = "Retainers and fixed fees";
    static constexpr std::string_view grandLabel = "Total";

    std::string count;     // "1 entry", "0 entries"
    std::string duration;  // precise form
    std::optional<std::string> billed;
    std::vector<std::string> amounts;         // money per currency
    std::vector<ReportPDFTotalsLine> extras;  // flat money and the grand total, or none

    // The report's totals: time-based money per currency, with flat money and the grand
    // total as extra lines when the report has retainers or fixed fees.
    static ReportPDFTotals of(const Report& report, const ReportAmounts& amounts);

    // No floor: the block's height treats no line like one.
    int lines() const { return static_cast<int>(amounts.size() + extras.size()); }
    // Every total on one line, joined by " · ".
    std::string text() const;

    friend bool operator==(const ReportPDFTotals&, const ReportPDFTotals&) = default;
};

}  // namespace quib
