/*
 * Works out what a shortcut field shows and how it answers a key press. The main constructor picks
 * field, tone and message from plain values; the one taking the settings model only gathers those
 * values for one action and delegates. A press goes through outcome, whose rejections come back
 * later as the message of a recording field. Nothing here changes the settings.
 */
#include "app/ShortcutRecorderState.hpp"

#include "app/ShortcutSettings.hpp"

namespace quib {

const std::string& ShortcutRecorderState::helpText() {
    return shortcutaction::helpText(ShortcutAction::toggleTimer);
}

const std::string& ShortcutRecorderState::openPopoverHelpText() {
    return shortcutaction::helpText(ShortcutAction::openPopover);
}

// These strings are set up during static initialization, so no initializer in another source file
// may build a state or read them: it could run first.
const std::string ShortcutRecorderState::recordingText =
    "Press keys, Esc to cancel. Use at least one of \u2318 \u2303 \u2325 so the shortcut works "
    "while typing.";
const std::string ShortcutRecorderState::recordingPlaceholder = "Press keys\u2026";
const std::string ShortcutRecorderState::emptyPlaceholder = "None";
const std::string ShortcutRecorderState::takenText =
    "Quib now takes this combination in every app: whatever you are using will not see those "
    "keys.";

std::string ShortcutRecorderState::Rejection::message() const {
    switch (kind) {
        case Case::needsModifier:
            return "Use at least one of \u2318 \u2303 \u2325, or the shortcut would fire while "
                   "you type.";
        case Case::standardCommand:
            return "That is a standard command in nearly every app. Add \u2303 or \u2325, or "
                   "choose another key.";
        case Case::otherShortcut:
            return other == ShortcutAction::toggleTimer
                       ? "That is already Quib's start or stop shortcut. Choose another "
                         "combination."
                       : "That is already Quib's Open Quib shortcut. Choose another combination.";
    }
    // Reached only when kind holds a value outside the three cases.
    return {};
}

ShortcutRecorderState::ShortcutRecorderState(std::optional<KeyCombo> combo, bool isRecording,
                                             const std::optional<ShortcutConflict>& conflict,
                                             const std::optional<Rejection>& rejection, bool warns,
                                             const std::string& help) {
    // Recording is tested first, so a conflict of the current combination stays hidden until
    // recording ends; outside recording, a rejection is ignored.
    if (isRecording) {
        field = Field::recording();
        if (rejection) {
            tone = Tone::danger;
            message = rejection->message();
        } else {
            tone = Tone::accent;
            message = recordingText;
        }
    } else if (!combo) {
        field = Field::empty();
        tone = Tone::normal;
        message = help;
    } else {
        field = Field::showing(*combo);
        if (conflict) {
            tone = Tone::danger;
            message = conflict->message();
        } else if (warns) {
            tone = Tone::warning;
            message = takenText;
        } else {
            tone = Tone::normal;
            message = help;
        }
    }
}

// The takeover warning is asked for only while the warned combination is still the current one;
// both must be present before they are dereferenced and compared.
ShortcutRecorderState::ShortcutRecorderState(const ShortcutSettings& settings,
                                             ShortcutAction action)
    : ShortcutRecorderState(settings.combo(action), settings.recording() == action,
                            settings.conflict(action), settings.rejection(action),
                            settings.warnedCombo(action) && settings.combo(action) &&
                                *settings.warnedCombo(action) == *settings.combo(action),
                            shortcutaction::helpText(action)) {}

ShortcutRecorderState::KeyOutcome ShortcutRecorderState::outcome(
    KeyCombo pressed, std::optional<std::string_view> typing) {
    // Escape comes before the modifier test, so it cancels with or without modifiers held and can
    // never be recorded.
    if (pressed.keyCode == escapeKeyCode) return KeyOutcome::cancel();
    if (!pressed.worksWhileTyping()) return KeyOutcome::reject(Rejection::needsModifier());
    if (pressed.isStandardCommand(typing)) return KeyOutcome::reject(Rejection::standardCommand());
    return KeyOutcome::record(pressed);
}

}  // namespace quib
