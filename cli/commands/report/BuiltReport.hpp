#pragma once
// A computed report with the title and period it was made for, built from a command's
// period and company options.
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "cli/input/PeriodOptions.hpp"
#include "cli/input/ScopeOptions.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"

namespace quib::cli {

struct BuiltReport {
    Report report;
    std::string title;  // "This Week", or "2026-09-01 to 2026-09-30"
    ReportPeriod period;

    // The companies first (their lookup and the agent-time check), then the period, then
    // one read of the database; each step's failure ends it before the next.
    static BuiltReport make(const CLIContext& context, const PeriodOptions& period,
                            const ScopeOptions& scope);
};

}  // namespace quib::cli
