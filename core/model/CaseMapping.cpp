/*
 * Changes letter case and trims blanks in UTF-8 text, by one path for pure ASCII and another
 * through ICU. The ASCII path works on the bytes directly; other text is decoded to UTF-16, mapped
 * or scanned by code point, and encoded again. For ASCII input both paths must agree, since the
 * choice between them only saves work.
 */
#include "model/CaseMapping.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quib::casemapping {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    // Malformed UTF-8 does not fail: ICU decodes it to U+FFFD, so such bytes do not come back
    // unchanged.
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// ASCII text maps letter by letter, as the full mapping maps it: codes, names and keys
// are mostly ASCII, and this spares the round trip through UTF-16.
bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string shiftedAscii(std::string_view text, char from, char to) {
    std::string result(text);
    for (char& c : result) {
        // The two cases of an ASCII letter differ only in bit 0x20: 'a' is 0x61, 'A' is 0x41. The
        // range test keeps out digits and signs, which the flip would corrupt.
        if (c >= from && c <= to) c = static_cast<char>(c ^ 0x20);
    }
    return result;
}

}  // namespace

std::string upper(std::string_view text) {
    if (isAscii(text)) return shiftedAscii(text, 'a', 'z');
    icu::UnicodeString unicode = fromUtf8(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string lower(std::string_view text) {
    if (isAscii(text)) return shiftedAscii(text, 'A', 'Z');
    icu::UnicodeString unicode = fromUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    // The result points into the caller's text and is valid only while that text lives.
    return text.substr(first, last - first + 1);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    if (isAscii(text)) {
        // The white space of ASCII: tab, the line breaks, vertical tab, form feed and space.
        constexpr std::string_view blank = "\t\n\v\f\r ";
        const auto first = text.find_first_not_of(blank);
        if (first == std::string_view::npos) return {};
        return std::string(text.substr(first, text.find_last_not_of(blank) - first + 1));
    }
    const icu::UnicodeString unicode = fromUtf8(text);
    std::int32_t start = 0;
    std::int32_t end = unicode.length();
    while (start < end) {
        const UChar32 c = unicode.char32At(start);
        if (!u_isUWhiteSpace(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        // On the second half of a surrogate pair char32At gives the whole code point, so
        // U16_LENGTH steps back over both units.
        const UChar32 c = unicode.char32At(end - 1);
        if (!u_isUWhiteSpace(c)) break;
        end -= U16_LENGTH(c);
    }
    return toUtf8(unicode.tempSubStringBetween(start, end));
}

}  // namespace quib::casemapping
