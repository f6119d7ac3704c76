#pragma once
// The period a report-like command covers: a period word with an optional step
// ("week-1", "today-7") or --from/--to days, resolved against now and the calendar.
#include <optional>
#include <string>

#include "cli/frame/OptionGroups.hpp"
#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "model/ReportPeriod.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

struct PeriodOptions {
    std::optional<PeriodArgument> period;
    std::optional<std::string> from;
    std::optional<std::string> to;
};

struct ResolvedPeriod {
    std::string label;
    ReportPeriod period;
    InstantRange range;
};

// A period word may step at most this many of its units either way.
inline constexpr std::int64_t maxPeriodSteps = 3'300'000;

// `defaultPeriod` stands when no word and no days are given (the reports.default-period
// setting). Throws CLIError (usage) with the sentence that names the options involved.
ResolvedPeriod resolvePeriod(const PeriodOptions& options, Instant now, const Calendar& calendar,
                             const ReportPeriod& defaultPeriod);

// "This Week", or "2026-03-01 to 2026-03-10" for days.
std::string periodLabel(const ReportPeriod& period);

}  // namespace quib::cli
