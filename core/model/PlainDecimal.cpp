/*
 * Writes a minor-unit count as decimal text by placing the point inside its digits, with no
 * floating point.
 */
#include "model/PlainDecimal.hpp"

namespace quib {

std::string plainDecimal(std::int64_t minorUnits, const Currency& currency) {
    const int digits = currency.minorUnitDigits();
    // The magnitude as unsigned, so the smallest int64_t has one too.
    const std::uint64_t magnitude = minorUnits < 0 ? 0 - static_cast<std::uint64_t>(minorUnits)
                                                   : static_cast<std::uint64_t>(minorUnits);
    std::string text = std::to_string(magnitude);
    if (digits > 0) {
        const auto places = static_cast<std::size_t>(digits);
        // Pads so that a digit stands before the point: 5 with two places becomes "005", then
        // "0.05".
        if (text.size() <= places) text.insert(0, places + 1 - text.size(), '0');
        text.insert(text.size() - places, 1, '.');
    }
    // The sign goes on last, so the padding never counts it.
    if (minorUnits < 0) text.insert(0, 1, '-');
    return text;
}

}  // namespace quib
