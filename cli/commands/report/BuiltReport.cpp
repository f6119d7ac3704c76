/*
 * Turns a command's period and company options into a computed report, and hands back the title
 * and period from the same resolution, so that a caller's heading matches its numbers.
 */
#include "cli/commands/report/BuiltReport.hpp"

#include <optional>
#include <set>
#include <utility>

#include "cli/frame/ContextReport.hpp"

namespace quib::cli {

BuiltReport BuiltReport::make(const CLIContext& context, const PeriodOptions& period,
                              const ScopeOptions& scope) {
    const std::optional<std::set<Uuid>> companies = scope.resolve(context);
    const std::optional<bool> countsAgentTime = scope.agents.agentTime;
    ResolvedPeriod resolved =
        resolvePeriod(period, context.now, context.calendar, context.reportsPeriod);
    Report report = context.db->read([&] {
        return contextReport(context, context.db->writer(), resolved.range, companies,
                             countsAgentTime);
    });
    // The report is already computed, so resolved can give up its label and period.
    return BuiltReport{std::move(report), std::move(resolved.label), std::move(resolved.period)};
}

}  // namespace quib::cli
