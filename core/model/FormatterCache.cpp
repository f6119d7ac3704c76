/*
 * Formats instants and money amounts as localized text through ICU, with one process-wide cache
 * for each of three kinds of formatter. A request builds its key, takes that cache's lock and
 * looks the key up; on a miss it has a formatter made and stores it. It then formats and converts
 * ICU's UTF-16 to UTF-8 while the lock is still held. A formatter that cannot be made is not
 * stored, so the next request with that key tries again. Nothing is evicted, so each map grows
 * with the number of distinct keys.
 */
#include "model/FormatterCache.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include <unicode/curramt.h>
#include <unicode/datefmt.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>

#include "model/IcuStrings.hpp"

namespace quib {

namespace {

// ICU takes a null-terminated id, which a string_view does not promise, so the id is copied into a
// std::string first.
icu::Locale locale(std::string_view id) {
    return icu::Locale(std::string(id).c_str());
}

// Calendars that differ only in zone give different keys.
using DateKey = std::tuple<int, std::string, std::string, int, int, std::string>;
using CurrencyKey = std::pair<std::string, std::string>;

// The lock guards the map and the formatters it owns alike: a pointer found in the map is used
// only while the lock is held.
struct DateCache {
    std::mutex lock;
    std::map<DateKey, std::unique_ptr<icu::DateFormat>> formatters;
};

// Keyed by currency code and locale id exactly as passed in, so "usd" and "USD" would hold two
// formatters.
struct CurrencyCache {
    std::mutex lock;
    std::map<CurrencyKey, std::unique_ptr<icu::NumberFormat>> formatters;
};

// Whole-unit formatters are of ICU's newer number API, whose rounding to an integer is a
// setting of the formatter rather than of each call.
struct WholeCurrencyCache {
    std::mutex lock;
    std::map<CurrencyKey, icu::number::LocalizedNumberFormatter> formatters;
};

// A function-local static is built on the first call, and C++ lets only one thread build it, so
// the lock exists before anyone needs it.
DateCache& dateCache() {
    static DateCache cache;
    return cache;
}

CurrencyCache& currencyCache() {
    static CurrencyCache cache;
    return cache;
}

WholeCurrencyCache& wholeCurrencyCache() {
    static WholeCurrencyCache cache;
    return cache;
}

std::optional<icu::number::LocalizedNumberFormatter> makeWholeCurrencyFormatter(
    std::string_view currencyCode, std::string_view localeId) {
    const icu::UnicodeString code = icuString(currencyCode);
    // The currency unit reads three UTF-16 units from a buffer that need not be null-terminated,
    // so the length is checked before the buffer is handed over.
    if (code.length() != 3) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit unit(code.getBuffer(), status);
    if (U_FAILURE(status)) return std::nullopt;
    // Integer precision overrides the currency's own minor digits. ICU's half-up mode goes by
    // magnitude, so 2.5 becomes 3 and -2.5 becomes -3.
    return icu::number::NumberFormatter::withLocale(locale(localeId))
        .unit(unit)
        .precision(icu::number::Precision::integer())
        .roundingMode(UNUM_ROUND_HALFUP);
}

// Gives null when ICU cannot make the formatter; otherwise the caller owns one already set to the
// calendar's rules and zone.
std::unique_ptr<icu::DateFormat> makeDateFormatter(const FormatterCache::DatePattern& pattern,
                                                   const Calendar& calendar,
                                                   std::string_view localeId) {
    std::unique_ptr<icu::DateFormat> formatter;
    if (pattern.kind == FormatterCache::DatePattern::Kind::format) {
        UErrorCode status = U_ZERO_ERROR;
        auto simple = std::make_unique<icu::SimpleDateFormat>(icuString(pattern.text),
                                                              locale(localeId), status);
        // The constructor leaves an object behind even when it fails, so the status, not the
        // pointer, decides whether it is kept.
        if (U_SUCCESS(status)) formatter = std::move(simple);
    } else if (pattern.kind == FormatterCache::DatePattern::Kind::skeleton) {
        UErrorCode status = U_ZERO_ERROR;
        formatter.reset(icu::DateFormat::createInstanceForSkeleton(icuString(pattern.text),
                                                                   locale(localeId), status));
        if (U_FAILURE(status)) formatter.reset();
    } else {
        formatter.reset(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale(localeId)));
    }
    if (!formatter) return nullptr;
    // The formatter takes ownership of both objects, hence the releases. The calendar goes first
    // because the zone is set on the calendar the formatter holds at that moment: in the other
    // order it would land on the one being replaced.
    formatter->adoptCalendar(calendar.makeIcuCalendar().release());
    formatter->adoptTimeZone(calendar.makeIcuZone().release());
    return formatter;
}

}  // namespace

