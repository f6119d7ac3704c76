/*
 * Adds up the time shared with other entries and words it as one warning line. The `message`
 * overload that takes a calendar only supplies a range formatter to the other overload, which
 * calls it for a single overlap and otherwise writes a count, so the ICU objects are built only
 * when a range is shown. The helpers above shorten such a range by dropping a day-period marker
 * that both times repeat.
 */
#include "model/EntryOverlaps.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "model/Calendar.hpp"
#include "model/DurationFormat.hpp"
#include "model/IcuStrings.hpp"

namespace quib {

namespace {

// Horizontal white space only: line breaks are not trimmed.
bool isHorizontalSpace(UChar32 c) {
    // Tab is named separately because Unicode classes it as a control character. The space
    // separators include the no-break spaces that locales put before AM or PM.
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// Indices count UTF-16 units, so `moveIndex32` steps over whole code points and cannot land inside
// a surrogate pair.
icu::UnicodeString trimmedHorizontal(const icu::UnicodeString& text) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && isHorizontalSpace(text.char32At(start)))
        start = text.moveIndex32(start, 1);
    while (end > start) {
        int32_t before = text.moveIndex32(end, -1);
        if (!isHorizontalSpace(text.char32At(before))) break;
        end = before;
    }
    return text.tempSubStringBetween(start, end);
}

// The part of `from` before a day-period symbol that both texts end with, so
// that a range inside one half of the day names it once; none when the
// symbol does not stand at both ends after white space.
std::optional<icu::UnicodeString> withoutSymbol(const icu::UnicodeString& from,
                                                const icu::UnicodeString& to,
                                                const icu::UnicodeString& symbol) {
    // "9:00 AM" and "10:30 AM" give "9:00", for a range of "9:00–10:30 AM". "11:30 AM" and "12:15
    // PM" share no ending, so both markers stay.
    if (symbol.isEmpty() || !from.endsWith(symbol) || !to.endsWith(symbol)) return std::nullopt;
    icu::UnicodeString before = from.tempSubStringBetween(0, from.length() - symbol.length());
    if (before.isEmpty()) return std::nullopt;
    UChar32 last = before.char32At(before.moveIndex32(before.length(), -1));
    if (!u_isUWhiteSpace(last)) return std::nullopt;
    return trimmedHorizontal(before);
}

}  // namespace

double EntryOverlap::seconds() const {
    // The range is counted in milliseconds; dividing as a double keeps the fraction, so 1500 gives
    // 1.5.
    return static_cast<double>((shared.upper - shared.lower).count()) / 1000.0;
}

const EntryOverlaps& EntryOverlaps::empty() {
    static const EntryOverlaps none{};
    return none;
}

// Each overlap counts in full even where two cover the same minutes: two entries that both share
// 10:00 to 10:10 add up to 1200 seconds.
double EntryOverlaps::totalSeconds() const {
    double total = 0.0;
    for (const EntryOverlap& overlap : entries) total += overlap.seconds();
    return total;
}

// The reference points into this object and must not outlive it or a change to its strings.
const std::string& EntryOverlaps::subject() const {
    return planItemTitle ? *planItemTitle : projectName;
}

std::optional<std::string> EntryOverlaps::message(
    const std::function<std::string(const InstantRange&)>& timeRange) const {
    if (entries.empty()) return std::nullopt;
    const std::string what = entries.size() == 1 ? timeRange(entries.front().shared)
                                                 : std::to_string(entries.size()) + " entries";
    const double total = totalSeconds();
    // Under a minute the seconds are floored, so 59.9 reads "59s" and never "60s".
    const std::string totalText =
        total >= 60 ? DurationFormat::shortText(total)
                    : std::to_string(static_cast<std::int64_t>(std::floor(total))) + "s";
    return "Overlaps " + what + " on " + subject() + " \u00B7 " + totalText + " counted twice";
}

std::optional<std::string> EntryOverlaps::message(const Calendar& calendar,
                                                  std::string_view locale) const {
    return message([&](const InstantRange& range) -> std::string {
        // A string view need not end in a null character, so it is copied before its C string is
        // taken.
        const icu::Locale icuLocale(std::string(locale).c_str());
        std::unique_ptr<icu::DateFormat> format(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
        if (!format) return "";
        // The format takes ownership of both objects, hence `release`. The calendar goes first
        // because the zone is set on the calendar the format holds at that moment; in the other
        // order it would be replaced along with the old calendar.
        format->adoptCalendar(calendar.makeIcuCalendar().release());
        format->adoptTimeZone(calendar.makeIcuZone().release());
        icu::UnicodeString from;
        icu::UnicodeString to;
        format->format(toIcuDate(range.lower), from);
        format->format(toIcuDate(range.upper), to);

        UErrorCode status = U_ZERO_ERROR;
        icu::DateFormatSymbols symbols(icuLocale, status);
        // If the symbols cannot be loaded, the range is still written, just with both markers.
        if (U_SUCCESS(status)) {
            int32_t count = 0;
            const icu::UnicodeString* amPm = symbols.getAmPmStrings(count);
            for (int32_t i = 0; i < count && i < 2; ++i) {
                if (auto trimmed = withoutSymbol(from, to, amPm[i])) {
                    from = *trimmed;
                    break;
                }
            }
        }
        return utf8String(from) + "\u2013" + utf8String(to);
    });
}

}  // namespace quib
