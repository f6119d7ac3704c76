/*
 * Holds a fixed table of known system combinations and turns a list of enabled ones into rows that
 * name their owners. Each combination is brought to the table's form, filtered, checked against
 * the rows already made and then looked up. That order matters, because both comparisons need
 * exact equality of key and modifiers. The table is built once and shared, while the result is a
 * new vector in input order.
 */
#include "app/SystemShortcut.hpp"

#include <algorithm>
#include <array>

namespace quib {

namespace {

using Modifiers = KeyCombo::Modifiers;

SystemShortcut row(std::uint16_t key, Modifiers held, const char* owner, bool canChange) {
    return SystemShortcut{KeyCombo(key, held), std::string(owner), canChange};
}

// Function keys, arrows and the navigation keys: their events carry the function bit
// whether or not fn is held.
bool carriesFunctionBit(std::uint16_t keyCode) {
    static constexpr std::array<std::uint16_t, 30> keys = {
        122, 120, 99, 118, 96, 97,  98,  100, 101, 109, 103, 111, 105, 107, 113,
        106, 64,  79, 80,  90, 123, 124, 125, 126, 115, 119, 116, 121, 117, 114};
    return std::find(keys.begin(), keys.end(), keyCode) != keys.end();
}

}  // namespace

const std::vector<SystemShortcut>& SystemShortcut::defaults() {
    // Built on the first call and kept from then on, so callers may hold the returned reference.
    static const std::vector<SystemShortcut> rows = [] {
        const Modifiers cmd = Modifiers::command();
        const Modifiers opt = Modifiers::option();
        const Modifiers ctl = Modifiers::control();
        const Modifiers sft = Modifiers::shift();
        return std::vector<SystemShortcut>{
            row(49, cmd, "Spotlight", true),
            row(49, opt | cmd, "Spotlight", true),
            row(49, ctl, "the input source switcher", true),
            row(49, ctl | opt, "the input source switcher", true),
            row(20, sft | cmd, "Screenshot", true),
            row(20, ctl | sft | cmd, "Screenshot", true),
            row(21, sft | cmd, "Screenshot", true),
            row(21, ctl | sft | cmd, "Screenshot", true),
            row(23, sft | cmd, "Screenshot", true),
            row(126, ctl, "Mission Control", true),
            row(125, ctl, "Mission Control", true),
            row(123, ctl, "Mission Control", true),
            row(124, ctl, "Mission Control", true),
            row(2, opt | cmd, "the Dock", true),
            row(48, cmd, "the app switcher", false),
            row(48, sft | cmd, "the app switcher", false),
            row(53, opt | cmd, "Force Quit", false),
        };
    }();
    return rows;
}

std::vector<SystemShortcut> SystemShortcut::inUse(const std::vector<KeyCombo>& enabled) {
    std::vector<SystemShortcut> rows;
    for (KeyCombo combo : enabled) {
        if (carriesFunctionBit(combo.keyCode)) {
            // No table row has the function modifier, so a bit left in place would prevent a
            // match: key 126 with control and function becomes 126 with control, a "Mission
            // Control" row. Other keys keep the bit.
            combo.modifiers = combo.modifiers.removing(Modifiers::function());
        }
        if (!combo.worksWhileTyping()) continue;
        // Tested after the bit is dropped, so two inputs that differ only in it on such a key give
        // one row.
        if (std::any_of(rows.begin(), rows.end(),
                        [&](const SystemShortcut& taken) { return taken.combo == combo; })) {
            continue;
        }
        const auto& known = defaults();
        const auto found = std::find_if(known.begin(), known.end(),
                                        [&](const SystemShortcut& s) { return s.combo == combo; });
        if (found != known.end()) {
            rows.push_back(SystemShortcut{combo, found->owner, found->canChange});
        } else {
            // An unlisted combination is still in use, so it gets a row without an owner and
            // counts as changeable.
            rows.push_back(SystemShortcut{combo, std::nullopt, true});
        }
    }
    return rows;
}

}  // namespace quib
