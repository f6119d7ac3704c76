#pragma once
// The app's two global shortcuts.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/KeyCombo.hpp"

namespace quib {

enum class ShortcutAction { toggleTimer, openPopover };

namespace shortcutaction {

inline constexpr std::array<ShortcutAction, 2> allCases = {ShortcutAction::toggleTimer,
                                                           ShortcutAction::openPopover};

// "toggleTimer", "openPopover".
std::string_view rawValue(ShortcutAction action);
// Exactly one of the raw values, case included; none for any other text.
std::optional<ShortcutAction> fromRawValue(std::string_view text);
KeyCombo defaultCombo(ShortcutAction action);
const std::string& helpText(ShortcutAction action);
// The other of the two.
ShortcutAction other(ShortcutAction action);

}  // namespace shortcutaction
}  // namespace quib
