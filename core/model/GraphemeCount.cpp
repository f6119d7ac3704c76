/*
 * Counts and cuts text by user-perceived characters. Plain ASCII is answered from its byte length
 * alone; other text is converted to UTF-16 and walked with the thread's shared break iterator.
 */
#include "model/GraphemeCount.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <unicode/brkiter.h>

#include "model/IcuStrings.hpp"

namespace quib {

namespace {

// Printable ASCII never joins its neighbours (CR LF is the one ASCII cluster of two).
bool plainAscii(std::string_view utf8) {
    // A CR sends the text down the slow path, where "\r\n" counts as one; an LF without a CR is a
    // character by itself.
    return std::all_of(utf8.begin(), utf8.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

}  // namespace

icu::BreakIterator* characterBreaks() {
    // One per thread because an iterator carries its text and position. A failed creation is kept
    // as null for the rest of the thread's life.
    static thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return breaks.get();
}

std::size_t graphemeCount(std::string_view utf8) {
    if (plainAscii(utf8)) return utf8.size();
    icu::UnicodeString s = icuString(utf8);
    icu::BreakIterator* breaks = characterBreaks();
    // Without an iterator the count falls back to scalars, so a letter with a combining accent
    // counts as two.
    if (!breaks) return static_cast<std::size_t>(s.countChar32());
    // The iterator refers to `s` rather than owning it, so `s` must outlive the walk.
    breaks->setText(s);
    std::size_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string_view graphemePrefix(std::string_view utf8, std::size_t count) {
    if (plainAscii(utf8)) return utf8.substr(0, std::min(count, utf8.size()));
    icu::UnicodeString s = icuString(utf8);
    icu::BreakIterator* breaks = characterBreaks();
    if (!breaks) return utf8;
    breaks->setText(s);
    breaks->first();
    std::int32_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) return utf8;
        end = next;
    }
    // Back to bytes: the UTF-8 length of the first `end` UTF-16 units.
    std::string prefix;
    // Malformed bytes may grow when read as replacement characters, so the length is capped at the
    // input's own.
    s.tempSubString(0, end).toUTF8String(prefix);
    return utf8.substr(0, std::min(prefix.size(), utf8.size()));
}

}  // namespace quib
