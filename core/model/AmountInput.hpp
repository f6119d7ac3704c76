#pragma once
// Amounts that people type (rates, caps, retainers, fees, prepaid hours), read
// in their locale's conventions into exact decimals, and stored amounts written
// back so that reading the shown text again gives the same value.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/AmountFieldProblem.hpp"
#include "model/Decimal.hpp"

namespace quib {

// A closed range of fraction digits for shown amounts.
struct FractionDigits {
    int minimum = 0;
    int maximum = 0;
};

struct AmountInput {
    // The typed text as a decimal, or none when it is not a number. Spaces and
    // tabs around it are ignored, the empty text is 0, one leading "+", "-" or
    // "−" is a sign, the locale's decimal separator and grouping (group sizes
    // checked) are read, and so are the locale's own digits.
    static std::optional<Decimal> parse(std::string_view text, std::string_view locale);
    // The text without any "-" or "−".
    static std::string refusingMinus(std::string_view text);
    // Hours as whole seconds, halves away from zero; 0 below one second.
    static std::int64_t seconds(const Decimal& hours);
    // notANumber when the text does not parse, tooLarge when `fits` refuses the
    // parsed value, else none.
    static std::optional<AmountFieldProblem> problem(
        std::string_view text, const std::function<bool(const Decimal&)>& fits,
        std::string_view locale);
    // The value in the locale's decimal style with that many fraction digits.
    static std::string format(const Decimal& value, FractionDigits digits, std::string_view locale);
    // As format, but the empty text for zero.
    static std::string shown(const Decimal& value, FractionDigits digits, std::string_view locale);
    // The new value typed into a field that showed `value`: none while the text
    // still shows it, when it does not parse, or when it parses to the same value.
    static std::optional<Decimal> edited(std::string_view text, const Decimal& value,
                                         FractionDigits digits, std::string_view locale);
};

}  // namespace quib
