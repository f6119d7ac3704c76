#pragma once
// An exact decimal number for amounts that people type and read: a signed
// mantissa of at most 38 digits times a power of ten from -128 to 127. Money
// is stored as int64_t minor units; this type only carries amounts between
// text and minor units, so no amount ever passes through floating point.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/MoneyMath.hpp"

namespace quib {

class Decimal {
public:
    static constexpr int maxDigits = 38;
    static constexpr int minExponent = -128;
    static constexpr int maxExponent = 127;

    enum class Rounding { halfEven, halfAwayFromZero };

    constexpr Decimal() = default;
    Decimal(std::int64_t value);  // NOLINT: integers are decimals

    // mantissa × 10^exponent. Digits beyond 38 are rounded half to even; a value
    // too large for the type is held at the largest finite value of its sign, one
    // too small becomes 0.
    static Decimal fromParts(money::Int128 mantissa, int exponent);

    // Reads "-12.50", "5", ".5", "5." (an optional "-", digits, an optional "."
    // and digits; at least one digit). Nothing else: no "+", no exponent, no
    // spaces. A number the type cannot hold is not refused: one whose integer
    // part has a digit other than 0 becomes the largest finite decimal, any other
    // the smallest positive one, each with its sign.
    static std::optional<Decimal> fromText(std::string_view text);

    static Decimal largestFinite();
    static Decimal smallestPositive();

    money::Int128 mantissa() const { return mantissa_; }
    int exponent() const { return exponent_; }
    bool isZero() const { return mantissa_ == 0; }
    bool isNegative() const { return mantissa_ < 0; }

    Decimal negated() const;
    // The value times 10^power.
    Decimal scaledByPowerOfTen(int power) const;
    Decimal multipliedBy(std::int64_t factor) const;
    // Rounded to `places` fraction digits (0 for a whole number).
    Decimal rounded(int places, Rounding rounding) const;
    // Rounded to a whole number; none when that does not fit int64_t.
    std::optional<std::int64_t> toInt64(Rounding rounding) const;

    // Plain text: "-", digits, "." and fraction digits when there are any; no
    // grouping, no exponent, no trailing fraction zeros ("1.5", "1200", "0.05").
    std::string text() const;

    // Values compare by amount: 1.50 equals 1.5.
    friend bool operator==(const Decimal&, const Decimal&) = default;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

private:
    // Kept normalised (no trailing zeros in the mantissa while the exponent
    // allows, zero as 0 × 10^0), so equal amounts have equal members.
    money::Int128 mantissa_ = 0;
    int exponent_ = 0;
};

}  // namespace quib
