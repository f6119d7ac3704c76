// The header's period pieces and export line; the span wording itself lives with the
// other export texts.
#include "export/ReportPDFScope.hpp"

#include <unicode/calendar.h>

#include <chrono>

#include "model/FormatterCache.hpp"

namespace quib {

namespace {

// Patterns passed here are literal, so the order of day, month and year is the one written in this
// file for each locale.
std::string formatted(Instant instant, const char* pattern, const Calendar& calendar,
                      std::string_view locale) {
    return FormatterCache::string(instant, FormatterCache::DatePattern::format(pattern), calendar,
                                  locale);
}

// Week number by the calendar's own rules for the first weekday and the first week of the year.
// UDate counts milliseconds, so the cast relies on Instant counting them too. ICU calls do nothing
// once the status holds a failure, so the single check at the end covers both calls; a failure
// gives 0.
int weekOfYear(Instant instant, const Calendar& calendar) {
    auto icu = calendar.makeIcuCalendar();
    UErrorCode status = U_ZERO_ERROR;
    icu->setTime(static_cast<UDate>(instant.time_since_epoch().count()), status);
    const int week = icu->get(UCAL_WEEK_OF_YEAR, status);
    return U_SUCCESS(status) ? week : 0;
}

}  // namespace

std::vector<std::string> ReportPDFScope::periodParts(const DayKey& first, const DayKey& last,
                                                     std::optional<ReportPeriodUnit> unit,
                                                     const Calendar& calendar,
                                                     std::string_view locale, Instant now) {
    // Both instants are day starts, so the last day is named as part of the span and not as its
    // open end.
    const Instant s = first.start(calendar);
    const Instant e = last.start(calendar);
    // Without a unit the period is a free range, which gets its length in days as the second
    // piece.
    if (!unit) {
        const auto days = ReportPeriod::custom(first, last).dayCount(calendar, now);
        return {rangeText(s, e, "MMMM", calendar, locale),
                days == 1 ? std::string("1 day") : std::to_string(days) + " days"};
    }
    switch (*unit) {
        case ReportPeriodUnit::day:
            return {formatted(s, "EEEE, d MMMM yyyy", calendar, locale)};
        case ReportPeriodUnit::week:
            return {"Week " + std::to_string(weekOfYear(s, calendar)),
                    rangeText(s, e, "MMMM", calendar, locale)};
        // LLLL is the standalone month name, which differs from MMMM in languages that inflect
        // months. March 2024 gives "March 2024" and "1 – 31 Mar" in English.
        case ReportPeriodUnit::month:
            return {formatted(s, "LLLL yyyy", calendar, locale),
                    formatted(s, "d", calendar, locale) + " \u2013 " +
                        formatted(e, "d MMM", calendar, locale)};
    }
    // Reached only by a value outside the enum; the header then has no period pieces.
    return {};
}

std::string ReportPDFScope::exportedText(Instant date, const Calendar& calendar,
                                         std::string_view locale) {
    return "Exported " + formatted(date, "d MMM yyyy, HH:mm", calendar, locale);
}

ReportPDFScope::ReportPDFScope(const Report& report, const ReportPeriod& period,
                               std::string scopeText, Instant exportedAt, std::string_view locale) {
    // The range's upper end is exclusive, so one second is taken off to land in the last day
    // covered: 1 March 00:00 to 1 April 00:00 gives 31 March. An empty range would put the last
    // day before the first, so it is pulled back to a single day.
    const DayKey first(report.range.lower, report.calendar);
    DayKey last(report.range.upper - std::chrono::seconds(1), report.calendar);
    if (last < first) last = first;
    parts = periodParts(first, last, period.stepUnit(report.calendar, report.now), report.calendar,
                        locale, report.now);
    // The scope text goes after the period pieces, and periodParts assigns the whole list, so this
    // push has to come second.
    parts.push_back(std::move(scopeText));
    exported = exportedText(exportedAt, report.calendar, locale);
}

// A company name wins even when it is an empty string; the wording for everything stands in only
// when there is no name at all.
ReportPDFScope::ReportPDFScope(const Report& report, const ReportPeriod& period,
                               const std::optional<std::string>& companyName, Instant exportedAt,
                               std::string_view locale, const LevelNames& levelNames)
    : ReportPDFScope(report, period, companyName ? *companyName : all(levelNames), exportedAt,
                     locale) {}

}  // namespace quib
