/*
 * Writes the end date in full and the start only as far as it differs from the end, both read as
 * calendar days in the given calendar's zone.
 */
#include "model/DayRangeText.hpp"

#include "model/FormatterCache.hpp"

namespace quib {

std::string dayRangeText(Instant from, Instant to, std::string_view monthPattern,
                         const Calendar& calendar, std::string_view locale) {
    const std::string month(monthPattern);
    auto text = [&](Instant instant, const std::string& pattern) {
        return FormatterCache::string(instant, FormatterCache::DatePattern::format(pattern),
                                      calendar, locale);
    };
    std::string endText = text(to, "d " + month + " yyyy");
    const CivilDateTime a = calendar.fields(from);
    const CivilDateTime b = calendar.fields(to);
    if (a.year == b.year && a.month == b.month && a.day == b.day) return endText;
    // `to` is the last day shown, not an exclusive bound. From 24 Feb to 2 Mar 2026 the years
    // match and the months differ, so the start becomes "24 Feb".
    const std::string startPattern = a.year == b.year && a.month == b.month ? "d"
                                     : a.year == b.year ? "d " + month
                                                        : "d " + month + " yyyy";
    return text(from, startPattern) + " \u2013 " + endText;
}

}  // namespace quib
