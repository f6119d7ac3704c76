/*
 * Builds the errors for actions that cannot be replayed, each with a kind, the offending text and
 * a sentence to show. The factories for fields and literals shorten that text through
 * firstCharacters for the sentence, while the payload keeps it whole.
 */
#include "actionlog/ReplayError.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace quib {

// Counts grapheme clusters, not bytes: an "e" followed by a combining accent is one character, so
// a cut never parts the two. Bytes that are not valid UTF-8 come out as replacement characters.
std::string firstCharacters(std::string_view text, std::size_t count) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // Without the break rules, cut by code points rather than fail the message.
        icu::UnicodeString cut =
            unicode.tempSubString(0, unicode.moveIndex32(0, static_cast<int32_t>(count)));
        std::string out;
        cut.toUTF8String(out);
        return out;
    }
    breaks->setText(unicode);
    // The first boundary is 0, so a count of 0 or an empty text gives an empty result.
    int32_t end = breaks->first();
    for (std::size_t i = 0; i < count; ++i) {
        int32_t next = breaks->next();
        // The text ran out before `count`; `end` already stands at its last boundary, so the whole
        // text is returned.
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

ReplayError::ReplayError(Kind kind, std::string payload, std::string actionId,
                         const std::string& sentence)
    : std::runtime_error(sentence),
      kind_(kind),
      payload_(std::move(payload)),
      actionId_(std::move(actionId)) {}

ReplayError ReplayError::unknownTable(std::string table, std::string actionId) {
    // The sentence is built before the moves below, which take both strings away.
    std::string sentence = "action " + actionId + " names a table Quib does not log: " + table;
    return ReplayError(Kind::unknownTable, std::move(table), std::move(actionId), sentence);
}

ReplayError ReplayError::unknownOp(std::string op, std::string actionId) {
    std::string sentence = "action " + actionId + " has an unknown change: " + op;
    return ReplayError(Kind::unknownOp, std::move(op), std::move(actionId), sentence);
}

ReplayError ReplayError::badFields(std::string fields) {
    std::string sentence = "an action's fields are not readable: " + firstCharacters(fields, 80);
    return ReplayError(Kind::badFields, std::move(fields), "", sentence);
}

ReplayError ReplayError::badLiteral(std::string literal) {
    std::string sentence =
        "an action holds a value Quib cannot read: " + firstCharacters(literal, 80);
    return ReplayError(Kind::badLiteral, std::move(literal), "", sentence);
}

}  // namespace quib
