#pragma once
// What a user typed as a colour, turned into the stored "#RRGGBB" form.
#include <optional>
#include <string>
#include <string_view>

namespace quib {

struct ColorHexInput {
    // White space and line breaks trimmed, one leading "#" dropped, then
    // exactly six ASCII hexadecimal digits, upper-cased; none otherwise.
    // Full-width digits are refused: the stored text must read as #RRGGBB on
    // every machine and in every report.
    static std::optional<std::string> parsed(std::string_view text);
};

}  // namespace quib
