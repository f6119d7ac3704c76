/*
 * Makes text fit one line: tabs and line breaks become visible arrows, and other control
 * characters and bidi controls are dropped. Both public functions walk the text with decode, one
 * scalar at a time, and oneLineText rewrites only when isOneLine has found something to change.
 * Bytes that decode rejects are kept as they are.
 */
#include "support/TerminalLine.hpp"

#include <cstdint>
#include <optional>

namespace quib {

namespace {

struct Scalar {
    char32_t value;
    std::size_t length;  // bytes; an invalid byte is one scalar of its own, kept as it is
    bool valid;
};

// Expects at to be inside the text. The lead byte gives the length and top bits, and each later
// byte adds six: E2 80 A8 goes 0x2, 0x80, 0x2028.
Scalar decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) return {first, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        value = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        value = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        value = first & 0x07;
    } else {
        return {first, 1, false};
    }
    // A sequence cut short gives up its first byte alone, so the bytes after it are decoded
    // afresh.
    if (at + length > text.size()) return {first, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {first, 1, false};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length, true};
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
bool isLineOrParagraphSeparator(char32_t c) {
    return c == 0x2028 || c == 0x2029;
}
bool isBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
bool needsRewrite(char32_t c) {
    return isControl(c) || isLineOrParagraphSeparator(c) || isBidiControl(c);
}

}  // namespace

bool isOneLine(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char first = static_cast<unsigned char>(text[at]);
        if (first >= 0x20 && first < 0x7F) {
            ++at;
            continue;
        }
        const Scalar s = decode(text, at);
        if (s.valid && needsRewrite(s.value)) return false;
        at += s.length;
    }
    return true;
}

std::string oneLineText(std::string_view text) {
    if (isOneLine(text)) return std::string(text);

    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Scalar s = decode(text, at);
        const std::string_view raw = text.substr(at, s.length);
        at += s.length;
        if (!s.valid) {
            out += raw;
            continue;
        }
        // Tab, CR and LF are controls too, so they must be tested before the branch that drops
        // controls.
        if (s.value == U'\t') {
            out += "\u21E5";
        } else if (s.value == U'\r') {
            out += "\u23CE";
            // CR LF is one line break and gets one mark, not two.
            if (at < text.size() && text[at] == '\n') ++at;
        } else if (s.value == U'\n' || isLineOrParagraphSeparator(s.value)) {
            out += "\u23CE";
        } else if (isControl(s.value) || isBidiControl(s.value)) {
            // dropped
        } else {
            out += raw;
        }
    }
    return out;
}

}  // namespace quib
