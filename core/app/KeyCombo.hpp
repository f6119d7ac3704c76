#pragma once
// A key combination of a global shortcut: the key's position and the modifier keys held.
// Pure values; reading key events and registering hot keys are the app's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/Json.hpp"

namespace quib {

struct KeyCombo {
    // The device-independent modifier bits of key events.
    struct Modifiers {
        std::uint64_t rawValue = 0;

        static constexpr std::uint64_t shiftBit = 0x20000;
        static constexpr std::uint64_t controlBit = 0x40000;
        static constexpr std::uint64_t optionBit = 0x80000;
        static constexpr std::uint64_t commandBit = 0x100000;
        static constexpr std::uint64_t functionBit = 0x800000;
        static constexpr std::uint64_t allBits = 0x9E0000;

        static constexpr Modifiers none() { return {0}; }
        static constexpr Modifiers shift() { return {shiftBit}; }
        static constexpr Modifiers control() { return {controlBit}; }
        static constexpr Modifiers option() { return {optionBit}; }
        static constexpr Modifiers command() { return {commandBit}; }
        static constexpr Modifiers function() { return {functionBit}; }
        static constexpr Modifiers all() { return {allBits}; }

        constexpr bool contains(Modifiers other) const {
            return (rawValue & other.rawValue) == other.rawValue;
        }
        constexpr bool intersects(Modifiers other) const {
            return (rawValue & other.rawValue) != 0;
        }
        constexpr Modifiers removing(Modifiers other) const { return {rawValue & ~other.rawValue}; }
        friend constexpr Modifiers operator|(Modifiers a, Modifiers b) {
            return {a.rawValue | b.rawValue};
        }
        friend constexpr Modifiers operator&(Modifiers a, Modifiers b) {
            return {a.rawValue & b.rawValue};
        }
        friend constexpr bool operator==(Modifiers, Modifiers) = default;
    };

    std::uint16_t keyCode = 0;
    Modifiers modifiers;

    constexpr KeyCombo() = default;
    // Keeps only the five modifier bits; any other bit given is dropped.
    constexpr KeyCombo(std::uint16_t code, Modifiers held)
        : keyCode(code), modifiers(held & Modifiers::all()) {}
    // As stored or decoded: every bit kept.
    static constexpr KeyCombo keepingBits(std::uint16_t code, Modifiers held) {
        KeyCombo combo;
        combo.keyCode = code;
        combo.modifiers = held;
        return combo;
    }

    static const KeyCombo defaultToggleTimer;  // ⌃⌥⌘T
    static const KeyCombo defaultOpenPopover;  // ⌃⌥⌘P

    // Command, option or control is held: the combination does not fire while typing.
    bool worksWhileTyping() const;
    // A command nearly every app has (⌘C, ⇧⌘Z, …), judged by the typed character when it is
    // one Latin character, else by the key's position.
    bool isStandardCommand(std::optional<std::string_view> typing) const;
    // The held modifiers' glyphs in the order fn ⌃ ⌥ ⇧ ⌘.
    std::string modifierSymbols() const;

    // {"keyCode": n, "modifiers": raw}.
    Json encoded() const;
    // Both numbers as they are; none when either is missing or out of range.
    static std::optional<KeyCombo> decode(const Json& value);

    friend constexpr bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

struct KeyComboHash {
    std::size_t operator()(const KeyCombo& combo) const {
        return std::hash<std::uint64_t>()(combo.modifiers.rawValue * 65537u + combo.keyCode);
    }
};

}  // namespace quib
