/*
 * Turns instants into the sentences of the entry sheet. The notes about zones compare the offsets
 * of two calendars at the instant in question and give none when the clocks agree. Times of day go
 * through `time`, which formats them and then replaces no-break spaces, and dates go through
 * `date`, so a new sentence should use these two to look the same.
 */
#include "model/EntrySheetCopy.hpp"

#include <chrono>
#include <vector>

#include "model/DayKey.hpp"
#include "model/DurationFormat.hpp"
#include "model/FormatterCache.hpp"
#include "model/RecordedZone.hpp"
#include "model/WallTime.hpp"
#include "model/ZoneText.hpp"

namespace quib {

namespace {

// Every no-break space a locale's time may carry, made a plain one.
std::string sheetPlainSpaces(std::string text) {
    for (const std::string_view odd : {std::string_view("\u202F"), std::string_view("\u00A0")}) {
        // The search resumes where the replacement was made, so adjacent no-break spaces are all
        // caught although each shrinks from two or three bytes to one.
        for (std::size_t at = text.find(odd); at != std::string::npos; at = text.find(odd, at))
            text.replace(at, odd.size(), " ");
    }
    return text;
}

}  // namespace

std::string EntrySheetCopy::context(bool isNew, const std::optional<std::string>& companyName,
                                    const std::optional<std::string>& projectName, Instant start,
                                    const Calendar& calendar, std::string_view locale) {
    // A new entry shows its date even when a project is already chosen.
    if (isNew) return "New entry \u00B7 " + date(start, calendar, locale);
    if (!projectName) return {};
    return companyName.value_or("") + " \u00B7 " + *projectName;
}

std::string EntrySheetCopy::date(Instant instant, const Calendar& calendar,
                                 std::string_view locale) {
    return FormatterCache::string(instant, FormatterCache::DatePattern::format("d MMM yyyy"),
                                  calendar, locale);
}

std::string EntrySheetCopy::time(Instant instant, const Calendar& calendar,
                                 std::string_view locale) {
    return sheetPlainSpaces(FormatterCache::string(
        instant, FormatterCache::DatePattern::shortTime(), calendar, locale));
}

std::optional<std::string> EntrySheetCopy::recordedTime(Instant instant, const Calendar& shownIn,
                                                        const std::optional<std::string>& recorded,
                                                        std::string_view locale) {
    if (!recorded || !RecordedZone::isReal(*recorded)) return std::nullopt;
    const std::optional<Calendar> there =
        Calendar::make(*recorded, shownIn.firstWeekday(), shownIn.minimumDaysInFirstWeek());
    if (!there) return std::nullopt;
    // Offsets are compared at this instant rather than zone names, so differently named zones with
    // the same clock add no note. At 09:00 UTC, offsets of 0 and 3600 seconds give "09:00 (10:00
    // …".
    if (there->offsetSeconds(instant) == shownIn.offsetSeconds(instant)) return std::nullopt;
    return time(instant, shownIn, locale) + " (" + time(instant, *there, locale) + " " +
           ZoneText::label(*recorded) + ", where it was recorded)";
}

std::optional<std::string> EntrySheetCopy::repeatedHour(Instant instant, const Calendar& calendar,
                                                        std::string_view locale) {
    const std::vector<Instant> both = WallTime::instants(instant, instant, calendar);
    // Two results mean the clock shows this time twice, and the instant must equal one of them
    // exactly, or it could not be called first or second. When Berlin's clocks go back, 00:30 and
    // 01:30 UTC both read 02:30 there.
    if (both.size() != 2 || (both[0] != instant && both[1] != instant)) return std::nullopt;
    std::string text = time(instant, calendar, locale) + " comes twice that night in " +
                       calendar.zoneId() + "; this is the " +
                       (instant == both[0] ? "first" : "second");
    // The abbreviation, such as CEST or CET, tells the two passes apart; without one the brackets
    // are left out.
    const std::string abbreviation = FormatterCache::string(
        instant, FormatterCache::DatePattern::format("zzz"), calendar, locale);
    if (!abbreviation.empty()) text += " (" + abbreviation + ")";
    return text + ".";
}

std::optional<std::string> EntrySheetCopy::daysZoneTime(Instant instant, const Calendar& shownIn,
                                                        const Calendar& days,
                                                        std::string_view daysZoneName,
                                                        std::string_view locale) {
    if (shownIn.offsetSeconds(instant) == days.offsetSeconds(instant)) return std::nullopt;
    // The date is added only when the two zones put the instant on different days: 16:00 UTC is
    // already 01:00 of the next day in Tokyo. It is the day in the `days` calendar, not the one
    // shown in the sheet.
    const std::string place = DayKey(instant, shownIn) == DayKey(instant, days)
                                  ? std::string("at ")
                                  : date(instant, days, locale) + " at ";
    return "Reports shows it " + place + time(instant, days, locale) + " " +
           ZoneText::label(daysZoneName) + ".";
}

std::string EntrySheetCopy::stoppedElsewhere(Instant end, const Calendar& calendar,
                                             std::string_view locale) {
    return "Stopped at " + time(end, calendar, locale) + " while you were editing.";
}

std::string EntrySheetCopy::duration(Instant start, Instant end) {
    // This test uses the exact instants, so an end one millisecond before the start gives the dash
    // even within the same second.
    if (end < start) return "\u2014";
    const auto from = std::chrono::floor<std::chrono::seconds>(start);
    const auto to = std::chrono::floor<std::chrono::seconds>(end);
    // Each end is floored before subtracting, so the result agrees with clocks that show seconds:
    // 10:00:00.9 to 10:00:02.1 gives 2 seconds, though only 1.2 passed.
    return DurationFormat::precise(static_cast<double>((to - from).count()));
}

}  // namespace quib
