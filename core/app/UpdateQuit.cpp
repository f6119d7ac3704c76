/*
 * Recognises a quit that ends the session by comparing its numeric reason with a fixed set of
 * codes, or by an earlier power-off announcement. The codes are packed from short texts by the
 * same function callers can use, so both sides share one byte order.
 */
#include "app/UpdateQuit.hpp"

#include <memory>

#include <unicode/brkiter.h>

#include "model/IcuStrings.hpp"

namespace quib {

namespace {

// The bytes of the text's first four user-perceived characters.
std::string_view firstFourCharacters(std::string_view text) {
    icu::UnicodeString unicode = icuString(text);
    UErrorCode problem = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), problem));
    // Without a break iterator, the first four bytes stand in, which is the same for ASCII text.
    if (U_FAILURE(problem) || !breaks) return text.substr(0, 4);
    breaks->setText(unicode);
    std::int32_t end = breaks->first();
    // A shorter text stops early, with the end at its last boundary.
    for (int i = 0; i < 4; ++i) {
        const std::int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    // Back from UTF-16 units to UTF-8 bytes.
    std::string prefix;
    unicode.tempSubString(0, end).toUTF8String(prefix);
    // The view points into the caller's text, because prefix is destroyed on return.
    return text.substr(0, std::min(prefix.size(), text.size()));
}

}  // namespace

const std::set<std::uint32_t>& UpdateQuit::sessionEndingReasons() {
    static const std::set<std::uint32_t> reasons = {fourCharCode("logo"), fourCharCode("rlgo"),
                                                    fourCharCode("rest"), fourCharCode("rrst"),
                                                    fourCharCode("shut"), fourCharCode("rsdn")};
    return reasons;
}

std::uint32_t UpdateQuit::fourCharCode(std::string_view text) {
    std::uint32_t code = 0;
    for (const char byte : firstFourCharacters(text)) {
        // For "rest" the bytes 72, 65, 73, 74 build 0x72657374. The cast keeps bytes from 0x80 up
        // from being added as negative numbers.
        code = (code << 8) + static_cast<unsigned char>(byte);
    }
    return code;
}

bool UpdateQuit::endsSession(std::uint32_t quitReason, bool powerOffAnnounced) {
    return powerOffAnnounced || sessionEndingReasons().contains(quitReason);
}

}  // namespace quib
