#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quib {

// An optional sign and ASCII digits only, within the signed 64-bit range; any
// other text (spaces, a fraction, another script's digits) gives none.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

// "00" to "99" back to back: writers that make many numbers copy two digits at a time.
inline constexpr std::array<char, 200> digitPairs = [] {
    std::array<char, 200> table{};
    for (std::size_t n = 0; n < 100; ++n) {
        table[2 * n] = static_cast<char>('0' + n / 10);
        table[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return table;
}();

}  // namespace quib
