/*
 * Both functions hand the same inputs to Report, so an entry list and a full report drawn from one
 * context rest on the same settings.
 */
#include "cli/frame/ContextReport.hpp"

namespace quib::cli {

Report contextReport(const CLIContext& context, Database& db, const InstantRange& range,
                     const std::optional<std::set<Uuid>>& companyIds,
                     std::optional<bool> countsAgentTime) {
    // A caller's false wins over the context's true; only an empty optional falls back to the
    // context's setting.
    return Report::build(db, range, context.now, context.calendar, companyIds,
                         static_cast<int>(context.billingIncrementMinutes),
                         context.billingEnabled,
                         countsAgentTime.value_or(context.countsAgentTime));
}

Report contextEntries(const CLIContext& context, Database& db, const InstantRange& range,
                      const std::optional<std::set<Uuid>>& companyIds,
                      std::optional<bool> countsAgentTime) {
    // Keep these arguments in step with contextReport, or the two could price the same entry
    // differently.
    return Report::buildEntries(db, range, context.now, context.calendar, companyIds,
                                static_cast<int>(context.billingIncrementMinutes),
                                context.billingEnabled,
                                countsAgentTime.value_or(context.countsAgentTime));
}

}  // namespace quib::cli
