/*
 * Builds the sentence for a conflict by asking the payload for its alternatives in turn: an
 * accessor gives null unless the variant holds its type, so one branch answers.
 */
#include "app/ShortcutConflict.hpp"

namespace quib {

std::string ShortcutConflict::message() const {
    if (const SystemShortcut* shortcut = systemShortcut()) {
        if (!shortcut->owner) {
            return "Already used by a macOS shortcut. Choose another combination, or change it "
                   "in System Settings \u203A Keyboard \u203A Keyboard Shortcuts.";
        }
        const std::string& owner = *shortcut->owner;
        if (!shortcut->canChange)
            return "Already used by " + owner + ". Choose another combination.";
        return "Already used by " + owner + ". Choose another combination, or change " + owner +
               "'s shortcut in System Settings.";
    }
    if (const ShortcutAction* taken = action()) {
        return *taken == ShortcutAction::toggleTimer
                   ? "Already used by Quib's start or stop shortcut. Choose another combination."
                   : "Already used by Quib's Open Quib shortcut. Choose another combination.";
    }
    // The two other alternatives have returned by now, so the payload holds a status and the
    // pointer is not null.
    const std::int32_t code = *status();
    // Only -9878 gets its own wording; a status of -50, say, reads "(error -50)".
    if (code == hotKeyExistsStatus) {
        return "Already used by another app. Choose another combination, or change that app's "
               "shortcut.";
    }
    return "macOS would not register this shortcut (error " + std::to_string(code) +
           "). Choose another combination.";
}

}  // namespace quib
