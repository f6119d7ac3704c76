#pragma once
// The report command's JSON record made from a computed report. It reads nothing else,
// changes nothing and cannot fail; the days' zone name is left for the caller.
#include <string>

#include "cli/output/ReportDTO.hpp"
#include "model/Calendar.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"

namespace quib::cli {

// Without `withEntries`, the record's entries are left empty for a caller that writes them
// from the report as it goes. A table that shows neither the days nor the breakdown leaves
// them out with `tableOnly`, keeping the breakdown when `withBreakdown` asks for it.
struct ReportRecordParts {
    bool tableOnly = false;
    bool withBreakdown = true;
};
ReportDTO buildReport(const Report& report, const std::string& title, const ReportPeriod& period,
                      const Calendar& calendar, bool billingEnabled, bool withEntries = true,
                      ReportRecordParts parts = {});

// One company total with its projects; shares divide by the report's seconds.
ReportDTO::CompanyRow companyRow(const CompanyTotal& total, const Report& report);

}  // namespace quib::cli
