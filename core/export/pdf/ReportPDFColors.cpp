/*
 * Defines the page palette and turns colour texts into colours with parts from 0 to 1. A data
 * colour is first swapped for its light variant if it has one, then read by color(), which trims
 * the text, checks its length and parses the digits. Text that fails a check ends in the fallback
 * colour, not in an error.
 */
#include "export/pdf/ReportPDFColors.hpp"

#include <cstdint>
#include <string>

#include "model/Company.hpp"

namespace quib {
namespace {

// Uses the low 24 bits and ignores those above. Being constexpr, it lets the palette below be set
// before any dynamic initialisation runs.
constexpr ReportPDFColors::Color rgb(std::uint32_t value) {
    return {static_cast<double>((value >> 16) & 0xFF) / 255.0,
            static_cast<double>((value >> 8) & 0xFF) / 255.0,
            static_cast<double>(value & 0xFF) / 255.0, 1.0};
}

// The length in bytes of a horizontal space (a tab or any space separator) that the text
// starts with, or 0.
std::size_t leadingSpace(std::string_view text) {
    if (text.empty()) return 0;
    // The cast through unsigned char matters where char is signed: 0xC2 would otherwise widen to a
    // huge number and match nothing.
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
    };
    if (text[0] == ' ' || text[0] == '\t') return 1;
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) return 2;  // no-break space
    if (text.size() >= 3) {
        // Packs three UTF-8 bytes into one number so that a run of code points becomes a range:
        // U+2009 is E2 80 89, or 0xE28089.
        const std::uint32_t c = (byte(0) << 16) | (byte(1) << 8) | byte(2);
        if (c == 0xE19A80) return 3;                   // U+1680
        if (c >= 0xE28080 && c <= 0xE2808A) return 3;  // U+2000–U+200A
        if (c == 0xE280AF || c == 0xE2819F) return 3;  // U+202F, U+205F
        if (c == 0xE38080) return 3;                   // U+3000
    }
    return 0;
}

// The same for a space the text ends with.
std::size_t trailingSpace(std::string_view text) {
    for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        // The suffix must be one whole space of exactly this length. For a text ending in E2 80
        // 89, one and two bytes match nothing and three do.
        if (text.size() >= length && leadingSpace(text.substr(text.size() - length)) == length) {
            return length;
        }
    }
    return 0;
}

// Line breaks are not among the spaces removed, so "#FFCC00" followed by a newline keeps seven
// characters and gets the fallback.
std::string_view trimmed(std::string_view text) {
    while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    return text;
}

// An unsigned 32-bit number in base 16 with an optional sign, a minus only before zero.
std::optional<std::uint32_t> hexNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Wider than the result so that the range check below can see an overflow; color() passes at
    // most eight characters, far from filling 64 bits.
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    if (value > 0xFFFFFFFFu || (negative && value != 0)) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

const ReportPDFColors::Color ReportPDFColors::page = rgb(0xFFFFFF);
const ReportPDFColors::Color ReportPDFColors::textPrimary = rgb(0x1D1D1F);
const ReportPDFColors::Color ReportPDFColors::textSecondary = rgb(0x5A5A62);
const ReportPDFColors::Color ReportPDFColors::textTertiary = rgb(0x6E6E76);
const ReportPDFColors::Color ReportPDFColors::strongRule = rgb(0x1D1D1F);
const ReportPDFColors::Color ReportPDFColors::groupRule = rgb(0xD4D4D9);
const ReportPDFColors::Color ReportPDFColors::hairline = rgb(0xE5E5EA);
const ReportPDFColors::Color ReportPDFColors::track = rgb(0xF2F2F4);
const ReportPDFColors::Color ReportPDFColors::fallback = rgb(0xFFCC00);

ReportPDFColors::Color ReportPDFColors::data(std::string_view colorHex) {
    if (std::optional<std::string> variant = Company::lightVariant(colorHex)) {
        return color(std::string_view(*variant));
    }
    return color(colorHex);
}

ReportPDFColors::Color ReportPDFColors::color(std::optional<std::string_view> hex) {
    // A missing text is treated as an empty one, which the length check turns into the fallback.
    // Trimming comes first so that a "#" after leading spaces is still found.
    std::string_view text = trimmed(hex.value_or(std::string_view()));
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return fallback;
    const std::optional<std::uint32_t> number = hexNumber(text);
    if (!number) return fallback;
    if (text.size() == 6) return rgb(*number);
    // The last two digits are the opacity: "#33669980" gives the colour 336699 and an alpha of 128
    // / 255, about 0.5. The alpha is set after rgb(), which makes every colour opaque.
    Color color = rgb(*number >> 8);
    color.alpha = static_cast<double>(*number & 0xFF) / 255.0;
    return color;
}

}  // namespace quib
