/*
 * Words the areas of an export by the scope's kind. Only a list of several areas is measured, in
 * characters as a reader sees them, and gives way to a count when it is too long.
 */
#include "export/ExportScope.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "export/ReportPDFScope.hpp"

namespace quib {

namespace {

using Level = LevelNames::Level;

std::string commaJoined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

long long ExportScope::characterCount(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the code points are counted, so a letter with a combining accent counts
    // as two, not one.
    if (U_FAILURE(status) || !it) return unicode.countChar32();
    it->setText(unicode);
    long long count = 0;
    // Each step ends one character, and an empty text has no step, giving 0.
    for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) count += 1;
    return count;
}

std::string ExportScope::text(const LevelNames& levelNames) const {
    switch (kind) {
        case Case::all: return ReportPDFScope::all(levelNames);
        case Case::allAnd:
            // Returning here keeps a bare " + " from trailing the text.
            if (names.empty()) return ReportPDFScope::all(levelNames);
            return ReportPDFScope::all(levelNames) + " + " + commaJoined(names);
        case Case::one: return names.empty() ? std::string() : names.front();
        case Case::several: {
            if (names.empty()) return "No " + levelNames.plural(Level::company);
            std::string list = commaJoined(names);
            // The separators count too: two names of 17 characters make 36 and stay, one character
            // more gives the count.
            if (characterCount(list) <= namesBudget) return list;
            return levelNames.count(static_cast<std::int64_t>(names.size()), Level::company);
        }
    }
    return {};
}

}  // namespace quib
