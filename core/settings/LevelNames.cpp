/*
 * Turns the user's choice of preset or custom words into the names shown for the three levels. The
 * text helpers convert UTF-8 to ICU's UTF-16 strings, work there by code point, and convert back.
 * A stored word is trimmed, checked for control characters and capped on its way in. The display
 * methods draw on words(), which falls back to the freelancer words, level by level, when a custom
 * pair cannot be used. The methods here are const or static, so they need no particular order of
 * calls.
 */
#include "settings/LevelNames.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace quib {

namespace leveltext {

namespace {

// Malformed UTF-8 becomes U+FFFD here, so text that comes back through toUtf8 need not match its
// input byte for byte. Indexes into the result count UTF-16 units, not bytes.
icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// Both ends move by whole code points, so a surrogate pair is not cut in half. Text made up of
// white space alone leaves start equal to end and gives an empty string.
std::string trimmedWhitespace(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end) {
        UChar32 c = u.char32At(start);
        if (!u_isUWhiteSpace(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        int32_t before = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(before))) break;
        end = before;
    }
    return toUtf8(u.tempSubStringBetween(start, end));
}

// The root locale keeps the result independent of the user's language: under Turkish rules "I"
// would become a dotless i, which cliSlug refuses.
std::string lowercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

std::vector<std::string> splitAtWhitespace(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    std::vector<std::string> pieces;
    int32_t start = 0;
    // The loop runs one step past the last unit so that the final piece is pushed too. For "a",
    // two spaces and "b", the space at 1 pushes "a", the space at 2 finds i equal to start and
    // pushes nothing, and the end at 4 pushes "b".
    for (int32_t i = 0; i <= u.length();) {
        bool atEnd = i == u.length();
        UChar32 c = atEnd ? 0 : u.char32At(i);
        if (atEnd || u_isUWhiteSpace(c)) {
            if (i > start) pieces.push_back(toUtf8(u.tempSubStringBetween(start, i)));
            if (atEnd) break;
            i += U16_LENGTH(c);
            start = i;
        } else {
            i += U16_LENGTH(c);
        }
    }
    return pieces;
}

// Full case folding makes "Straße" equal "STRASSE". Nothing is normalised, so an accented letter
// and its decomposed form still differ.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return toUnicode(a).caseCompare(toUnicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::optional<char32_t> firstControlCharacter(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        int8_t type = u_charType(c);
        // Tab and line feed are control characters too, so a word with either of them inside is
        // caught.
        if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) {
            return static_cast<char32_t>(c);
        }
        i += U16_LENGTH(c);
    }
    return std::nullopt;
}

}  // namespace leveltext

using Level = LevelNames::Level;
using Preset = LevelNames::Preset;
using Words = LevelNames::Words;

// The order counts: cliAliases gives a contested word to the earlier level, and sharedSingulars
// lists levels in this order.
const std::vector<Level>& LevelNames::allLevels() {
    static const std::vector<Level> levels{Level::company, Level::project, Level::todo};
    return levels;
}

const std::vector<Preset>& LevelNames::allPresets() {
    static const std::vector<Preset> presets{Preset::freelancer, Preset::creator, Preset::personal,
                                             Preset::custom};
    return presets;
}

std::string_view LevelNames::rawValue(Level level) {
    switch (level) {
        case Level::company:
            return "company";
        case Level::project:
            return "project";
        case Level::todo:
            return "todo";
    }
    return "company";
}

std::string_view LevelNames::rawValue(Preset value) {
    switch (value) {
        case Preset::freelancer:
            return "freelancer";
        case Preset::creator:
            return "creator";
        case Preset::personal:
            return "personal";
        case Preset::custom:
            return "custom";
    }
    return "freelancer";
}

std::optional<Level> LevelNames::levelNamed(std::string_view raw) {
    for (Level level : allLevels()) {
        if (rawValue(level) == raw) return level;
    }
    return std::nullopt;
}

