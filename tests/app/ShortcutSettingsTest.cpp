/*
 * Checks two global shortcuts from their stored values up to what the recorder field shows.
 * ShortcutSettings reads a UserDefaults store, keeps its own state, writes combinations and the
 * switch back through its setters and takes in outside changes on reload(). From that state it
 * derives conflicts, the combination to register and the outcome of a key press, and
 * ShortcutRecorderState turns it into a field, a tone and a message. The last tests cover
 * ShortcutHints, which counts openings in the store and decides when chips are shown. The stores
 * used here are all in memory.
 */
#include "app/ShortcutSettings.hpp"

#include <gtest/gtest.h>

#include "app/ShortcutHints.hpp"
#include "app/ShortcutRecorderState.hpp"

namespace quib {
namespace {

using Modifiers = KeyCombo::Modifiers;
using Rejection = ShortcutRecorderState::Rejection;
using KeyOutcome = ShortcutRecorderState::KeyOutcome;
using Tone = ShortcutRecorderState::Tone;
using Field = ShortcutRecorderState::Field;
// The modifiers of both default shortcuts. The stored form used below is 1835008, which is
// 0x1C0000.
constexpr Modifiers hyper = Modifiers::control() | Modifiers::option() | Modifiers::command();
constexpr auto toggle = ShortcutAction::toggleTimer;
constexpr auto open = ShortcutAction::openPopover;

// Reading must not write: after construction and all these getters the store is still empty, so
// the defaults come from the code alone.
TEST(ShortcutSettingsTest, AnEmptyStoreGivesTheDefaults) {
    UserDefaults store = UserDefaults::inMemory();
    const ShortcutSettings settings(store);
    EXPECT_TRUE(settings.isEnabled());
    EXPECT_EQ(settings.toggleTimer(), KeyCombo(17, hyper));
    EXPECT_EQ(settings.openPopover(), KeyCombo(35, hyper));
    EXPECT_EQ(settings.recording(), std::nullopt);
    EXPECT_EQ(settings.systemShortcuts(), SystemShortcut::defaults());
    EXPECT_EQ(settings.conflict(toggle), std::nullopt);
    EXPECT_EQ(settings.conflict(open), std::nullopt);
    EXPECT_EQ(settings.comboToRegister(toggle), KeyCombo(17, hyper));
    EXPECT_EQ(settings.comboToRegister(open), KeyCombo(35, hyper));
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
}

TEST(ShortcutSettingsTest, ReadsTheStoreLikeTheApp) {
    struct Case {
        const char* name;
        std::optional<PlistValue> keyCode;
        // Once a key code is stored, missing modifiers or a value below 1 mean no modifiers, not
        // the default three. Unknown bits are masked off, so 0x1FFFFFF reads as Modifiers::all().
        std::optional<PlistValue> modifiers;
        std::optional<KeyCombo> combo;
    };
    const auto integer = PlistValue::integer;
    // The key code picks the path. A missing one gives the default, -1 means cleared, and other
    // numbers are forced into 0 to 65535, so 70000 becomes 65535 and -5 becomes 0. Text is turned
    // into a number first: "17" gives 17, and "T" gives 0.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, KeyCombo(17, hyper)},
        {"cleared", integer(-1), integer(1835008), std::nullopt},
        {"too large", integer(70000), integer(1835008), KeyCombo(65535, hyper)},
        {"negative", integer(-5), integer(1835008), KeyCombo(0, hyper)},
        {"numeric text", PlistValue::string("17"), integer(1835008), KeyCombo(17, hyper)},
        {"other text", PlistValue::string("T"), integer(1835008), KeyCombo(0, hyper)},
        {"modifiers below 1", integer(17), integer(-3), KeyCombo(17, {})},
        {"foreign bits", integer(17), integer(0x1FFFFFF), KeyCombo(17, Modifiers::all())},
        {"no modifiers key", integer(17), std::nullopt, KeyCombo(17, {})},
    };
    for (const Case& c : cases) {
        UserDefaults store = UserDefaults::inMemory();
        // An empty optional leaves the key out of the store, which is not the same case as storing
        // 0.
        if (c.keyCode) store.set("globalShortcutKeyCode", *c.keyCode);
        if (c.modifiers) store.set("globalShortcutModifiers", *c.modifiers);
        EXPECT_EQ(ShortcutSettings(store).toggleTimer(), c.combo) << c.name;
    }

