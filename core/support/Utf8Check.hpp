/*
 * Walks the text one encoded character at a time and stops at the first sequence that breaks the
 * encoding; empty text counts as valid.
 */
#pragma once
// Whether bytes from outside (git's answer, a settings file, a small git file) are UTF-8.
#include <string_view>

namespace quib {

inline bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0;
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1Fu, least = 0x80;
        else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0Fu, least = 0x800;
        else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07u, least = 0x10000;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3Fu);
        }
        // The bytes C0 80 decode to 0, below the least of 0x80 for two bytes, so such an overlong
        // form fails here, as do surrogates and values past 0x10FFFF.
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace quib
