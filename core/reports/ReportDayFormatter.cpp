/*
 * Formats an instant as a day through an ICU formatter built once in the constructor, with DayKey
 * as the fallback when that formatter could not be made.
 */
#include "reports/ReportDayFormatter.hpp"

#include <unicode/smpdtfmt.h>

#include "model/DayKey.hpp"

namespace quib {

ReportDayFormatter::ReportDayFormatter(const Calendar& calendar) : calendar_(calendar) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString(u"yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status);
    // Leaves `format_` null, which `string` checks before use.
    if (U_FAILURE(status)) return;
    const Calendar& gregorian = DayKey::gregorian(calendar);
    // ICU takes ownership of both released pointers. The calendar goes first because the zone is
    // set on the calendar the format holds at that moment.
    format->adoptCalendar(gregorian.makeIcuCalendar().release());
    format->adoptTimeZone(calendar.makeIcuZone().release());
    format_ = std::move(format);
}

ReportDayFormatter::~ReportDayFormatter() = default;
ReportDayFormatter::ReportDayFormatter(ReportDayFormatter&&) noexcept = default;
ReportDayFormatter& ReportDayFormatter::operator=(ReportDayFormatter&&) noexcept = default;

std::string ReportDayFormatter::string(Instant instant) const {
    // ICU ships the pattern's data with itself; should it ever fail to load,
    // the day key gives the same text.
    if (!format_) return DayKey(instant, calendar_).string();
    icu::UnicodeString out;
    format_->format(toIcuDate(instant), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace quib