    UserDefaults store = UserDefaults::inMemory();
    // Only a stored Boolean can switch the shortcuts off. The integer 0 and the text "off" leave
    // the default, true, in force.
    store.setInt("globalShortcutEnabled", 0);
    EXPECT_TRUE(ShortcutSettings(store).isEnabled());
    store.setString("globalShortcutEnabled", "off");
    EXPECT_TRUE(ShortcutSettings(store).isEnabled());
    store.setBool("globalShortcutEnabled", false);
    EXPECT_FALSE(ShortcutSettings(store).isEnabled());
}

TEST(ShortcutSettingsTest, WritesCombinationsAndTheSwitch) {
    UserDefaults store = UserDefaults::inMemory();
    ShortcutSettings settings(store);
    std::vector<ShortcutSettings::Property> heard;
    settings.changes().observe([&](auto property) { heard.push_back(property); });

    // Clearing stores -1 instead of removing the key, because a missing key would be read as the
    // default, 35 with hyper. The modifiers key is not written.
    settings.setOpenPopover(std::nullopt);
    EXPECT_EQ(store.storedInt("globalShortcutOpenPopoverKeyCode"), -1);
    EXPECT_FALSE(store.contains("globalShortcutOpenPopoverModifiers"));
    EXPECT_EQ(ShortcutSettings(store).openPopover(), std::nullopt);

    // A decoded combination's foreign bits are not written.
    settings.setToggleTimer(KeyCombo::keepingBits(40, Modifiers{0x1FFFFFF}));
    EXPECT_EQ(store.storedInt("globalShortcutKeyCode"), 40);
    EXPECT_EQ(store.storedInt("globalShortcutModifiers"), 0x9E0000);

    // Drops the notices of the two setters above, so that the next checks see only what
    // setEnabled() reports.
    heard.clear();
    settings.setEnabled(true);  // equal: written, not told
    EXPECT_EQ(store.storedBool("globalShortcutEnabled"), true);
    EXPECT_TRUE(heard.empty());
    settings.setEnabled(false);
    EXPECT_EQ(heard, std::vector{ShortcutSettings::Property::isEnabled});
    EXPECT_EQ(store.storedBool("globalShortcutEnabled"), false);
    // Toggle still holds key 40, but with the switch off there is nothing to register.
    EXPECT_EQ(settings.comboToRegister(toggle), std::nullopt);

    // Another program turns it on again: reload takes it in and writes nothing.
    store.setBool("globalShortcutEnabled", true);
    // Taken after the outside write, so a difference found further down could come only from
    // reload().
    const auto before = store.dictionaryRepresentation();
    UserDefaults watched = store;
    heard.clear();
    settings.reload();
    EXPECT_TRUE(settings.isEnabled());
    EXPECT_EQ(heard, std::vector{ShortcutSettings::Property::isEnabled});
    EXPECT_EQ(watched.dictionaryRepresentation(), before);
}

TEST(ShortcutSettingsTest, ReloadWritesNothing) {
    UserDefaults store = UserDefaults::inMemory();
    ShortcutSettings settings(store);
    // The settings have already read the store, so this change reaches them only through reload()
    // below.
    store.setBool("globalShortcutEnabled", false);
    int told = 0;
    settings.changes().observe([&](auto) { ++told; });
    settings.reload();
    EXPECT_FALSE(settings.isEnabled());
    EXPECT_EQ(told, 1);
    // Still the Boolean the other program wrote, and nothing else was added.
    EXPECT_EQ(store.storedBool("globalShortcutEnabled"), false);
    EXPECT_EQ(store.dictionaryRepresentation().size(), 1u);
    // The store and the settings now agree, so a second reload tells observers nothing.
    settings.reload();
    EXPECT_EQ(told, 1);
}

TEST(ShortcutSettingsTest, ConflictsAndRegistration) {
    ShortcutSettings settings(UserDefaults::inMemory());
    const KeyCombo k(40, hyper);
    settings.setToggleTimer(k);
    settings.setOpenPopover(k);
    // When both actions hold the same combination, only toggle reports the conflict and steps
    // back, while open still gets registered. If both reported it, neither shortcut would work.
    EXPECT_EQ(settings.conflict(toggle), ShortcutConflict::shortcut(open));
    EXPECT_EQ(settings.conflict(open), std::nullopt);
    EXPECT_EQ(settings.comboToRegister(toggle), std::nullopt);
    EXPECT_EQ(settings.comboToRegister(open), k);

    settings.setToggleTimer(KeyCombo(49, Modifiers::command()));
    // Stops the test if there is no conflict, because the next line dereferences the optional.
    ASSERT_TRUE(settings.conflict(toggle));
    EXPECT_EQ(settings.conflict(toggle)->systemShortcut()->owner, "Spotlight");
    EXPECT_EQ(settings.comboToRegister(toggle), std::nullopt);

    // Recording one action suspends both. Open holds k without a conflict, so its empty result is
    // due to the recording alone.
    settings.setRecording(open);
    EXPECT_EQ(settings.comboToRegister(toggle), std::nullopt);
    EXPECT_EQ(settings.comboToRegister(open), std::nullopt);
    settings.setRecording(std::nullopt);

    // A refusal counts only while its combination is the action's.
    const KeyCombo c(2, hyper);
    const KeyCombo d(3, hyper);
    settings.setToggleTimer(c);
    int told = 0;
    // Counts refusal notices only, so the notices that setToggleTimer() sends for the combination
    // do not disturb the number.
    settings.changes().observe([&](auto property) {
        if (property == ShortcutSettings::Property::refusals) ++told;
    });
    settings.registrationDidFinish(c, ShortcutConflict::hotKeyExistsStatus, toggle);
    EXPECT_EQ(settings.conflict(toggle), ShortcutConflict::refused(-9878));
    // The same refusal reported again changes nothing, so it is not told a second time.
    settings.registrationDidFinish(c, ShortcutConflict::hotKeyExistsStatus, toggle);
    EXPECT_EQ(told, 1);
    // The refusal of c stays stored but no longer matches the action's combination, so conflict()
    // ignores it and d may be tried at once.
    settings.setToggleTimer(d);
    EXPECT_EQ(settings.conflict(toggle), std::nullopt);
    EXPECT_EQ(settings.refusal(toggle), (ShortcutSettings::Refusal{c, -9878}));
    EXPECT_EQ(settings.comboToRegister(toggle), d);
    // Status 0 means the registration succeeded. It removes the stored refusal, which is the
    // second notice.
    settings.registrationDidFinish(d, 0, toggle);
    EXPECT_EQ(settings.refusal(toggle), std::nullopt);
    EXPECT_EQ(told, 2);
}

TEST(ShortcutSettingsTest, KeyOutcomesAndTheWarnedCombination) {
    ShortcutSettings settings(UserDefaults::inMemory());
    // Escape cancels even with command held, a combination that has a modifier and would otherwise
    // go on to the later checks.
    const KeyCombo escape(53, Modifiers::command());
    EXPECT_EQ(settings.outcome(escape, std::nullopt, toggle), KeyOutcome::cancel());
    EXPECT_EQ(settings.outcome(KeyCombo(0, Modifiers::shift()), "A", toggle),
              KeyOutcome::reject(Rejection::needsModifier()));
    EXPECT_EQ(settings.outcome(KeyCombo(8, Modifiers::command()), "c", toggle),
              KeyOutcome::reject(Rejection::standardCommand()));
    // Each action is compared with the other's current combination, here the defaults 35 and 17.
    // Only recording refuses a double; the setters accept one and leave it to conflict() to
    // report.
    EXPECT_EQ(settings.outcome(KeyCombo(35, hyper), "p", toggle),
              KeyOutcome::reject(Rejection::otherShortcut(open)));
    EXPECT_EQ(settings.outcome(KeyCombo(17, hyper), "t", open),
              KeyOutcome::reject(Rejection::otherShortcut(toggle)));
    // A system shortcut is recorded, not rejected. It shows up afterwards as a conflict and is
    // kept from registration.
    EXPECT_EQ(settings.outcome(KeyCombo(49, Modifiers::command()), " ", toggle),
              KeyOutcome::record(KeyCombo(49, Modifiers::command())));

    const KeyCombo j(38, hyper);
    const KeyCombo k(40, hyper);
    // record() also marks the combination as warned, which setToggleTimer() does not. Changing to
    // k drops the mark, and going back to j does not restore it.
    settings.record(j, toggle);
    EXPECT_EQ(settings.warnedCombo(toggle), j);
    EXPECT_EQ(ShortcutRecorderState(settings, toggle).tone, Tone::warning);
    settings.setToggleTimer(k);
    EXPECT_EQ(settings.warnedCombo(toggle), std::nullopt);
    settings.setToggleTimer(j);
    EXPECT_EQ(settings.warnedCombo(toggle), std::nullopt);
    EXPECT_EQ(ShortcutRecorderState(settings, toggle).tone, Tone::normal);
}

TEST(ShortcutSettingsTest, TheRejectionIsClearedOnlyWhenRecordingChanges) {
    ShortcutSettings settings(UserDefaults::inMemory());
    settings.setRecording(toggle);
    settings.rejected(Rejection::standardCommand());
    // Setting the action that is already recording is no change, so the message of the rejected
    // key press has to survive it.
    settings.setRecording(toggle);
    EXPECT_EQ(settings.rejection(), Rejection::standardCommand());
    EXPECT_EQ(settings.rejection(toggle), Rejection::standardCommand());
    // A rejection belongs to the action being recorded, so the other field must not show it.
    EXPECT_EQ(settings.rejection(open), std::nullopt);
    const ShortcutRecorderState field(settings, toggle);
    EXPECT_TRUE(field.hasConflict());
    EXPECT_EQ(field.message, Rejection::standardCommand().message());
    settings.setRecording(open);
    EXPECT_EQ(settings.rejection(), std::nullopt);
    settings.rejected(Rejection::needsModifier());
    settings.setRecording(std::nullopt);
    EXPECT_EQ(settings.rejection(), std::nullopt);
}

TEST(ShortcutRecorderStateTest, Outcomes) {
    using State = ShortcutRecorderState;
    EXPECT_EQ(State::outcome(KeyCombo(53, Modifiers::command()), std::nullopt),
              KeyOutcome::cancel());
    EXPECT_EQ(State::outcome(KeyCombo(53, {}), std::nullopt), KeyOutcome::cancel());
    // This static form gets no settings, so it judges only cancelling, modifiers and standard
    // commands. The clash with the other shortcut is found by ShortcutSettings::outcome().
    EXPECT_EQ(State::outcome(KeyCombo(96, {}), std::nullopt),
              KeyOutcome::reject(Rejection::needsModifier()));
    // Shift does not hide a standard command: the capital "Z" with command is still refused.
    EXPECT_EQ(State::outcome(KeyCombo(6, Modifiers::shift() | Modifiers::command()), "Z"),
              KeyOutcome::reject(Rejection::standardCommand()));
    // The function flag is kept in the recorded combination, not stripped.
    const KeyCombo withFunction(17, hyper | Modifiers::function());
    EXPECT_EQ(State::outcome(withFunction, "t"), KeyOutcome::record(withFunction));
}

TEST(ShortcutRecorderStateTest, FieldTable) {
    using State = ShortcutRecorderState;
    const KeyCombo k(40, hyper);
    // It does not matter which system shortcut this is, as the table compares with the conflict's
    // own message.
    const auto conflict = ShortcutConflict::system(SystemShortcut::defaults()[0]);
    const std::string help = "help";
    struct Case {
        std::optional<KeyCombo> combo;
        bool recording;
        std::optional<ShortcutConflict> conflict;
        std::optional<Rejection> rejection;
        bool warns;
        Field field;
        Tone tone;
        std::string message;
    };
    // While recording, a rejection gives danger and anything else gives accent, and a conflict is
    // ignored. Otherwise a stale rejection is ignored, and a conflict beats the warning, which
    // beats the plain help text. Without a combination the field is empty and normal, even with a
    // conflict, a rejection and a warning all set.
    const Case cases[] = {
        {k, true, conflict, std::nullopt, true, Field::recording(), Tone::accent,
         State::recordingText},
        {k, true, std::nullopt, Rejection::otherShortcut(open), false, Field::recording(),
         Tone::danger, "That is already Quib's Open Quib shortcut. Choose another combination."},
        {std::nullopt, false, conflict, Rejection::needsModifier(), true, Field::empty(),
         Tone::normal, help},
        {k, false, conflict, std::nullopt, true, Field::showing(k), Tone::danger,
         conflict.message()},
        {k, false, std::nullopt, std::nullopt, true, Field::showing(k), Tone::warning,
         State::takenText},
        {k, false, std::nullopt, std::nullopt, false, Field::showing(k), Tone::normal, help},
    };
    for (const Case& c : cases) {
        const State state(c.combo, c.recording, c.conflict, c.rejection, c.warns, help);
        EXPECT_EQ(state.field, c.field) << c.message;
        EXPECT_EQ(state.tone, c.tone) << c.message;
        EXPECT_EQ(state.message, c.message);
        // Removal is offered only when the field shows a combination, so not while recording,
        // although k is still set then.
        EXPECT_EQ(state.canRemove(), c.field.kind == Field::Case::combo);
    }
    EXPECT_EQ(State::recordingPlaceholder, "Press keys\u2026");
    EXPECT_EQ(State::emptyPlaceholder, "None");
    // The sign for shift is not among the three, in line with shift alone being rejected above.
    EXPECT_EQ(Rejection::needsModifier().message(),
              "Use at least one of \u2318 \u2303 \u2325, or the shortcut would fire while you "
              "type.");
}

TEST(ShortcutHintsTest, CountsOpeningsUpToFive) {
    UserDefaults store = UserDefaults::inMemory();
    // The count is raised before it is compared with the stored value here, so the fifth opening
    // still returns true and leaves 5.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(ShortcutHints::countOpen(store));
        EXPECT_EQ(store.storedInt(ShortcutHints::opensKey), i);
    }
    // From 5 on the call returns false and stops writing, so the number cannot grow without end.
    EXPECT_FALSE(ShortcutHints::countOpen(store));
    EXPECT_EQ(store.storedInt(ShortcutHints::opensKey), 5);

