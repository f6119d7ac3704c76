/*
 * Decides which key combinations work while typing or clash with standard commands, renders their
 * modifiers as symbols and converts them to and from JSON. The standard-command test trusts the
 * typed character when it is Latin and otherwise goes by key code. Decoding refuses malformed
 * values instead of clamping them.
 */
#include "app/KeyCombo.hpp"

#include <algorithm>
#include <array>

#include "model/CaseMapping.hpp"
#include "model/GraphemeCount.hpp"

namespace quib {

namespace {

constexpr KeyCombo::Modifiers controlOptionCommand =
    KeyCombo::Modifiers::control() | KeyCombo::Modifiers::option() | KeyCombo::Modifiers::command();

// The last scalar of Latin Extended-B: a character beyond it comes from a layout whose keys
// do not type Latin letters, so the key's position decides instead.
constexpr char32_t lastLatinScalar = 0x024F;

// Whether every scalar of the UTF-8 text is at most the given one; malformed text is not.
bool scalarsAtMost(std::string_view text, char32_t limit) {
    // Decodes by hand: for the bytes C3 A9, the lead gives 3, and 3 shifted by six plus 0x29 is
    // 0xE9, within a limit of 0x24F. Empty text passes, so the caller checks the character count
    // as well.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t scalar = 0;
        if (lead < 0x80) {
            scalar = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            scalar = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            scalar = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            scalar = lead & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            scalar = (scalar << 6) | (next & 0x3Fu);
        }
        if (scalar > limit) return false;
        i += length;
    }
    return true;
}

}  // namespace

const KeyCombo KeyCombo::defaultToggleTimer{17, controlOptionCommand};
const KeyCombo KeyCombo::defaultOpenPopover{35, controlOptionCommand};

// One of control, option or command is enough; shift or fn alone is not.
bool KeyCombo::worksWhileTyping() const {
    return modifiers.intersects(controlOptionCommand);
}

bool KeyCombo::isStandardCommand(std::optional<std::string_view> typing) const {
    // Equality, not containment: with option or control added the combination is no standard
    // command.
    const bool commandAlone = modifiers == Modifiers::command();
    const bool shiftCommand = modifiers == (Modifiers::shift() | Modifiers::command());
    if (!commandAlone && !shiftCommand) return false;
    if (typing) {
        // Lowered because shift types a capital, so "Z" must match "z".
        const std::string lowered = casemapping::lower(*typing);
        // A Latin character settles the answer: key code 6 typing "y" with command is not
        // standard, although code 6 is listed below. A Cyrillic letter such as U+0441 is above the
        // limit and falls through to the key code.
        if (graphemeCount(lowered) == 1 && scalarsAtMost(lowered, lastLatinScalar)) {
            if (shiftCommand) return lowered == "z";
            static constexpr std::array<std::string_view, 13> characters = {
                "c", "v", "x", "a", "z", "s", "q", "w", "n", "t", "h", "m", ","};
            return std::find(characters.begin(), characters.end(), lowered) != characters.end();
        }
    }
    if (shiftCommand) return keyCode == 6;
    // The keys of the characters above, in the same order.
    static constexpr std::array<std::uint16_t, 13> keys = {8,  9,  7,  0, 6,  1, 12,
                                                           13, 45, 17, 4, 46, 43};
    return std::find(keys.begin(), keys.end(), keyCode) != keys.end();
}

std::string KeyCombo::modifierSymbols() const {
    std::string symbols;
    if (modifiers.contains(Modifiers::function())) symbols += "fn";
    if (modifiers.contains(Modifiers::control())) symbols += "\u2303";
    if (modifiers.contains(Modifiers::option())) symbols += "\u2325";
    if (modifiers.contains(Modifiers::shift())) symbols += "\u21E7";
    if (modifiers.contains(Modifiers::command())) symbols += "\u2318";
    return symbols;
}

Json KeyCombo::encoded() const {
    return Json{{"keyCode", keyCode}, {"modifiers", modifiers.rawValue}};
}

std::optional<KeyCombo> KeyCombo::decode(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto code = value.find("keyCode");
    const auto held = value.find("modifiers");
    if (code == value.end() || held == value.end()) return std::nullopt;
    if (!code->is_number_integer() || !held->is_number_integer()) return std::nullopt;
    // An unsigned number is tested as unsigned, since a huge one read as signed could turn
    // negative. 65535 passes and 65536 is refused, so the cast to 16 bits below loses nothing.
    if (code->is_number_unsigned()
            ? code->get<std::uint64_t>() > 0xFFFF
            : code->get<std::int64_t>() < 0 || code->get<std::int64_t>() > 0xFFFF) {
        return std::nullopt;
    }
    // A negative value would wrap when read as unsigned: -1 would set every modifier bit.
    if (!held->is_number_unsigned() && held->get<std::int64_t>() < 0) return std::nullopt;
    return keepingBits(static_cast<std::uint16_t>(code->get<std::uint64_t>()),
                       Modifiers{held->get<std::uint64_t>()});
}

}  // namespace quib
