/*
 * Counts popover openings in the defaults store and decides when the Space chip shows.
 */
#include "app/ShortcutHints.hpp"

namespace quib {

bool ShortcutHints::countOpen(UserDefaults& store) {
    const std::int64_t opens = store.integerReading(opensKey);
    // A stored 4 becomes 5 and still returns true; a stored 5 is left alone and returns false.
    if (opens <= flashedOpens - 1) store.setInt(opensKey, opens + 1);
    return opens < flashedOpens;
}

bool ShortcutHints::showsSpace(bool isHighlighted, bool listHasKeys, bool isRunning, bool isRemote,
                               bool isCompleted, bool isRenaming) {
    if (!isHighlighted || !listHasKeys || isRenaming) return false;
    return !isCompleted || (isRunning && !isRemote);
}

}  // namespace quib
