#pragma once
// Tests and conversions over the Unicode scalars of title text that comes from
// outside (a user's first message, an agent's transcript), against the
// general category Control: U+0000-U+001F and U+007F-U+009F.
#include <string_view>
#include <vector>

namespace quib {

struct AgentTitle {
    // The text's scalars, each control character replaced by a space.
    static std::vector<char32_t> pieces(std::string_view text);
    // Whether the text holds an escape (U+001B) or a control sequence
    // introducer (U+009B).
    static bool hasEscape(std::string_view text);
    // Whether any scalar of the text is not a control character.
    static bool hasVisible(std::string_view text);
};

}  // namespace quib
