/*
 * Finds line-breaking scalars in UTF-8 text and rewrites the text onto one line. Showing a text
 * builds on flattening it, and flattening first runs the search to see whether there is anything
 * to do.
 */
#include "model/OneLineText.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "model/GraphemeCount.hpp"
#include "model/IcuStrings.hpp"

namespace quib {

namespace {

bool isLineBreaker(UChar32 c) {
    int8_t type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::optional<char32_t> OneLineText::firstControlCharacter(std::string_view text) {
    icu::UnicodeString s = icuString(text);
    // Steps by whole scalars, so a surrogate pair advances the index by two.
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        UChar32 c = s.char32At(i);
        if (isLineBreaker(c)) return static_cast<char32_t>(c);
    }
    return std::nullopt;
}

std::string OneLineText::flattened(std::string_view text) {
    // Text without a breaker comes back byte for byte, with no round trip through UTF-16.
    if (!firstControlCharacter(text)) return std::string(text);
    icu::UnicodeString s = icuString(text);
    icu::BreakIterator* it = characterBreaks();
    icu::UnicodeString out;
    // Without an iterator each breaking scalar becomes its own space, so CR LF gives two.
    if (!it) {
        for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
            UChar32 c = s.char32At(i);
            out.append(isLineBreaker(c) ? UChar32{0x20} : c);
        }
    } else {
        it->setText(s);
        int32_t start = it->first();
        // For "a\r\nb" the segments are [0,1), [1,3) and [3,4): the middle one holds breakers and
        // is replaced whole, giving "a b".
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE;
             start = end, end = it->next()) {
            bool breaks = false;
            for (int32_t i = start; i < end; i = s.moveIndex32(i, 1)) {
                if (isLineBreaker(s.char32At(i))) breaks = true;
            }
            if (breaks) {
                out.append(UChar32{0x20});
            } else {
                out.append(s, start, end - start);
            }
        }
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

std::string OneLineText::shown(std::string_view text) {
    icu::UnicodeString s = icuString(flattened(text));
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        UChar32 c = s.char32At(i);
        // The zero-width joiner is a format scalar too, so an emoji sequence joined by it comes
        // apart into its members.
        if (u_charType(c) != U_FORMAT_CHAR) out.append(c);
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

}  // namespace quib
