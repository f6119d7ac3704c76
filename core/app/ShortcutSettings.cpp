/*
 * Keeps the two shortcuts in memory and in the defaults store, and derives conflicts and what to
 * register from them on demand. A press goes to outcome, which changes nothing; the caller then
 * passes the answer on to rejected or record. The app asks comboToRegister what to register and
 * reports back through registrationDidFinish, whose refusals feed conflict. After construction,
 * observable members are changed through changes_, and setters that persist write the store first.
 */
#include "app/ShortcutSettings.hpp"

#include <algorithm>
#include <utility>

namespace quib {

namespace {

struct ShortcutKeys {
    std::string_view keyCode;
    std::string_view modifiers;
};

ShortcutKeys keysOf(ShortcutAction action) {
    if (action == ShortcutAction::toggleTimer) {
        return {"globalShortcutKeyCode", "globalShortcutModifiers"};
    }
    return {"globalShortcutOpenPopoverKeyCode", "globalShortcutOpenPopoverModifiers"};
}

// Hands out a copy, so a caller's value outlives a later replacement of the map; an absent action
// gives none.
template <class Map>
std::optional<typename Map::mapped_type> entry(const Map& map, ShortcutAction action) {
    const auto found = map.find(action);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// A map entry set or removed as one value of the change rule.
template <class Map, class Property>
void setEntry(ChangeRule<Property>& changes, Map& map, ShortcutAction action,
              std::optional<typename Map::mapped_type> value, Property property) {
    // The edit goes into a copy because the change rule takes the current map and the complete new
    // one.
    Map changed = map;
    if (value) {
        changed[action] = *value;
    } else {
        changed.erase(action);
    }
    changes.set(map, std::move(changed), property);
}

}  // namespace

ShortcutSettings::ShortcutSettings(UserDefaults store)
    : store_(std::move(store)), systemShortcuts_(SystemShortcut::defaults()) {
    isEnabled_ = storedSwitch();
    for (ShortcutAction action : shortcutaction::allCases) {
        if (const auto combo = storedCombo(store_, action)) combos_[action] = *combo;
    }
}

bool ShortcutSettings::storedSwitch() const {
    // When strictBool yields no value, the switch counts as on.
    return UserDefaults::strictBool(store_.object(enabledKey)).value_or(true);
}

std::optional<KeyCombo> ShortcutSettings::storedCombo(const UserDefaults& store,
                                                      ShortcutAction action) {
    const ShortcutKeys keys = keysOf(action);
    // Three stored states are told apart: no key code means the default combination, -1 means
    // cleared, and anything else is a combination.
    if (!store.contains(keys.keyCode)) return shortcutaction::defaultCombo(action);
    const std::int64_t code = store.integerReading(keys.keyCode);
    if (code == -1) return std::nullopt;
    // Out-of-range codes are pinned before narrowing: 70000 becomes 65535, where a bare cast would
    // wrap it to 4464.
    const auto clamped = static_cast<std::uint16_t>(std::clamp<std::int64_t>(code, 0, 65535));
    const std::int64_t held = store.integerReading(keys.modifiers);
    // A negative number becomes no modifiers; cast directly, -1 would set all 64 bits.
    const KeyCombo::Modifiers modifiers{held < 1 ? 0 : static_cast<std::uint64_t>(held)};
    return KeyCombo(clamped, modifiers);
}

void ShortcutSettings::setEnabled(bool value) {
    // The store first: a write that fails leaves the model as the store has it.
    if (!isReloading_) store_.setBool(enabledKey, value);
    changes_.set(isEnabled_, value, Property::isEnabled);
}

void ShortcutSettings::setRecording(std::optional<ShortcutAction> value) {
    // A rejection belongs to one recording, so starting, ending or moving the recording drops it,
    // while assigning the same value keeps it.
    if (changes_.set(recording_, value, Property::recording)) {
        changes_.set(rejection_, std::nullopt, Property::rejection);
    }
}

void ShortcutSettings::setSystemShortcuts(std::vector<SystemShortcut> value) {
    changes_.set(systemShortcuts_, std::move(value), Property::systemShortcuts);
}

std::optional<KeyCombo> ShortcutSettings::combo(ShortcutAction action) const {
    return entry(combos_, action);
}

std::optional<KeyCombo> ShortcutSettings::warnedCombo(ShortcutAction action) const {
    return entry(warnedCombos_, action);
}

std::optional<ShortcutSettings::Refusal> ShortcutSettings::refusal(ShortcutAction action) const {
    return entry(refusals_, action);
}

std::optional<ShortcutRecorderState::Rejection> ShortcutSettings::rejection(
    ShortcutAction action) const {
    // With nothing recording, the empty optional differs from either action, so this returns none.
    if (recording_ != action) return std::nullopt;
    return rejection_;
}

void ShortcutSettings::reload() {
    // While the flag is up, setEnabled skips its write, so a call made during the notification
    // does not write back to the store just read.
    isReloading_ = true;
    const bool stored = storedSwitch();
    if (stored != isEnabled_) changes_.set(isEnabled_, stored, Property::isEnabled);
    isReloading_ = false;
}

std::optional<SystemShortcut> ShortcutSettings::systemConflict(ShortcutAction action) const {
    const auto current = combo(action);
    if (!current) return std::nullopt;
    return systemConflict(*current);
}

std::optional<SystemShortcut> ShortcutSettings::systemConflict(KeyCombo wanted) const {
    const auto found =
        std::find_if(systemShortcuts_.begin(), systemShortcuts_.end(),
                     [&](const SystemShortcut& shortcut) { return shortcut.combo == wanted; });
    if (found == systemShortcuts_.end()) return std::nullopt;
    return *found;
}

std::optional<ShortcutAction> ShortcutSettings::shortcutConflict(ShortcutAction action) const {
    // Only toggleTimer reports the clash. If both did, comboToRegister would hold back both and
    // the shared combination would do nothing.
    if (action != ShortcutAction::toggleTimer) return std::nullopt;
    const auto mine = combo(ShortcutAction::toggleTimer);
    const auto theirs = combo(ShortcutAction::openPopover);
    if (mine && theirs && *mine == *theirs) return ShortcutAction::openPopover;
    return std::nullopt;
}

std::optional<ShortcutConflict> ShortcutSettings::conflict(ShortcutAction action) const {
    if (auto shortcut = systemConflict(action)) return ShortcutConflict::system(*shortcut);
    if (auto other = shortcutConflict(action)) return ShortcutConflict::shortcut(*other);
    // A refusal counts only for the combination it was made for, so choosing another one silences
    // it even before the next registration report.
    const auto refused = refusal(action);
    const auto current = combo(action);
    if (refused && current && refused->combo == *current) {
        return ShortcutConflict::refused(refused->status);
    }
    return std::nullopt;
}

// A past refusal does not hold the combination back: it is still returned, so the app can try it
// again.
std::optional<KeyCombo> ShortcutSettings::comboToRegister(ShortcutAction action) const {
    if (recording_) return std::nullopt;
    if (action == ShortcutAction::toggleTimer && !isEnabled_) return std::nullopt;
    if (systemConflict(action)) return std::nullopt;
    if (shortcutConflict(action)) return std::nullopt;
    return combo(action);
}

void ShortcutSettings::registrationDidFinish(std::optional<KeyCombo> tried, std::int32_t status,
                                             ShortcutAction action) {
    // Stays empty on success or when nothing was tried, which removes an earlier refusal of this
    // action.
    std::optional<Refusal> made;
    if (tried && status != 0) made = Refusal{*tried, status};
    if (refusal(action) == made) return;
    setEntry(changes_, refusals_, action, made, Property::refusals);
}

void ShortcutSettings::setCombo(std::optional<KeyCombo> value, ShortcutAction action) {
    const ShortcutKeys keys = keysOf(action);
    // The store first: a write that fails leaves the model as it was.
    store_.update([&](PlistValue::Dictionary& stored) {
        if (value) {
            stored[std::string(keys.keyCode)] = PlistValue::integer(value->keyCode);
            const std::uint64_t held = value->modifiers.rawValue & KeyCombo::Modifiers::allBits;
            stored[std::string(keys.modifiers)] =
                PlistValue::integer(static_cast<std::int64_t>(held));
        } else {
            // Clearing writes -1 rather than erasing the key, since a missing key would bring the
            // default combination back at the next launch.
            stored[std::string(keys.keyCode)] = PlistValue::integer(-1);
            stored.erase(std::string(keys.modifiers));
        }
    });
    const auto warned = warnedCombo(action);
    // The warning survives only when the new combination is the warned one; any other value, or
    // clearing, removes it.
    if (!(warned && value && *warned == *value)) {
        setEntry(changes_, warnedCombos_, action, std::optional<KeyCombo>(),
                 Property::warnedCombos);
    }
    setEntry(changes_, combos_, action, value, Property::combos);
}

ShortcutRecorderState::KeyOutcome ShortcutSettings::outcome(KeyCombo pressed,
                                                            std::optional<std::string_view> typing,
                                                            ShortcutAction action) const {
    auto answer = ShortcutRecorderState::outcome(pressed, typing);
    // Only a press that would be recorded is checked against the other action, so cancelling and
    // the earlier rejections take precedence.
    if (answer.kind != ShortcutRecorderState::KeyOutcome::Case::record) return answer;
    const ShortcutAction other = shortcutaction::other(action);
    if (const auto theirs = combo(other); theirs && *theirs == pressed) {
        return ShortcutRecorderState::KeyOutcome::reject(
            ShortcutRecorderState::Rejection::otherShortcut(other));
    }
    return answer;
}

void ShortcutSettings::rejected(ShortcutRecorderState::Rejection why) {
    // It stays until another rejection replaces it or setRecording changes the recording.
    changes_.set(rejection_, std::optional(why), Property::rejection);
}

void ShortcutSettings::record(KeyCombo recorded, ShortcutAction action) {
    // The warning must be set before setCombo, which keeps it because the two match. An older
    // warning for a different combination would be dropped there instead.
    setEntry(changes_, warnedCombos_, action, std::optional(recorded), Property::warnedCombos);
    setCombo(recorded, action);
}

}  // namespace quib
