#pragma once
// The rules for texts that must stay on one line (names, titles, setting
// values): finding the first character that breaks a line, flattening a text
// onto one line, and the form in which it is shown.
#include <optional>
#include <string>
#include <string_view>

namespace quib {

class OneLineText {
public:
    // The first scalar of category Cc, Zl or Zp, or none.
    static std::optional<char32_t> firstControlCharacter(std::string_view text);
    // Each user-perceived character holding a line breaker becomes one space
    // (CR LF is one character, so one space). Nothing is trimmed or collapsed.
    static std::string flattened(std::string_view text);
    // Flattened, then every invisible format scalar (category Cf) removed.
    static std::string shown(std::string_view text);
};

}  // namespace quib
