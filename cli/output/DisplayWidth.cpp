#include "cli/output/DisplayWidth.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace quib::cli {

namespace {

// The ranges a terminal draws two cells wide.
constexpr std::array<std::pair<UChar32, UChar32>, 14> wideRanges{{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3041, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F200, 0x1F251},
    {0x20000, 0x3FFFD},
}};

std::size_t scalarWidth(UChar32 c) {
    switch (u_charType(c)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
            return 0;
        default:
            break;
    }
    for (const auto& [low, high] : wideRanges) {
        if (c >= low && c <= high) return 2;
    }
    return 1;
}

// The scalars of a piece of UTF-8; a byte that starts no valid sequence reads as U+FFFD.
std::vector<UChar32> scalars(std::string_view text) {
    std::vector<UChar32> out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        out.push_back(c < 0 ? 0xFFFD : c);
    }
    return out;
}

bool isPlainAscii(std::string_view text) {
    for (char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Scalars that are always a cluster of their own one cell wide, whatever stands around them
// in a text of such scalars only: the printable Latin-1 letters and signs, the dashes,
// quotes and bullets of general punctuation, the currency signs, the arrows and the box
// drawings. None of them is a mark, a joiner, a selector or a wide or emoji-presented one.
bool standsAloneInOneCell(UChar32 c) {
    if (c >= 0x20 && c <= 0x7E) return true;
    if (c >= 0xA0 && c <= 0xFF) return c != 0xAD;  // the soft hyphen takes no cell
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x20A0 && c <= 0x20BF) ||
           (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2500 && c <= 0x257F);
}

// The width of a text made of such scalars only, counted without segmenting it; nothing for
// any other text.
std::optional<std::size_t> singleCellWidth(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    std::size_t width = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || !standsAloneInOneCell(c)) return std::nullopt;
        ++width;
    }
    return width;
}

// One character iterator per thread: making one reads the rules, which costs far more
// than the measuring.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

}  // namespace

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    if (text.empty()) return clusters;
    if (isPlainAscii(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) clusters.push_back(text.substr(i, 1));
        return clusters;
    }
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = nullptr;
    if (iterator != nullptr && text.size() <= static_cast<std::size_t>(INT32_MAX)) {
        utext =
            utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_SUCCESS(status)) iterator->setText(utext, status);
    }
    if (utext == nullptr || U_FAILURE(status)) {
        // Without segmentation data every scalar stands alone.
        if (utext != nullptr) utext_close(utext);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        std::int32_t at = 0;
        while (at < length) {
            const std::int32_t start = at;
            UChar32 c = 0;
            U8_NEXT(bytes, at, length, c);
            clusters.push_back(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        }
        return clusters;
    }
    std::int32_t start = iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         end = iterator->next()) {
        clusters.push_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    // The iterator must not keep a pointer into text that is about to go away.
    iterator->setText(icu::UnicodeString());
    utext_close(utext);
    return clusters;
}

std::size_t clusterWidth(std::string_view cluster) {
    const std::vector<UChar32> points = scalars(cluster);
    bool emojiPresentation = false;
    bool emoji = false;
    bool variationSixteen = false;
    std::size_t sum = 0;
    for (UChar32 c : points) {
        if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) emojiPresentation = true;
        if (u_hasBinaryProperty(c, UCHAR_EMOJI)) emoji = true;
        if (c == 0xFE0F) variationSixteen = true;
        sum += scalarWidth(c);
    }
    if (emojiPresentation) return 2;
    if (variationSixteen && emoji) return 2;
    return sum;
}

std::size_t displayWidth(std::string_view text) {
    if (isPlainAscii(text)) return text.size();
    if (text.size() <= static_cast<std::size_t>(INT32_MAX)) {
        if (const std::optional<std::size_t> width = singleCellWidth(text)) return *width;
    }
    std::size_t width = 0;
    for (std::string_view cluster : graphemeClusters(text)) width += clusterWidth(cluster);
    return width;
}

}  // namespace quib::cli
