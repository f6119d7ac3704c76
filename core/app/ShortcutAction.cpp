/*
 * Maps the two shortcut actions to their stored texts, default combinations and help sentences,
 * and reads an action back from its text. Apart from fromRawValue, which checks both texts, each
 * function tests for toggleTimer and takes any other value for openPopover, so a third action
 * would compile here without being told apart.
 */
#include "app/ShortcutAction.hpp"

namespace quib::shortcutaction {

std::string_view rawValue(ShortcutAction action) {
    return action == ShortcutAction::toggleTimer ? "toggleTimer" : "openPopover";
}

std::optional<ShortcutAction> fromRawValue(std::string_view text) {
    if (text == "toggleTimer") return ShortcutAction::toggleTimer;
    if (text == "openPopover") return ShortcutAction::openPopover;
    return std::nullopt;
}

KeyCombo defaultCombo(ShortcutAction action) {
    return action == ShortcutAction::toggleTimer ? KeyCombo::defaultToggleTimer
                                                 : KeyCombo::defaultOpenPopover;
}

// Both texts are built on the first call and live until the program ends, so a caller may keep the
// reference.
const std::string& helpText(ShortcutAction action) {
    static const std::string toggle =
        "Press the shortcut to start the timer you stopped most recently, or stop the one "
        "running. Click the field and press a new combination to change it.";
    static const std::string open =
        "Press the shortcut to open Quib's popover, even when a full menu bar has hidden its "
        "icon. It works whenever it is set. Click the field and press a new combination to "
        "change it.";
    return action == ShortcutAction::toggleTimer ? toggle : open;
}

ShortcutAction other(ShortcutAction action) {
    return action == ShortcutAction::toggleTimer ? ShortcutAction::openPopover
                                                 : ShortcutAction::toggleTimer;
}

}  // namespace quib::shortcutaction
