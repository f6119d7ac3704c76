#pragma once
// Where a report's time went: one summary row per company, or per project of
// a one-company report, with the report's total time and its money totals.
#include <string>
#include <string_view>
#include <vector>

#include "model/CurrencyTotal.hpp"
#include "reports/ReportSummaryItem.hpp"

namespace quib {

struct Report;

struct ReportSummary {
    // Rows in report order; a row's money only when it bills and is not 0.
    static std::vector<ReportSummaryItem> items(const Report& report, std::string_view locale);
    // The report's total time as the short duration text.
    static std::string trackedText(const Report& report);
    // The money totals that are not 0, in the report's order.
    static std::vector<CurrencyTotal> billableTotals(const Report& report);
};

}  // namespace quib
