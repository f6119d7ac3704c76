/*
 * Splits UTF-8 text into user-perceived characters, classifies single characters and folds text
 * for comparison. Splitting and folding ask fastPath about the whole text, while the two
 * classifiers look at the first byte alone; each falls back to ICU. A per-thread flag, held by
 * IcuOnly, switches all four to ICU. Nothing here throws on malformed bytes by itself: the
 * decoding loops read them as U+FFFD.
 */
#include "app/ComposerText.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "model/FoldTables.hpp"
#include "model/GraphemeCount.hpp"
#include "model/IcuStrings.hpp"

namespace quib {

namespace {

thread_local bool composerIcuOnly = false;

// Gives -1 for empty text and U+FFFD for malformed bytes. A scalar takes at most four bytes, so
// looking at eight is enough and keeps the length within ICU's 32-bit index.
UChar32 composerFirstScalar(std::string_view character) {
    if (character.empty()) return -1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(character.size(), 8));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    return c < 0 ? 0xFFFD : c;
}

// Nonspacing and enclosing marks go; spacing marks (Mc) stay.
bool isDroppedMark(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

// The binary search needs the table sorted by `from`. It lands on the first entry not below the
// scalar, so the equality test is what tells a hit from a neighbour.
UChar32 ordinaryWidth(UChar32 c) {
    const auto& table = foldtables::widthForms;
    const auto* found = std::lower_bound(
        table.begin(), table.end(), static_cast<char32_t>(c),
        [](const foldtables::FoldPair& p, char32_t value) { return p.from < value; });
    if (found == table.end() || found->from != static_cast<char32_t>(c)) return c;
    return static_cast<UChar32>(found->to);
}

icu::UnicodeString withoutMarks(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    for (std::int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (!isDroppedMark(c)) out.append(c);
    }
    return out;
}

}  // namespace

// Keeping the former value lets these nest: when an inner one ends, the flag stays true for the
// outer one.
ComposerText::IcuOnly::IcuOnly() : before_(composerIcuOnly) {
    composerIcuOnly = true;
}

ComposerText::IcuOnly::~IcuOnly() {
    composerIcuOnly = before_;
}

bool ComposerText::fastPath(std::string_view text) {
    if (composerIcuOnly) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

// For "a" and an emoji of four bytes, the UTF-16 units are three and byteAt is {0, 1, 1, 5}. ICU
// breaks at units 1 and 3, which gives the offsets {0, 1, 5}.
std::vector<std::size_t> ComposerText::boundaries(std::string_view text) {
    std::vector<std::size_t> out;
    if (fastPath(text)) {
        out.resize(text.size() + 1);
        for (std::size_t i = 0; i <= text.size(); ++i) out[i] = i;
        return out;
    }
    // Built scalar by scalar so every UTF-16 unit maps back onto the byte it came from, also
    // where malformed bytes read as U+FFFD.
    icu::UnicodeString units;
    std::vector<std::size_t> byteAt;  // per UTF-16 unit, plus the end
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        units.append(c);
        byteAt.push_back(static_cast<std::size_t>(at));
        // Both halves of a surrogate pair need an entry, or every later unit would map to the
        // wrong byte.
        if (U16_LENGTH(c) == 2) byteAt.push_back(static_cast<std::size_t>(at));
    }
    byteAt.push_back(static_cast<std::size_t>(length));
    out.push_back(0);
    icu::BreakIterator* breaks = characterBreaks();
    // Without a break iterator each scalar counts as a character.
    if (!breaks) {
        for (std::int32_t i = 0; i < units.length();) {
            i += U16_LENGTH(units.char32At(i));
            out.push_back(byteAt[static_cast<std::size_t>(i)]);
        }
        return out;
    }
    // The iterator reads the units in place, so they must outlive the loop. Its first boundary, 0,
    // is in the list already.
    breaks->setText(units);
    breaks->first();
    for (std::int32_t next = breaks->next(); next != icu::BreakIterator::DONE;
         next = breaks->next()) {
        out.push_back(byteAt[static_cast<std::size_t>(next)]);
    }
    return out;
}

// A CR LF pair is judged by its CR, which lies in the tab to CR range.
bool ComposerText::isWhitespace(std::string_view character) {
    if (character.empty()) return false;
    const auto first = static_cast<unsigned char>(character.front());
    if (first < 0x80 && !composerIcuOnly) {
        return first == ' ' || (first >= '\t' && first <= '\r');
    }
    return u_hasBinaryProperty(composerFirstScalar(character), UCHAR_WHITE_SPACE) != 0;
}

bool ComposerText::isLetterOrNumber(std::string_view character) {
    if (character.empty()) return false;
    const auto first = static_cast<unsigned char>(character.front());
    if (first < 0x80 && !composerIcuOnly) {
        return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
               (first >= '0' && first <= '9');
    }
    // The numeric type admits more than digits: U+00BD, one half, is not alphabetic but counts as
    // a number.
    const UChar32 c = composerFirstScalar(character);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string ComposerText::fold(std::string_view text) {
    if (fastPath(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    // Decomposing comes first because a composed accented letter is one scalar that is no mark;
    // only when taken apart does its accent become droppable.
    icu::UnicodeString s = withoutMarks(nfd->normalize(icuString(text), status));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString narrowed;
    for (std::int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        narrowed.append(ordinaryWidth(c));
    }
    // Folding and the width forms can bring back marks (a half-width sound mark); drop those
    // too, then compose so canonically equal texts compare equal unit by unit.
    icu::UnicodeString result =
        nfc->normalize(withoutMarks(nfd->normalize(narrowed, status)), status);
    // ICU calls do nothing once the status has failed, so one test covers all three
    // normalizations. The text then comes back unfolded.
    if (U_FAILURE(status)) return std::string(text);
    return utf8String(result);
}

}  // namespace quib
