/*
 * Checks key combinations, the shortcut actions and macOS shortcuts built from them, and the
 * sentences shown when two of them clash. A combination is a key code with modifier bits, compared
 * by value. The same combinations serve as default shortcuts, as rows of the system's shortcuts
 * and, through such a row, as the cause held by a conflict, which words its message by who already
 * has the keys.
 */
#include "app/KeyCombo.hpp"

#include <gtest/gtest.h>

#include "app/ShortcutAction.hpp"
#include "app/ShortcutConflict.hpp"
#include "app/SystemShortcut.hpp"

namespace quib {
namespace {

using Modifiers = KeyCombo::Modifiers;
// One bit each, joined with | in the tests below.
constexpr Modifiers cmd = Modifiers::command();
constexpr Modifiers sft = Modifiers::shift();
constexpr Modifiers ctl = Modifiers::control();
constexpr Modifiers opt = Modifiers::option();
constexpr Modifiers fn = Modifiers::function();

TEST(KeyComboTest, KeepsOnlyTheFiveModifierBitsUnlessDecoded) {
    // 0x10000 and 0x200000 lie outside the five kept bits. The constructor drops them and leaves
    // command and function, while keepingBits stores the value whole.
    const Modifiers capsAndPad{0x10000 | 0x200000 | cmd.rawValue | fn.rawValue};
    EXPECT_EQ(KeyCombo(8, capsAndPad).modifiers, cmd | fn);
    EXPECT_EQ(KeyCombo::keepingBits(8, capsAndPad).modifiers, capsAndPad);
    // The five bits are 0x20000, 0x40000, 0x80000, 0x100000 and 0x800000, which add up to
    // 0x9E0000.
    EXPECT_EQ(Modifiers::all().rawValue, 0x9E0000u);

    // Decoding does not mask, so a stored value with other bits set comes back as it was and does
    // not equal one built by the constructor.
    const KeyCombo decoded = *KeyCombo::decode(Json{{"keyCode", 8}, {"modifiers", 0x1FFFFFF}});
    EXPECT_EQ(decoded.modifiers.rawValue, 0x1FFFFFFu);
    EXPECT_EQ(decoded.keyCode, 8);
    // 0x1C0000 is control 0x40000, option 0x80000 and command 0x100000 together.
    EXPECT_EQ(KeyCombo::defaultToggleTimer.encoded(),
              (Json{{"keyCode", 17}, {"modifiers", 0x1C0000}}));
    EXPECT_EQ(KeyCombo::decode(KeyCombo::defaultOpenPopover.encoded()),
              KeyCombo::defaultOpenPopover);
    // A key code must fit 16 bits, so 70000 and -1 are refused. A missing modifiers field refuses
    // the whole value and is not read as zero.
    EXPECT_EQ(KeyCombo::decode(Json{{"keyCode", 70000}, {"modifiers", 0}}), std::nullopt);
    EXPECT_EQ(KeyCombo::decode(Json{{"keyCode", 1}}), std::nullopt);
    EXPECT_EQ(KeyCombo::decode(Json{{"keyCode", -1}, {"modifiers", 0}}), std::nullopt);
}

TEST(KeyComboTest, StandardCommands) {
    struct Case {
        std::uint16_t key;
        Modifiers held;
        // What the current layout types for the key, or nullopt when that is not known.
        std::optional<std::string_view> typing;
        bool standard;
    };
    // Key 8 with Command is standard when it types c, but adding control, option or function makes
    // it not so. Shift is judged by letter: with Command, z stays standard and s does not. Where
    // layout and position disagree, the typed Latin character wins, so key 6 typing y is false and
    // key 16 typing z is true, in either case of the letter.
    const Case cases[] = {
        {8, cmd, "c", true},
        {43, cmd, ",", true},
        {4, cmd, "h", true},
        {38, cmd, "j", false},
        {11, cmd, "b", false},
        {35, cmd, "p", false},
        {6, sft | cmd, "z", true},
        {1, sft | cmd, "s", false},
        {8, ctl | cmd, "c", false},
        {8, opt | cmd, "c", false},
        {8, cmd | fn, "c", false},
        // A layout that types no Latin letters there: the key's position decides.
        {6, cmd, "\u044F", true},
        // A Latin layout that puts Y on the Z key: the character decides.
        {6, cmd, "y", false},
        {16, cmd, "z", true},
        {6, sft | cmd, "Z", true},
        // Nothing typed, or more than one character: the key decides.
        {8, cmd, std::nullopt, true},
        {8, cmd, "cc", true},
        {38, cmd, std::nullopt, false},
        // One Latin character decides; a combining mark beyond U+024F leaves it to the key.
        {8, cmd, "\u00E9", false},
        {8, cmd, "e\u0301", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyCombo(c.key, c.held).isStandardCommand(c.typing), c.standard)
            << c.key << " " << (c.typing ? *c.typing : "(none)");
    }
}

TEST(KeyComboTest, ModifierSymbolsAndTyping) {
    // The symbols follow a fixed order with Command last. The bits carry no order of their own, so
    // the order in which they were joined cannot matter.
    EXPECT_EQ(KeyCombo(0, fn | ctl | cmd).modifierSymbols(), "fn\u2303\u2318");
    EXPECT_EQ(KeyCombo::defaultToggleTimer.modifierSymbols(), "\u2303\u2325\u2318");
    EXPECT_EQ(KeyCombo(0, sft | cmd).modifierSymbols(), "\u21E7\u2318");
    EXPECT_EQ(KeyCombo(0, {}).modifierSymbols(), "");
    // Option by itself is enough for a shortcut to work while typing; shift and function, even
    // together, are not.
    EXPECT_TRUE(KeyCombo(0, opt).worksWhileTyping());
    EXPECT_FALSE(KeyCombo(0, sft | fn).worksWhileTyping());
}

TEST(KeyComboTest, ActionsAndTheirRawValues) {
    EXPECT_EQ(shortcutaction::fromRawValue("toggleTimer"), ShortcutAction::toggleTimer);
    EXPECT_EQ(shortcutaction::fromRawValue("openPopover"), ShortcutAction::openPopover);
    // Raw values match by exact case.
    EXPECT_EQ(shortcutaction::fromRawValue("TOGGLETIMER"), std::nullopt);
    EXPECT_EQ(shortcutaction::defaultCombo(ShortcutAction::toggleTimer),
              KeyCombo(17, ctl | opt | cmd));
    EXPECT_EQ(shortcutaction::defaultCombo(ShortcutAction::openPopover),
              KeyCombo(35, ctl | opt | cmd));
    EXPECT_EQ(shortcutaction::allCases.size(), 2u);
}

TEST(SystemShortcutTest, InUse) {
    EXPECT_TRUE(SystemShortcut::inUse({}).empty());
    EXPECT_EQ(SystemShortcut::defaults().size(), 17u);

    // Six combinations give four rows in input order. Shift with key 49 is left out, and the
    // second Command with key 49 is a repeat. Key 123 loses its function bit and so gets the name
    // Mission Control. Key 40 has no known name but is still in use, so its row keeps nullopt.
    const auto rows = SystemShortcut::inUse(
        {KeyCombo(123, ctl | fn), KeyCombo(49, sft), KeyCombo(49, cmd), KeyCombo(49, cmd),
         KeyCombo(40, ctl | opt | cmd), KeyCombo(53, opt | cmd)});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (SystemShortcut{KeyCombo(123, ctl), "Mission Control", true}));
    EXPECT_EQ(rows[1], (SystemShortcut{KeyCombo(49, cmd), "Spotlight", true}));
    EXPECT_EQ(rows[2], (SystemShortcut{KeyCombo(40, ctl | opt | cmd), std::nullopt, true}));
    // The last field goes with the sentences tested below: rows with true point to System
    // Settings, while Force Quit, with false, is given no place to change it.
    EXPECT_EQ(rows[3], (SystemShortcut{KeyCombo(53, opt | cmd), "Force Quit", false}));
    // The function bit stays on keys that do not always carry it.
    EXPECT_EQ(SystemShortcut::inUse({KeyCombo(40, cmd | fn)})[0].combo, KeyCombo(40, cmd | fn));
}

TEST(ShortcutConflictTest, Sentences) {
    // Rows are picked by position, so this test depends on the order of the defaults: Spotlight
    // first, at 0, and Force Quit last, at 16 of 17.
    const auto& defaults = SystemShortcut::defaults();
    struct Case {
        ShortcutConflict conflict;
        const char* sentence;
    };
    // A refusal carries a status number. One status has a sentence of its own, about another app;
    // the others tested put the number into a general sentence. Even 0 counts as a refusal and is
    // printed like the rest.
    const Case cases[] = {
        {ShortcutConflict::system(defaults[0]),
         "Already used by Spotlight. Choose another combination, or change Spotlight's shortcut "
         "in System Settings."},
        {ShortcutConflict::system(defaults[16]),
         "Already used by Force Quit. Choose another combination."},
        {ShortcutConflict::system(SystemShortcut{KeyCombo(40, cmd), std::nullopt, true}),
         "Already used by a macOS shortcut. Choose another combination, or change it in System "
         "Settings \u203A Keyboard \u203A Keyboard Shortcuts."},
        {ShortcutConflict::shortcut(ShortcutAction::toggleTimer),
         "Already used by Quib's start or stop shortcut. Choose another combination."},
        {ShortcutConflict::shortcut(ShortcutAction::openPopover),
         "Already used by Quib's Open Quib shortcut. Choose another combination."},
        {ShortcutConflict::refused(ShortcutConflict::hotKeyExistsStatus),
         "Already used by another app. Choose another combination, or change that app's "
         "shortcut."},
        {ShortcutConflict::refused(-50),
         "macOS would not register this shortcut (error -50). Choose another combination."},
        {ShortcutConflict::refused(0),
         "macOS would not register this shortcut (error 0). Choose another combination."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.conflict.message(), c.sentence);
    EXPECT_EQ(ShortcutConflict::refused(0).kind(), ShortcutConflict::Case::refused);
    // Two refusals are equal only when their status is too.
    EXPECT_NE(ShortcutConflict::refused(0), ShortcutConflict::refused(1));
}

}  // namespace
}  // namespace quib