    // A stored 7 is left alone, not pulled back to 5. A negative number simply counts up, from -3
    // to -2, and the text "4" is read as 4 and saved back as the integer 5.
    store.setInt(ShortcutHints::opensKey, 7);
    EXPECT_FALSE(ShortcutHints::countOpen(store));
    EXPECT_EQ(store.storedInt(ShortcutHints::opensKey), 7);
    store.setInt(ShortcutHints::opensKey, -3);
    EXPECT_TRUE(ShortcutHints::countOpen(store));
    EXPECT_EQ(store.storedInt(ShortcutHints::opensKey), -2);
    store.setString(ShortcutHints::opensKey, "4");
    EXPECT_TRUE(ShortcutHints::countOpen(store));
    EXPECT_EQ(store.storedInt(ShortcutHints::opensKey), 5);
}

TEST(ShortcutHintsTest, Chips) {
    EXPECT_TRUE(ShortcutHints::shown(false, true));
    EXPECT_FALSE(ShortcutHints::shown(false, false));
    // isHighlighted, listHasKeys, isRunning, isRemote, isCompleted, isRenaming
    EXPECT_TRUE(ShortcutHints::showsSpace(true, true, false, false, false, false));
    // The running, remote, completed and renaming flags give the same answer as the tap table: no
    // chip where a tap would do nothing, as on a completed to-do running remotely. On top of that
    // the row must be highlighted and the list must have the keys.
    EXPECT_FALSE(ShortcutHints::showsSpace(true, true, true, true, true, false));
    EXPECT_TRUE(ShortcutHints::showsSpace(true, true, true, false, true, false));
    EXPECT_FALSE(ShortcutHints::showsSpace(true, true, false, false, false, true));
    EXPECT_FALSE(ShortcutHints::showsSpace(false, true, false, false, false, false));
    EXPECT_FALSE(ShortcutHints::showsSpace(true, false, false, false, false, false));
}

}  // namespace
}  // namespace quib
