#pragma once
// What one shortcut field shows (an empty field, its combination, or a recording one, with
// the line under it and its tone), and how a key press while recording is answered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/KeyCombo.hpp"
#include "app/ShortcutAction.hpp"
#include "app/ShortcutConflict.hpp"

namespace quib {

class ShortcutSettings;

struct ShortcutRecorderState {
    struct Field {
        enum class Case { empty, combo, recording };
        Case kind = Case::empty;
        KeyCombo combo;  // for `combo` only

        static Field empty() { return {}; }
        static Field showing(KeyCombo shown) { return {Case::combo, shown}; }
        static Field recording() { return {Case::recording, {}}; }
        friend bool operator==(const Field&, const Field&) = default;
    };

    enum class Tone { normal, accent, danger, warning };

    // Why a key press while recording was turned down.
    struct Rejection {
        enum class Case { needsModifier, standardCommand, otherShortcut };
        Case kind = Case::needsModifier;
        ShortcutAction other = ShortcutAction::toggleTimer;  // for `otherShortcut` only

        static Rejection needsModifier() { return {Case::needsModifier}; }
        static Rejection standardCommand() { return {Case::standardCommand}; }
        static Rejection otherShortcut(ShortcutAction taken) {
            return {Case::otherShortcut, taken};
        }
        std::string message() const;
        friend bool operator==(const Rejection&, const Rejection&) = default;
    };

    struct KeyOutcome {
        enum class Case { cancel, reject, record };
        Case kind = Case::cancel;
        Rejection rejection;  // for `reject`
        KeyCombo combo;       // for `record`

        static KeyOutcome cancel() { return {}; }
        static KeyOutcome reject(Rejection why) { return {Case::reject, why, {}}; }
        static KeyOutcome record(KeyCombo combo) { return {Case::record, {}, combo}; }
        friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
    };

    static const std::string& helpText();
    static const std::string& openPopoverHelpText();
    static const std::string recordingText;
    static const std::string recordingPlaceholder;
    static const std::string emptyPlaceholder;
    static const std::string takenText;
    static constexpr std::uint16_t escapeKeyCode = 53;

    Field field;
    std::string message;
    Tone tone = Tone::normal;

    ShortcutRecorderState() = default;
    // The state by the field's rules: a recording shows its rejection or the recording text,
    // an empty field its help, a conflict outranks the takeover warning.
    ShortcutRecorderState(std::optional<KeyCombo> combo, bool isRecording,
                          const std::optional<ShortcutConflict>& conflict,
                          const std::optional<Rejection>& rejection, bool warns,
                          const std::string& help);
    // The field of one action of the settings model.
    ShortcutRecorderState(const ShortcutSettings& settings, ShortcutAction action);

    // The answer to one key press while recording, knowing nothing of the other action.
    static KeyOutcome outcome(KeyCombo pressed, std::optional<std::string_view> typing);

    bool isRecording() const { return field.kind == Field::Case::recording; }
    bool hasConflict() const { return tone == Tone::danger; }
    bool canRemove() const { return field.kind == Field::Case::combo; }

    friend bool operator==(const ShortcutRecorderState&, const ShortcutRecorderState&) = default;
};

}  // namespace quib
