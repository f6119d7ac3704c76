/*
 * Resolves the options of a report-like command into a label, a period and its range of instants.
 * Typed days take one path, where a missing end becomes today. Otherwise a period word, or the
 * default when there is none, gives a base period that is stepped by the word's offset and checked
 * against the reportable days. Both paths refuse bad input with a usage error.
 */
#include "cli/input/PeriodOptions.hpp"

#include <string_view>
#include <utility>

#include "cli/frame/CLIError.hpp"
#include "cli/input/DateInput.hpp"
#include "model/DayKey.hpp"

namespace quib::cli {

namespace {

ReportPeriod basePeriod(PeriodName name) {
    switch (name) {
        case PeriodName::today:
            return ReportPeriod::today();
        case PeriodName::yesterday:
            return ReportPeriod::yesterday();
        case PeriodName::week:
            return ReportPeriod::thisWeek();
        case PeriodName::lastWeek:
            return ReportPeriod::lastWeek();
        case PeriodName::month:
            return ReportPeriod::thisMonth();
        case PeriodName::lastMonth:
            return ReportPeriod::lastMonth();
    }
    return ReportPeriod::today();
}

}  // namespace

ResolvedPeriod resolvePeriod(const PeriodOptions& options, Instant now, const Calendar& calendar,
                             const ReportPeriod& defaultPeriod) {
    if (options.from || options.to) {
        if (options.period) {
            throw CLIError::usage("Give either a period name or --from/--to, not both.");
        }
        if (!options.from) throw CLIError::usage("--to needs --from.");
        const DayKey first = parseDay(*options.from);
        // Today is the day that now falls on in the given calendar, so the same instant can give
        // different days in different zones.
        const DayKey last = options.to ? parseDay(*options.to) : DayKey(now, calendar);
        // Equal days pass, as a period of one day. Without --to the end is today, so on 2026-03-10
        // a lone --from 2026-03-12 is refused with its own sentence.
        if (last < first) {
            if (options.to) throw CLIError::usage("--from must not be after --to.");
            throw CLIError::usage("--from " + first.string() + " is after today (" + last.string() +
                                  "); alone it runs through today, so give --to as well.");
        }
        ReportPeriod period = ReportPeriod::custom(first, last);
        InstantRange range = period.range(calendar, now);
        return {first.string() + " to " + last.string(), std::move(period), range};
    }

    const ReportPeriod base = options.period ? basePeriod(options.period->name) : defaultPeriod;
    const std::int64_t steps = options.period ? options.period->offset : 0;
    const auto outside = [&] {
        const std::string word =
            options.period ? std::string(periodWord(options.period->name)) : std::string();
        // The size is taken in unsigned arithmetic because negating the lowest 64-bit value would
        // overflow. An offset of -7 gives 7, and the sign is written apart.
        const std::uint64_t count =
            steps < 0 ? 0 - static_cast<std::uint64_t>(steps) : static_cast<std::uint64_t>(steps);
        return outsideReportableDays(word + (steps < 0 ? "-" : "+") + std::to_string(count));
    };
    // Comes before the stepping, so stepped is not called with an offset beyond the limit.
    if (steps > maxPeriodSteps || steps < -maxPeriodSteps) throw outside();
    std::optional<ReportPeriod> period = base.stepped(steps, calendar, now);
    if (!period) throw outside();
    const auto [first, last] = period->dayRange(calendar, now);
    // A step within the limit can still land outside the reportable days, so both ends are
    // checked.
    if (!first.isReportable() || !last.isReportable()) throw outside();
    // The range and the label are taken before the period is moved into the result.
    InstantRange range = period->range(calendar, now);
    std::string label = periodLabel(*period);
    return {std::move(label), std::move(*period), range};
}

std::string periodLabel(const ReportPeriod& period) {
    switch (period.kind()) {
        case ReportPeriod::Kind::today:
            return "Today";
        case ReportPeriod::Kind::yesterday:
            return "Yesterday";
        case ReportPeriod::Kind::thisWeek:
            return "This Week";
        case ReportPeriod::Kind::lastWeek:
            return "Last Week";
        case ReportPeriod::Kind::thisMonth:
            return "This Month";
        case ReportPeriod::Kind::lastMonth:
            return "Last Month";
        case ReportPeriod::Kind::custom:
            break;
    }
    const auto& days = period.customDays();
    if (!days) return "";
    const DayKey& a = days->first;
    const DayKey& b = days->second;
    // Days held in reverse order are printed with the earlier one first.
    return a <= b ? a.string() + " to " + b.string() : b.string() + " to " + a.string();
}

}  // namespace quib::cli
