#pragma once
// The app's model of its two global shortcuts: each action's combination, the toggle-timer
// switch, the recording field and its last rejection, the system's shortcuts in use and the
// registrations the platform refused. Stores the switch and the combinations; says what to
// register; answers each key press of a recording. Used from one thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "app/KeyCombo.hpp"
#include "app/ShortcutAction.hpp"
#include "app/ShortcutConflict.hpp"
#include "app/ShortcutRecorderState.hpp"
#include "app/SystemShortcut.hpp"
#include "settings/UserDefaults.hpp"
#include "support/ChangeRule.hpp"

namespace quib {

class ShortcutSettings {
public:
    enum class Property {
        isEnabled,
        combos,
        recording,
        rejection,
        warnedCombos,
        systemShortcuts,
        refusals,
    };

    // A registration the platform turned down.
    struct Refusal {
        KeyCombo combo;
        std::int32_t status = 0;
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };

    static constexpr std::string_view enabledKey = "globalShortcutEnabled";

    // Reads the switch and both combinations; writes nothing.
    explicit ShortcutSettings(UserDefaults store);

    ChangeRule<Property>& changes() { return changes_; }

    bool isEnabled() const { return isEnabled_; }
    // Every assignment writes the switch (unless a reload runs); observers hear only a change.
    // Throws DefaultsStoreError when the store cannot be written.
    void setEnabled(bool value);
    const std::optional<ShortcutAction>& recording() const { return recording_; }
    // A different value clears the rejection.
    void setRecording(std::optional<ShortcutAction> value);
    const std::optional<ShortcutRecorderState::Rejection>& rejection() const { return rejection_; }
    const std::vector<SystemShortcut>& systemShortcuts() const { return systemShortcuts_; }
    void setSystemShortcuts(std::vector<SystemShortcut> value);
    const UserDefaults& store() const { return store_; }

    std::optional<KeyCombo> toggleTimer() const { return combo(ShortcutAction::toggleTimer); }
    std::optional<KeyCombo> openPopover() const { return combo(ShortcutAction::openPopover); }
    void setToggleTimer(std::optional<KeyCombo> value) {
        setCombo(value, ShortcutAction::toggleTimer);
    }
    void setOpenPopover(std::optional<KeyCombo> value) {
        setCombo(value, ShortcutAction::openPopover);
    }

    std::optional<KeyCombo> combo(ShortcutAction action) const;
    std::optional<KeyCombo> warnedCombo(ShortcutAction action) const;
    std::optional<Refusal> refusal(ShortcutAction action) const;
    bool isRecording() const { return recording_.has_value(); }
    bool isRecording(ShortcutAction action) const { return recording_ == action; }
    // The rejection while this action records; none otherwise.
    std::optional<ShortcutRecorderState::Rejection> rejection(ShortcutAction action) const;

    // Reads the switch again; a change notifies but writes nothing. Combinations stay.
    void reload();

    std::optional<SystemShortcut> systemConflict(ShortcutAction action) const;
    std::optional<SystemShortcut> systemConflict(KeyCombo combo) const;
    // toggleTimer yields to openPopover when both have one combination.
    std::optional<ShortcutAction> shortcutConflict(ShortcutAction action) const;
    std::optional<ShortcutConflict> conflict(ShortcutAction action) const;
    // What the app should have registered for the action now; none while anything records,
    // while the toggle-timer switch is off (for that action) or while it conflicts.
    std::optional<KeyCombo> comboToRegister(ShortcutAction action) const;
    // The app's report of a registration: status 0 is success.
    void registrationDidFinish(std::optional<KeyCombo> combo, std::int32_t status,
                               ShortcutAction action);

    // Gives the action a combination, or clears it; writes the store. Modifiers are written
    // masked to the five modifier bits, so a decoded combination's foreign bits never reach
    // it. Throws DefaultsStoreError when the store cannot be written.
    void setCombo(std::optional<KeyCombo> combo, ShortcutAction action);
    ShortcutRecorderState::KeyOutcome outcome(KeyCombo pressed,
                                              std::optional<std::string_view> typing,
                                              ShortcutAction action) const;
    void rejected(ShortcutRecorderState::Rejection rejection);
    // Takes a recorded combination, which the field then warns about.
    void record(KeyCombo combo, ShortcutAction action);

private:
    static std::optional<KeyCombo> storedCombo(const UserDefaults& store, ShortcutAction action);
    bool storedSwitch() const;

    UserDefaults store_;
    bool isEnabled_ = true;
    std::map<ShortcutAction, KeyCombo> combos_;
    std::optional<ShortcutAction> recording_;
    std::optional<ShortcutRecorderState::Rejection> rejection_;
    std::map<ShortcutAction, KeyCombo> warnedCombos_;
    std::vector<SystemShortcut> systemShortcuts_;
    std::map<ShortcutAction, Refusal> refusals_;
    bool isReloading_ = false;
    ChangeRule<Property> changes_;
};

}  // namespace quib