std::optional<Preset> LevelNames::presetNamed(std::string_view raw) {
    for (Preset value : allPresets()) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

std::string_view LevelNames::title(Preset value) {
    switch (value) {
        case Preset::freelancer:
            return "Freelancer";
        case Preset::creator:
            return "Creator";
        case Preset::personal:
            return "Personal";
        case Preset::custom:
            return "Custom";
    }
    return "Freelancer";
}

Words LevelNames::presetWords(Preset value, Level level) {
    switch (value) {
        case Preset::creator:
            switch (level) {
                case Level::company:
                    return {"Channel", "Channels"};
                case Level::project:
                    return {"Video", "Videos"};
                case Level::todo:
                    return {"Task", "Tasks"};
            }
            break;
        case Preset::personal:
            switch (level) {
                case Level::company:
                    return {"Area", "Areas"};
                case Level::project:
                    return {"Project", "Projects"};
                case Level::todo:
                    return {"Task", "Tasks"};
            }
            break;
        // Custom has no table of its own and shares the freelancer words below.
        case Preset::freelancer:
        case Preset::custom:
            break;
    }
    switch (level) {
        case Level::company:
            return {"Company", "Companies"};
        case Level::project:
            return {"Project", "Projects"};
        case Level::todo:
            return {"To-do", "To-dos"};
    }
    return {"Company", "Companies"};
}

std::string LevelNames::storeKey(Level level, bool pluralWord) {
    return "levelName." + std::string(rawValue(level)) + (pluralWord ? ".plural" : ".singular");
}

// Trimming comes before the check, so a line feed at the end of "Client" is dropped while one
// inside the word refuses it. Blank text gives an empty string rather than nothing, and
// customWords later treats that as unfilled.
std::optional<std::string> LevelNames::storedWord(const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    std::string trimmed = leveltext::trimmedWhitespace(*stored);
    if (leveltext::firstControlCharacter(trimmed)) return std::nullopt;
    return capped(trimmed);
}

std::string LevelNames::capped(std::string_view text) {
    icu::UnicodeString u = leveltext::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without break data, fall back to code points: never longer than clusters.
        int32_t end = u.moveIndex32(0, maxLength);
        return leveltext::toUtf8(u.tempSubString(0, end));
    }
    it->setText(u);
    int32_t end = it->first();
    // Each step moves end past one more character cluster, so a letter with a combining accent
    // counts once. Thirty plain letters stop at 24; a shorter text reaches DONE with end at its
    // length and is returned unchanged.
    for (int i = 0; i < maxLength; ++i) {
        int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    if (end >= u.length()) return std::string(text);
    return leveltext::toUtf8(u.tempSubString(0, end));
}

std::optional<Words> LevelNames::customWords(Level level) const {
    if (preset != Preset::custom) return std::nullopt;
    auto found = custom.find(level);
    if (found == custom.end()) return std::nullopt;
    Words trimmed{leveltext::trimmedWhitespace(found->second.singular),
                  leveltext::trimmedWhitespace(found->second.plural)};
    // One blank word discards the pair, so a custom singular is not shown beside a default plural.
    if (trimmed.singular.empty() || trimmed.plural.empty()) return std::nullopt;
    return trimmed;
}

Words LevelNames::words(Level level) const {
    if (preset == Preset::custom) {
        if (auto own = customWords(level)) return *own;
        return presetWords(Preset::freelancer, level);
    }
    return presetWords(preset, level);
}

std::string LevelNames::count(std::int64_t n, Level level) const {
    Words w = words(level);
    // Just 1 takes the singular, so zero reads "0 Companies".
    return std::to_string(n) + " " + (n == 1 ? w.singular : w.plural);
}

std::string LevelNames::inSentence(Level level, bool pluralWord) const {
    // Custom words keep the user's capitals, as in "iOS app". Preset and fallback words are
    // lowercased, so "To-do" becomes "to-do".
    if (auto own = customWords(level)) return pluralWord ? own->plural : own->singular;
    Words w = words(level);
    return leveltext::lowercased(pluralWord ? w.plural : w.singular);
}

// Uppercasing can lengthen a word, since "ß" becomes "SS", so a label may exceed maxLength.
std::string LevelNames::sectionLabel(Level level, bool pluralWord) const {
    Words w = words(level);
    return leveltext::uppercased(pluralWord ? w.plural : w.singular);
}

std::string LevelNames::newRowName(Level level) const {
    return "New " + singular(level);
}

std::string LevelNames::noToDoText() const {
    return "No " + singular(Level::todo);
}

std::string LevelNames::summary() const {
    return singular(Level::company) + " \u203A " + singular(Level::project) + " \u203A " +
           singular(Level::todo);
}

// Looks at the kept custom words whatever preset is chosen. Two blank words count as unfilled
// rather than half filled, hence the comparison of the two tests.
bool LevelNames::isHalfFilled(Level level) const {
    auto found = custom.find(level);
    if (found == custom.end()) return false;
    bool singularEmpty = leveltext::trimmedWhitespace(found->second.singular).empty();
    bool pluralEmpty = leveltext::trimmedWhitespace(found->second.plural).empty();
    return singularEmpty != pluralEmpty;
}

std::vector<std::vector<Level>> LevelNames::sharedSingulars() const {
    std::vector<std::vector<Level>> groups;
    for (Level level : allLevels()) {
        std::string word = singular(level);
        bool placed = false;
        for (auto& group : groups) {
            if (leveltext::equalIgnoringCase(word, singular(group.front()))) {
                group.push_back(level);
                placed = true;
                break;
            }
        }
        if (!placed) groups.push_back({level});
    }
    std::vector<std::vector<Level>> shared;
    for (auto& group : groups) {
        if (group.size() >= 2) shared.push_back(std::move(group));
    }
    return shared;
}

std::string LevelNames::message(const std::exception& error) const {
    // LevelLabelledError does not derive from std::exception, so this casts across to a sibling
    // base. It succeeds when the error's real type inherits from both, and otherwise gives null
    // and leaves what() to supply the text.
    if (auto labelled = dynamic_cast<const LevelLabelledError*>(&error)) {
        return labelled->message(*this);
    }
    return error.what();
}

}  // namespace quib
