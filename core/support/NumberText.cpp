/*
 * Reads text as a signed 64-bit integer: the characters are checked first, and std::from_chars
 * then settles the range.
 */
#include "support/NumberText.hpp"

#include <charconv>
#include <string>

namespace quib {

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        // A plus sign is dropped for good, because std::from_chars accepts only a minus.
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign attached so the most negative value fits.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const char* end = signedText.data() + signedText.size();
    auto [stop, error] = std::from_chars(signedText.data(), end, value);
    // 9223372036854775808 is all digits but one past the maximum, so it ends here with none.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace quib
