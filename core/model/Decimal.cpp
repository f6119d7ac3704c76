/*
 * Turns typed amounts into a mantissa and a power of ten, computes with them in 128-bit integers
 * and writes them back as plain digits. Results that may need rounding, clamping or trimming go
 * through fromParts, which brings them to the one normal form that equality and text() rely on.
 * Amounts out of range are clamped instead of failing; only reading text and converting to int64_t
 * can give no result.
 */
#include "model/Decimal.hpp"

#include <algorithm>

namespace quib {

using money::Int128;

namespace {

const Int128 mantissaLimit = money::powerOfTen(Decimal::maxDigits);  // exclusive

int digitCount(Int128 value) {
    value = money::absolute(value);
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

Int128 divide(Int128 numerator, Int128 denominator, Decimal::Rounding rounding) {
    return rounding == Decimal::Rounding::halfEven ? money::divideHalfEven(numerator, denominator)
                                                   : money::divideHalfAway(numerator, denominator);
}

}  // namespace

Decimal::Decimal(std::int64_t value) {
    *this = fromParts(value, 0);
}

Decimal Decimal::fromParts(Int128 mantissa, int exponent) {
    while (money::absolute(mantissa) >= mantissaLimit) {
        mantissa = money::divideHalfEven(mantissa, 10);
        ++exponent;
    }
    if (mantissa == 0) return Decimal();
    // Fold an exponent beyond the top into the mantissa while it has room.
    while (exponent > maxExponent && money::absolute(mantissa) < mantissaLimit / 10) {
        // 5 × 10^130 becomes 5000 × 10^127.
        mantissa *= 10;
        --exponent;
    }
    if (exponent > maxExponent) return mantissa < 0 ? largestFinite().negated() : largestFinite();
    // 15 × 10^-129 becomes 2 × 10^-128, while 5 × 10^-129 rounds to 0.
    while (exponent < minExponent && mantissa != 0) {
        mantissa = money::divideHalfEven(mantissa, 10);
        ++exponent;
    }
    // Zero must leave before the next loop, which would raise its exponent to maxExponent and so
    // make it unequal to Decimal().
    if (mantissa == 0) return Decimal();
    // 1500 × 10^-3 becomes 15 × 10^-1. The defaulted == compares members, so without this step
    // 1.50 and 1.5 would differ.
    while (mantissa % 10 == 0 && exponent < maxExponent) {
        mantissa /= 10;
        ++exponent;
    }
    Decimal result;
    result.mantissa_ = mantissa;
    result.exponent_ = exponent;
    return result;
}

Decimal Decimal::largestFinite() {
    Decimal result;
    result.mantissa_ = mantissaLimit - 1;
    result.exponent_ = maxExponent;
    return result;
}

Decimal Decimal::smallestPositive() {
    Decimal result;
    result.mantissa_ = 1;
    result.exponent_ = minExponent;
    return result;
}

std::optional<Decimal> Decimal::fromText(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return std::nullopt;
    auto allDigits = [](std::string_view digits) {
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    // A second "." stays in the fraction, so "1.2.3" is refused here.
    if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;

    std::string digits = std::string(whole) + std::string(fraction);
    int exponent = -static_cast<int>(fraction.size());
    const auto firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return Decimal();
    digits.erase(0, firstSignificant);
    const auto lastSignificant = digits.find_last_not_of('0');
    // For "12.50" the digits 1250 with exponent -2 become 125 with exponent -1.
    exponent += static_cast<int>(digits.size() - lastSignificant - 1);
    digits.erase(lastSignificant + 1);

    // The position of the leading digit decides whether the type can hold it.
    const long leading = static_cast<long>(exponent) + static_cast<long>(digits.size()) - 1;
    const bool hasWholeDigit = whole.find_first_not_of('0') != std::string_view::npos;
    if (leading > maxExponent + maxDigits - 1 || leading < minExponent) {
        Decimal clamped = hasWholeDigit ? largestFinite() : smallestPositive();
        return negative ? clamped.negated() : clamped;
    }

    // Keep at most maxDigits digits, rounding the rest half to even.
    Int128 mantissa = 0;
    const std::size_t kept = std::min<std::size_t>(digits.size(), maxDigits);
    for (std::size_t i = 0; i < kept; ++i) mantissa = mantissa * 10 + (digits[i] - '0');
    if (kept < digits.size()) {
        const std::string_view rest = std::string_view(digits).substr(kept);
        // Trailing zeros are already gone, so a 5 followed by more digits is over half; a lone 5
        // is an exact half and rounds up only an odd mantissa. A carry to 10^38 is brought back
        // under the limit by fromParts.
        const bool overHalf = rest[0] > '5' || (rest[0] == '5' && rest.size() > 1);
        const bool half = rest[0] == '5' && rest.size() == 1;
        if (overHalf || (half && mantissa % 2 != 0)) ++mantissa;
        exponent += static_cast<int>(rest.size());
    }
    Decimal result = fromParts(mantissa, exponent);
    if (result.isZero()) result = smallestPositive();
    return negative ? result.negated() : result;
}

Decimal Decimal::negated() const {
    Decimal result = *this;
    result.mantissa_ = -mantissa_;
    return result;
}

Decimal Decimal::scaledByPowerOfTen(int power) const {
    if (isZero()) return *this;
    // The clamp keeps the exponent within int for an extreme power. At ±100000 the result is
    // already the largest value or 0, so it changes no outcome.
    const long exponent = std::clamp<long>(static_cast<long>(exponent_) + power, -100000, 100000);
    return fromParts(mantissa_, static_cast<int>(exponent));
}

Decimal Decimal::multipliedBy(std::int64_t factor) const {
    if (isZero() || factor == 0) return Decimal();
    Int128 mantissa = mantissa_;
    int exponent = exponent_;
    Int128 product = 0;
    // Each overflow drops one digit of the mantissa, rounded half to even, and raises the exponent
    // to match, so digits are given up here only when the product exceeds 128 bits.
    while (__builtin_mul_overflow(mantissa, static_cast<Int128>(factor), &product)) {
        mantissa = money::divideHalfEven(mantissa, 10);
        ++exponent;
    }
    return fromParts(product, exponent);
}

Decimal Decimal::rounded(int places, Rounding rounding) const {
    if (isZero() || -exponent_ <= places) return *this;
    const int dropped = -exponent_ - places;
    // The mantissa is below 10^38, so dropping 39 or more digits leaves less than a tenth, which
    // rounds to 0 either way; 10^39 would not fit 128 bits.
    if (dropped > maxDigits) return Decimal();
    // 1.245 to two places divides 1245 by 10: half to even gives 1.24, half away from zero 1.25.
    return fromParts(divide(mantissa_, money::powerOfTen(dropped), rounding), exponent_ + dropped);
}

std::optional<std::int64_t> Decimal::toInt64(Rounding rounding) const {
    const Decimal whole = rounded(0, rounding);
    if (whole.isZero()) return 0;
    // A nonzero mantissa is at least 1 in size, so 10^19 or more is already past the int64_t
    // range.
    if (whole.exponent_ > 18) return std::nullopt;
    Int128 value = whole.mantissa_;
    for (int i = 0; i < whole.exponent_; ++i) {
        // Checked before multiplying, so the product always fits 128 bits.
        if (money::absolute(value) > money::int64Max) return std::nullopt;
        value *= 10;
    }
    if (value > money::int64Max || value < money::int64Min) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::string Decimal::text() const {
    if (isZero()) return "0";
    Int128 magnitude = money::absolute(mantissa_);
    std::string digits;
    while (magnitude > 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    std::string result = mantissa_ < 0 ? "-" : "";
    if (exponent_ >= 0) {
        result += digits;
        result.append(static_cast<std::size_t>(exponent_), '0');
        return result;
    }
    const auto fractionDigits = static_cast<std::size_t>(-exponent_);
    // 5 × 10^-2 needs one zero after the point to give "0.05"; 125 × 10^-2 has a digit left for
    // the whole part and gives "1.25".
    if (digits.size() <= fractionDigits) {
        result += "0.";
        result.append(fractionDigits - digits.size(), '0');
        result += digits;
    } else {
        result += digits.substr(0, digits.size() - fractionDigits);
        result += '.';
        result += digits.substr(digits.size() - fractionDigits);
    }
    return result;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    const int signA = a.mantissa_ < 0 ? -1 : (a.mantissa_ > 0 ? 1 : 0);
    const int signB = b.mantissa_ < 0 ? -1 : (b.mantissa_ > 0 ? 1 : 0);
    if (signA != signB) return signA <=> signB;
    if (signA == 0) return std::strong_ordering::equal;
    // Same sign: compare magnitudes, then flip for negatives.
    const int leadingA = a.exponent_ + digitCount(a.mantissa_);
    const int leadingB = b.exponent_ + digitCount(b.mantissa_);
    std::strong_ordering magnitude = std::strong_ordering::equal;
    // The number whose leading digit stands further left is larger: 12 × 10^2 has 4 places and 999
    // has 3, so no alignment is needed.
    if (leadingA != leadingB) {
        magnitude = leadingA <=> leadingB;
    } else {
        Int128 ma = money::absolute(a.mantissa_);
        Int128 mb = money::absolute(b.mantissa_);
        // Equal leading positions: the exponent gap is below maxDigits, so
        // aligning cannot overflow.
        if (a.exponent_ > b.exponent_) ma *= money::powerOfTen(a.exponent_ - b.exponent_);
        if (b.exponent_ > a.exponent_) mb *= money::powerOfTen(b.exponent_ - a.exponent_);
        magnitude = ma <=> mb;
    }
    if (signA > 0) return magnitude;
    // Comparing 0 with the ordering reverses it: of two negatives, the one with the larger
    // magnitude is less.
    return 0 <=> magnitude;
}

}  // namespace quib
