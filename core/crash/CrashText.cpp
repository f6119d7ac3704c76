/*
 * Decodes UTF-8 into scalars, tests each by its Unicode properties or a fixed list, and encodes
 * the kept ones again. Trimming and the one-line form both take this path, so they cut between
 * characters, not inside a byte sequence.
 */
#include "crash/CrashText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

#include "support/Utf8.hpp"

namespace quib {

namespace {

std::vector<char32_t> textScalars(std::string_view utf8) {
    std::vector<char32_t> scalars;
    // Each scalar takes at least one byte, so the byte count is an upper bound.
    scalars.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        // Moves `at` past the sequence and makes c negative when it is malformed, so the loop
        // advances on bad input too.
        U8_NEXT(bytes, at, length, c);
        scalars.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
    return scalars;
}

bool isTrimmedSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

}  // namespace

std::string CrashText::trimmed(std::string_view utf8) {
    const auto scalars = textScalars(utf8);
    std::size_t begin = 0;
    // For text that is all white space the first loop runs to the end, the second does nothing,
    // and the result is empty.
    std::size_t end = scalars.size();
    while (begin < end && isTrimmedSpace(scalars[begin])) ++begin;
    while (end > begin && isTrimmedSpace(scalars[end - 1])) --end;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = begin; i < end; ++i) appendUtf8(out, scalars[i]);
    return out;
}

bool CrashText::isDropped(char32_t c) {
    if (c == 0x09 || c == 0x0A) return false;
    // This takes in the carriage return, so "\r\n" is left as a lone line feed.
    if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR) return true;
    switch (c) {
        case 0x2028:
        case 0x2029:
        case 0x061C:
        case 0x200B:
        case 0x200E:
        case 0x200F:
        case 0x2060:
        case 0x2061:
        case 0x2062:
        case 0x2063:
        case 0x2064:
        case 0xFEFF:
            return true;
        default:
            return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

std::string CrashText::oneLine(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char32_t c : textScalars(utf8)) {
        // isDropped spares tab and line feed, so they are tested here. No space replaces them:
        // "a\tb" becomes "ab".
        if (c == 0x09 || c == 0x0A || isDropped(c)) continue;
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace quib
