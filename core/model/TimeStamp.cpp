/*
 * Writes an instant as a bare time or with its date, depending on whether it shares a calendar day
 * with now.
 */
#include "model/TimeStamp.hpp"

#include <memory>

#include <unicode/datefmt.h>

#include "model/FormatterCache.hpp"

namespace quib {

std::string TimeStamp::clock(Instant instant, Instant now, const Calendar& calendar) {
    const char* pattern = sameDay(instant, now, calendar) ? "HH:mm" : "d MMM yyyy 'at' HH:mm";
    // The locale is fixed together with the pattern, so month names stay English too.
    return FormatterCache::string(instant, FormatterCache::DatePattern::format(pattern), calendar,
                                  "en_GB");
}

std::string TimeStamp::text(Instant instant, Instant now, const Calendar& calendar,
                            std::string_view locale) {
    icu::Locale icuLocale(std::string(locale).c_str());
    std::unique_ptr<icu::DateFormat> format(
        sameDay(instant, now, calendar)
            ? icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale)
            : icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                      icu::DateFormat::kShort, icuLocale));
    // ICU's factories can return null, which ends as an empty text.
    if (!format) return {};
    // The formatter would otherwise use the default time zone and could show another day than the
    // one sameDay compared. It takes ownership of the calendar, hence the release.
    format->adoptCalendar(calendar.makeIcuCalendar().release());
    icu::UnicodeString out;
    format->format(toIcuDate(instant), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace quib