std::string FormatterCache::string(Instant instant, const DatePattern& pattern,
                                   const Calendar& calendar, std::string_view locale) {
    // The kind is part of the key because the same text means different things as a pattern and as
    // a skeleton. A short-time pattern's text is left out, as in DatePattern's equality, so stray
    // text there cannot make a second formatter.
    DateKey key{static_cast<int>(pattern.kind),
                pattern.kind == DatePattern::Kind::shortTime ? std::string() : pattern.text,
                calendar.zoneId(),
                calendar.firstWeekday(),
                calendar.minimumDaysInFirstWeek(),
                std::string(locale)};
    DateCache& cache = dateCache();
    std::lock_guard guard(cache.lock);
    auto found = cache.formatters.find(key);
    if (found == cache.formatters.end()) {
        auto formatter = makeDateFormatter(pattern, calendar, locale);
        // Failure shows as an empty string here, not as an optional as in the currency functions.
        if (!formatter) return {};
        // The key is moved from only now, after the lookup is done with it.
        found = cache.formatters.emplace(std::move(key), std::move(formatter)).first;
    }
    icu::UnicodeString out;
    found->second->format(toIcuDate(instant), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

// Two-step failure: making the formatter can fail on a miss, and formatting can fail on any
// request, cached formatter or not. Both give none.
std::optional<std::string> FormatterCache::string(const Decimal& amount,
                                                  std::string_view currencyCode,
                                                  std::string_view localeId) {
    CurrencyKey key{std::string(currencyCode), std::string(localeId)};
    CurrencyCache& cache = currencyCache();
    std::lock_guard guard(cache.lock);
    auto found = cache.formatters.find(key);
    if (found == cache.formatters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> formatter(
            icu::NumberFormat::createCurrencyInstance(locale(localeId), status));
        if (U_FAILURE(status) || !formatter) return std::nullopt;
        icu::UnicodeString code = icuString(currencyCode);
        if (code.length() != 3) return std::nullopt;
        // Unlike the currency unit's constructor, this call is given a null-terminated buffer. It
        // also sets the currency's own digits on the formatter, so an amount in yen shows no
        // decimals.
        formatter->setCurrency(code.getTerminatedBuffer(), status);
        if (U_FAILURE(status)) return std::nullopt;
        found = cache.formatters.emplace(std::move(key), std::move(formatter)).first;
    }
    // The decimal goes in as its digits, never through a binary float.
    UErrorCode status = U_ZERO_ERROR;
    // The StringPiece below only views these digits, so they are held in a local that outlives the
    // parse.
    std::string digits = amount.text();
    icu::Formattable number(icu::StringPiece(digits), status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString out;
    found->second->format(number, out, status);
    if (U_FAILURE(status) || out.isEmpty()) return std::nullopt;
    std::string text;
    out.toUTF8String(text);
    return text;
}

// Follows the same course as the currency overload of string, but the formatter is held by value
// and hands back a result object, whose conversion to text has a status check of its own.
std::optional<std::string> FormatterCache::wholeString(const Decimal& amount,
                                                       std::string_view currencyCode,
                                                       std::string_view localeId) {
    CurrencyKey key{std::string(currencyCode), std::string(localeId)};
    WholeCurrencyCache& cache = wholeCurrencyCache();
    std::lock_guard guard(cache.lock);
    auto found = cache.formatters.find(key);
    if (found == cache.formatters.end()) {
        auto formatter = makeWholeCurrencyFormatter(currencyCode, localeId);
        if (!formatter) return std::nullopt;
        found = cache.formatters.emplace(std::move(key), std::move(*formatter)).first;
    }
    // The decimal goes in as its digits, never through a binary float.
    UErrorCode status = U_ZERO_ERROR;
    const std::string digits = amount.text();
    const auto result = found->second.formatDecimal(icu::StringPiece(digits), status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString shown = result.toString(status);
    if (U_FAILURE(status) || shown.isEmpty()) return std::nullopt;
    std::string text;
    shown.toUTF8String(text);
    return text;
}

// The counts take the lock too, since another thread may be inserting. Requests that failed to
// make a formatter are not counted.
std::size_t FormatterCache::dateFormatterCount() {
    DateCache& cache = dateCache();
    std::lock_guard guard(cache.lock);
    return cache.formatters.size();
}

std::size_t FormatterCache::currencyFormatterCount() {
    CurrencyCache& cache = currencyCache();
    std::lock_guard guard(cache.lock);
    return cache.formatters.size();
}

std::size_t FormatterCache::wholeCurrencyFormatterCount() {
    WholeCurrencyCache& cache = wholeCurrencyCache();
    std::lock_guard guard(cache.lock);
    return cache.formatters.size();
}

}  // namespace quib
