#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace quib {

// An optional sign and ASCII digits only, within the signed 64-bit range; any
// other text (spaces, a fraction, another script's digits) gives none.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

}  // namespace quib
