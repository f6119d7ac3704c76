#pragma once
// The text report: heading, the main, breakdown and progress tables drawn in one style,
// the notes, the agent section and the count line.
#include <string>

#include "cli/commands/report/BuiltReport.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/output/ReportDTO.hpp"
#include "cli/output/Table.hpp"

namespace quib::cli {

struct ReportTextOptions {
    bool breakdown = false;
    bool progress = false;
    TableOptions table;
};

std::string reportText(const BuiltReport& built, const ReportDTO& dto, const CLIContext& context,
                       const ReportTextOptions& options);

Table reportTable(const ReportDTO& dto, bool billedColumn, const CLIContext& context);
Table breakdownTable(const ReportDTO::Breakdown& breakdown, const CLIContext& context);
Table progressTable(const std::vector<ProgressDTO>& progress, const CLIContext& context);

// "Earned includes 1500.00 EUR from retainers, not from tracked time."; empty without
// flat money.
std::string earnedNote(const Report& report);
// "Average 03:25:00 per tracked day"; empty for hours or a report without time.
std::string averageLine(const Report& report);

}  // namespace quib::cli
