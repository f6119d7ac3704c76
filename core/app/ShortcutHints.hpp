#pragma once
// When the popover shows the chips that picture its keys.
#include <string_view>

#include "settings/UserDefaults.hpp"

namespace quib {

struct ShortcutHints {
    static constexpr std::string_view opensKey = "shortcutHintOpens";
    static constexpr int flashedOpens = 5;
    static constexpr double flashSeconds = 1.2;

    // Counts one opening of the popover; true while the chips still flash (the first five).
    // The count stops at five, and a count another program left above it is not touched.
    // Throws DefaultsStoreError when the store cannot be written.
    static bool countOpen(UserDefaults& store);
    static bool shown(bool flashing, bool commandHeld) { return flashing || commandHeld; }
    // The chip of the Space key on one row of the list.
    static bool showsSpace(bool isHighlighted, bool listHasKeys, bool isRunning, bool isRemote,
                           bool isCompleted, bool isRenaming);
};

}  // namespace quib
