/*
 * Converts between stored minor units and decimal amounts, and turns both into money texts. The
 * conversions rest on minorUnitDigits, which asks ICU once per code and keeps the answer in a
 * process-wide map behind a lock. Formatting goes through the shared FormatterCache, except for
 * the compact form, which builds its own formatter; each form falls back to the plain decimal and
 * the code. The code lists and the three named currencies are function-local statics, built on
 * first use and then shared by reference.
 */
#include "model/Currency.hpp"

#include <set>
#include <utility>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>

#include "model/CaseMapping.hpp"
#include "model/FormatterCache.hpp"
#include "support/Locked.hpp"

namespace quib {

namespace {

// Digits when ICU cannot say (a code that is not three letters).
constexpr int fallbackDigits = 2;

// A function-local static is initialised once even when several threads arrive together. The map
// is reached through the lock from then on.
Locked<std::map<std::string, int, std::less<>>>& digitsCache() {
    static Locked<std::map<std::string, int, std::less<>>> cache;
    return cache;
}

// Gives an empty list when ICU cannot open the enumeration, and the codes read so far when it
// fails midway.
std::vector<std::string> isoCodes(std::uint32_t selection) {
    std::vector<std::string> codes;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* list = ucurr_openISOCurrencies(selection, &status);
    if (U_FAILURE(status)) return codes;
    while (true) {
        std::int32_t length = 0;
        const char* code = uenum_next(list, &length, &status);
        if (U_FAILURE(status) || code == nullptr) break;
        // Copied at once, since ICU may reuse the returned buffer on the next step.
        codes.emplace_back(code, static_cast<std::size_t>(length));
    }
    uenum_close(list);
    return codes;
}

// Held in upper case and compared exactly, so a lookup has to use upper case as well.
const std::set<std::string, std::less<>>& knownCodes() {
    static const std::set<std::string, std::less<>> codes = [] {
        std::set<std::string, std::less<>> set;
        for (const auto& code : isoCodes(UCURR_ALL)) set.insert(casemapping::upper(code));
        return set;
    }();
    return codes;
}

icu::UnicodeString utf16(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// A currency formatter for the code in the locale; none when ICU refuses the code.
std::optional<icu::number::LocalizedNumberFormatter> currencyFormatter(std::string_view code,
                                                                       std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString code16 = utf16(code);
    // The unit is built from exactly three UTF-16 units, so other lengths are turned away before
    // the buffer is handed over.
    if (code16.length() != 3) return std::nullopt;
    icu::CurrencyUnit unit(code16.getBuffer(), status);
    if (U_FAILURE(status)) return std::nullopt;
    return icu::number::NumberFormatter::withLocale(icu::Locale(std::string(locale).c_str()))
        .unit(unit);
}

std::optional<std::string> formatted(const icu::number::LocalizedNumberFormatter& formatter,
                                     const Decimal& amount) {
    UErrorCode status = U_ZERO_ERROR;
    // Passed as decimal text rather than a double, so 0.1 or a very large amount reaches ICU
    // without binary rounding.
    const std::string text = amount.text();
    const auto result = formatter.formatDecimal(icu::StringPiece(text.c_str()), status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString shown = result.toString(status);
    // An empty result counts as no text, which lets the caller use its fallback.
    if (U_FAILURE(status) || shown.isEmpty()) return std::nullopt;
    std::string out;
    shown.toUTF8String(out);
    return out;
}

}  // namespace

Currency::Currency(std::string_view code) : code_(casemapping::upper(code)) {}

// Skips the upper-casing: stored("eur") keeps "eur" and therefore does not equal eur(), whose code
// is "EUR".
Currency Currency::stored(std::string code) {
    return Currency(StoredTag{}, std::move(code));
}

const Currency& Currency::usd() {
    static const Currency value("USD");
    return value;
}

const Currency& Currency::eur() {
    static const Currency value("EUR");
    return value;
}

const Currency& Currency::gbp() {
    static const Currency value("GBP");
    return value;
}

const std::vector<std::string>& Currency::common() {
    // Both flags together narrow the list to codes that are common and not deprecated.
    static const std::vector<std::string> codes = isoCodes(UCURR_COMMON | UCURR_NON_DEPRECATED);
    return codes;
}

int Currency::lookUpMinorDigits(std::map<std::string, int, std::less<>>& cache,
                                const std::string& code) {
    if (auto found = cache.find(code); found != cache.end()) return found->second;
    // The fallback is cached too, so a malformed code is not asked about again.
    int digits = fallbackDigits;
    icu::UnicodeString code16 = utf16(code);
    if (code16.length() == 3) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t reported =
            ucurr_getDefaultFractionDigits(code16.getTerminatedBuffer(), &status);
        // A negative count would turn the scaling round, so it is ignored in favour of the
        // fallback.
        if (U_SUCCESS(status) && reported >= 0) digits = reported;
    }
    cache.emplace(code, digits);
    return digits;
}

int Currency::minorUnitDigits() const {
    // The lock is held through a miss as well, so two threads cannot both ask ICU for the same
    // code.
    return digitsCache().withLock([&](std::map<std::string, int, std::less<>>& cache) {
        return lookUpMinorDigits(cache, code_);
    });
}

Decimal Currency::minorUnitScale() const {
    return Decimal(1).scaledByPowerOfTen(minorUnitDigits());
}

bool Currency::isValidISOCode() const {
    // The match is case-sensitive: a stored "usd" is not found, while Currency("usd") is, because
    // its constructor upper-cases.
    return knownCodes().contains(code_);
}

Decimal Currency::toMajor(std::int64_t minor) const {
    // The minor count becomes the digits and the minor unit the exponent: 1250 with two digits is
    // 1250 × 10^-2 = 12.50, with no floating point involved.
    return Decimal::fromParts(minor, -minorUnitDigits());
}

Decimal Currency::wholeUnits(std::int64_t minor) const {
    // In USD, 250 is 2.50 and gives 3; -250 gives -3.
    return toMajor(minor).rounded(0, Decimal::Rounding::halfAwayFromZero);
}

std::optional<std::int64_t> Currency::toMinorExact(const Decimal& amount) const {
    // In USD, 1.005 scales to 100.5 and rounds to 101.
    return amount.scaledByPowerOfTen(minorUnitDigits())
        .toInt64(Decimal::Rounding::halfAwayFromZero);
}

std::int64_t Currency::toMinor(const Decimal& amount) const {
    if (auto minor = toMinorExact(amount)) return *minor;
    // Reached when the scaled amount does not fit; the sign picks the bound, so a huge debt stays
    // negative instead of wrapping.
    return amount.isNegative() ? money::int64Min : money::int64Max;
}

std::string Currency::format(const Decimal& amount, std::string_view locale) const {
    if (auto text = FormatterCache::string(amount, code_, locale)) return *text;
    return amount.text() + " " + code_;
}

std::string Currency::formatMinor(std::int64_t minor, std::string_view locale) const {
    return format(toMajor(minor), locale);
}

std::string Currency::formatMinorWhole(std::int64_t minor, std::string_view locale) const {
    const Decimal whole = wholeUnits(minor);
    // The whole-unit formatter gets an amount that is already rounded, so halves follow wholeUnits
    // and the fallback text shows the same number.
    if (auto text = FormatterCache::wholeString(whole, code_, locale)) return *text;
    return whole.text() + " " + code_;
}

std::string Currency::formatMinorCompact(std::int64_t minor, std::string_view locale) const {
    const Decimal amount = toMajor(minor);
    if (auto formatter = currencyFormatter(code_, locale)) {
        // Every minor unit has a scale of at least 1, so a whole amount is one whose minor
        // units divide by it.
        const std::int64_t digits = minorUnitDigits();
        // With two digits the scale is 100: 12000 % 100 is 0 and drops the decimals, 12050 % 100
        // is 50 and keeps them. With no minor digits the scale stays 1 and every amount is whole.
        // Negative amounts work too, as their remainder is also 0 when whole.
        std::int64_t scale = 1;
        for (std::int64_t i = 0; i < digits; ++i) scale *= 10;
        const bool whole = minor % scale == 0;
        const auto compact =
            whole ? formatter->precision(icu::number::Precision::integer()) : *formatter;
        // Without a text, control falls through to the same plain form used when no formatter
        // could be made.
        if (auto text = formatted(compact, amount)) return *text;
    }
    return amount.text() + " " + code_;
}

}  // namespace quib
