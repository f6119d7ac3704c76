/*
 * Checks typed colour text strictly and builds its stored form, or gives none. Unlike
 * ColorHex::components it takes no sign and never falls back to grey.
 */
#include "model/ColorHexInput.hpp"

#include "model/CaseMapping.hpp"

namespace quib {

std::optional<std::string> ColorHexInput::parsed(std::string_view text) {
    const std::string trimmed = casemapping::trimWhitespaceAndNewlines(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    // The size counts bytes: two full-width digits take six bytes in UTF-8, pass here and are
    // refused in the loop.
    if (digits.size() != 6) return std::nullopt;
    std::string result = "#";
    for (char c : digits) {
        if (c >= '0' && c <= '9') {
            result += c;
        } else if (c >= 'a' && c <= 'f') {
            result += static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'F') {
            result += c;
        } else {
            return std::nullopt;
        }
    }
    return result;
}

}  // namespace quib
