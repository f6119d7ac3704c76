/*
 * Checks that the composer's text helpers find the same boundaries, folds and character classes on
 * their default path and through ICU. A ComposerText::IcuOnly object forces ICU for as long as it
 * lives, so a case calls the helper once before creating it and once after. Its end with the loop
 * body gives the next case the default path again.
 */
#include "app/ComposerText.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(ComposerText, CountsUserPerceivedCharactersOnBothPaths) {
    struct Case {
        std::string text;
        // Byte offsets into the UTF-8 text, from 0 to its size. The flag is two scalars of 4
        // bytes, so it is cut at 0 and 8, not at 4; the exclamation mark ends at 9.
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {"", {0}},
        {"ab c", {0, 1, 2, 3, 4}},
        {"a\r\nb", {0, 1, 3, 4}},                      // CR LF is one character
        {"e\u0301x", {0, 3, 4}},                       // a letter and its mark
        {"\U0001F1E9\U0001F1EA!", {0, 8, 9}},          // a flag
        {"\U0001F469\u200D\U0001F4BB.", {0, 11, 12}},  // a joined emoji
        {std::string("a\xFF"
                     "b"),
         {0, 1, 2, 3}},  // a malformed byte reads as one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComposerText::boundaries(c.text), c.cuts) << c.text;
        ComposerText::IcuOnly icu;
        EXPECT_EQ(ComposerText::boundaries(c.text), c.cuts) << c.text << " through ICU";
    }
}

TEST(ComposerText, FoldsCaseAccentsAndWidthTheSameOnBothPaths) {
    struct Case {
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        {"Acme Corp 42", "acme corp 42"}, {"Caf\u00E9", "cafe"},
        {"Cafe\u0301", "cafe"},           {"\uFF21\uFF43\uFF4D\uFF45", "acme"},
        {"Stra\u00DFe", "strasse"},       {"\u0130stanbul", "istanbul"},
        {"\uFF76\uFF9E", "\u30AB"},  // half-width ka and its sound mark: the mark goes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComposerText::fold(c.text), c.folded) << c.text;
        ComposerText::IcuOnly icu;
        EXPECT_EQ(ComposerText::fold(c.text), c.folded) << c.text << " through ICU";
    }
}

TEST(ComposerText, ClassesFollowTheFirstScalar) {
    for (bool icu : {false, true}) {
        // Declared outside the if so that ICU stays forced through all the checks of the second
        // pass.
        std::optional<ComposerText::IcuOnly> forced;
        if (icu) forced.emplace();
        for (const char* space : {" ", "\t", "\n", "\r\n", "\u00A0", "\u2028", "\u3000"}) {
            EXPECT_TRUE(ComposerText::isWhitespace(space)) << icu;
        }
        // U+200B has no width but is not white space by Unicode, and an empty string has no first
        // scalar to class.
        for (const char* other : {"a", "-", "", "\u200B"}) {
            EXPECT_FALSE(ComposerText::isWhitespace(other)) << other << icu;
        }
        for (const char* word : {"a", "Z", "7", "\u00E9", "\u0661", "\u4E2D", "\u2167"}) {
            EXPECT_TRUE(ComposerText::isLetterOrNumber(word)) << word << icu;
        }
        for (const char* other : {"-", " ", "_", "\U0001F600", ""}) {
            EXPECT_FALSE(ComposerText::isLetterOrNumber(other)) << other << icu;
        }
    }
}

}  // namespace
}  // namespace quib
