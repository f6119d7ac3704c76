/*
 * Reads a typed amount by splitting it at the locale's separators, checking that the pieces are
 * digits and assembling a plain ASCII numeral for Decimal to read. ICU supplies the separators,
 * group sizes and zero digit, and formats amounts for the way back. The field checks combine both
 * directions: a problem is judged from the parse, and an edit is found by comparing the typed text
 * with the shown one before parsing it. No state is kept between calls.
 */
#include "model/AmountInput.hpp"

#include <memory>
#include <vector>

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "model/MoneyMath.hpp"

namespace quib {

namespace {

// The defaults stay in force when ICU gives no formatter, and for a symbol that is not a single
// code point.
struct LocaleFacts {
    char32_t zero = U'0';
    char32_t decimalSeparator = U'.';
    char32_t groupingSeparator = U',';
    int primaryGroup = 3;
    int secondaryGroup = 3;
};

std::u32string codePoints(const icu::UnicodeString& text) {
    std::u32string result;
    for (std::int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        result.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return result;
}

std::u32string codePoints(std::string_view utf8) {
    return codePoints(icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size()))));
}

LocaleFacts localeFacts(std::string_view localeId) {
    LocaleFacts facts;
    // The view need not end in a NUL, which icu::Locale expects, hence the copy.
    const icu::Locale locale(std::string(localeId).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(
        icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
    if (U_FAILURE(status) || !formatter) return facts;

    icu::UnicodeString zeroText;
    // Formatting 0 reveals the locale's zero digit, and asciiDigits counts the other nine up from
    // it: with a zero of U+0660, U+0665 reads as 5.
    formatter->format(static_cast<std::int32_t>(0), zeroText);
    if (const auto zero = codePoints(zeroText); zero.size() == 1) facts.zero = zero[0];

    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(formatter.get())) {
        const icu::DecimalFormatSymbols* symbols = decimal->getDecimalFormatSymbols();
        if (symbols != nullptr) {
            const auto separator =
                codePoints(symbols->getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
            if (separator.size() == 1) facts.decimalSeparator = separator[0];
            const auto grouping =
                codePoints(symbols->getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
            if (grouping.size() == 1) facts.groupingSeparator = grouping[0];
        }
        const int primary = decimal->getGroupingSize();
        // Indian English has sizes 3 and 2, as in 12,34,567. Where no secondary size is set, the
        // primary one serves for both.
        facts.primaryGroup = primary < 1 ? 3 : primary;
        const int secondary = decimal->getSecondaryGroupingSize();
        facts.secondaryGroup = secondary < 1 ? facts.primaryGroup : secondary;
    }
    return facts;
}

// ASCII digits for a run of ASCII or locale digits; none for anything else.
std::optional<std::string> asciiDigits(std::u32string_view run, char32_t zero) {
    std::string digits;
    for (char32_t c : run) {
        if (c >= U'0' && c <= U'9') {
            digits.push_back(static_cast<char>(c));
        } else if (c >= zero && c <= zero + 9) {
            digits.push_back(static_cast<char>('0' + (c - zero)));
        } else {
            return std::nullopt;
        }
    }
    return digits;
}

// In a locale that groups with a no-break or thin space, this lets the plain space a keyboard
// types count too.
bool isSpaceLikeSeparator(char32_t c) {
    return c == U' ' || c == U'\u00A0' || c == U'\u202F' || c == U'\u2009';
}

// Line breaks are not space separators, so they stay and make the text fail later as digits.
bool isTrimmed(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Adjacent separators, or one at either end, give empty pieces, and text without separators gives
// itself, so the result is never empty. The pieces are views into the caller's text, which must
// outlive them.
std::vector<std::u32string_view> split(std::u32string_view text, auto isSeparator) {
    std::vector<std::u32string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isSeparator(text[i])) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

std::optional<Decimal> AmountInput::parse(std::string_view text, std::string_view locale) {
    const std::u32string all = codePoints(text);
    std::u32string_view rest(all);
    while (!rest.empty() && isTrimmed(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && isTrimmed(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return Decimal();

    bool negative = false;
    if (rest.front() == U'+') {
        rest.remove_prefix(1);
    } else if (rest.front() == U'-' || rest.front() == U'\u2212') {
        negative = true;
        rest.remove_prefix(1);
    }

    const LocaleFacts facts = localeFacts(locale);
    const auto pieces = split(rest, [&](char32_t c) { return c == facts.decimalSeparator; });
    if (pieces.size() > 2) return std::nullopt;

    const bool spaceGrouping = isSpaceLikeSeparator(facts.groupingSeparator);
    const auto groups = split(pieces[0], [&](char32_t c) {
        return spaceGrouping ? isSpaceLikeSeparator(c) : c == facts.groupingSeparator;
    });
    std::string whole;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto digits = asciiDigits(groups[i], facts.zero);
        if (!digits) return std::nullopt;
        // With sizes 3 and 2, "12,34,567" passes as groups of 2, 2 and 3 digits, while "1234,567"
        // fails on its first group and "1," on its empty last one. Text without grouping skips
        // these checks, so "1234567" is read as well.
        if (groups.size() > 1) {
            const auto size = static_cast<int>(digits->size());
            const bool first = i == 0;
            const bool last = i + 1 == groups.size();
            if (first && (size < 1 || size > facts.secondaryGroup)) return std::nullopt;
            if (!first && !last && size != facts.secondaryGroup) return std::nullopt;
            if (last && size != facts.primaryGroup) return std::nullopt;
        }
        whole += *digits;
    }

    std::string fraction;
    if (pieces.size() == 2) {
        const auto digits = asciiDigits(pieces[1], facts.zero);
        if (!digits) return std::nullopt;
        fraction = *digits;
    }
    // ".5" gets the whole part 0 and "5." is read as 5, but a lone sign or separator leaves no
    // digits at all and is no number.
    if (whole.empty()) {
        if (fraction.empty()) return std::nullopt;
        whole = "0";
    }
    std::string canonical = negative ? "-" : "";
    canonical += whole;
    if (!fraction.empty()) canonical += "." + fraction;
    return Decimal::fromText(canonical);
}

std::string AmountInput::refusingMinus(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        // U+2212 MINUS SIGN is E2 88 92 in UTF-8.
        if (text.substr(i, 3) == "\xE2\x88\x92") {
            // Together with the loop's own step this passes all three bytes.
            i += 2;
            continue;
        }
        result.push_back(text[i]);
    }
    return result;
}

std::int64_t AmountInput::seconds(const Decimal& hours) {
    // 1.5 hours give 5400. When the conversion yields no integer, negative hours give 0 and others
    // the largest integer. The cutoff tests the rounded figure, so 0.0002 hours, which is 0.72
    // seconds, give 1.
    const auto seconds = hours.multipliedBy(3600).toInt64(Decimal::Rounding::halfAwayFromZero);
    if (!seconds) return hours.isNegative() ? 0 : money::int64Max;
    return *seconds < 1 ? 0 : *seconds;
}

std::optional<AmountFieldProblem> AmountInput::problem(
    std::string_view text, const std::function<bool(const Decimal&)>& fits,
    std::string_view locale) {
    const auto value = parse(text, locale);
    if (!value) return AmountFieldProblem::notANumber;
    // An empty `fits` sets no limit.
    if (fits && !fits(*value)) return AmountFieldProblem::tooLarge;
    return std::nullopt;
}

std::string AmountInput::format(const Decimal& value, FractionDigits digits,
                                std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU gets the digits as text, since a double could not hold every decimal exactly. The same
    // text is the answer if ICU fails.
    const std::string plain = value.text();
    const auto formatter =
        icu::number::NumberFormatter::withLocale(icu::Locale(std::string(locale).c_str()))
            .precision(icu::number::Precision::minMaxFraction(digits.minimum, digits.maximum));
    const auto result = formatter.formatDecimal(icu::StringPiece(plain.c_str()), status);
    if (U_FAILURE(status)) return plain;
    const icu::UnicodeString shownText = result.toString(status);
    if (U_FAILURE(status) || shownText.isEmpty()) return plain;
    std::string out;
    shownText.toUTF8String(out);
    return out;
}

std::string AmountInput::shown(const Decimal& value, FractionDigits digits,
                               std::string_view locale) {
    if (value.isZero()) return "";
    return format(value, digits, locale);
}

std::optional<Decimal> AmountInput::edited(std::string_view text, const Decimal& value,
                                           FractionDigits digits, std::string_view locale) {
    // The texts are compared first because showing can round: 1.237 with at most two digits shows
    // "1.24", and parsing that untouched text would report a change. Clearing a field that showed
    // an amount is an edit to 0.
    if (text == shown(value, digits, locale)) return std::nullopt;
    const auto parsed = parse(text, locale);
    if (parsed && *parsed != value) return parsed;
    return std::nullopt;
}

}  // namespace quib
