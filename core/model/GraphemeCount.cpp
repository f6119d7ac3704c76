#include "model/GraphemeCount.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>

#include "model/IcuStrings.hpp"

namespace quib {

std::size_t graphemeCount(std::string_view utf8) {
    // Printable ASCII never joins its neighbours (CR LF is the one ASCII cluster of two).
    bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '\r';
    });
    if (plain) return utf8.size();
    icu::UnicodeString s = icuString(utf8);
    UErrorCode status = U_ZERO_ERROR;
    static thread_local std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) return static_cast<std::size_t>(s.countChar32());
    breaks->setText(s);
    std::size_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

}  // namespace quib
