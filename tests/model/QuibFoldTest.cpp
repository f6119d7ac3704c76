/*
 * Checks text folding from its lookup tables upwards: first the sizes and order the tables must
 * keep, then the folded form of chosen strings, then the keys, conversions and one-line form
 * offered beside it. Folding removes differences of case, width and many accents, so that several
 * spellings end up as the same bytes and compare equal as a FoldKey. The one-line form is
 * separate: it tidies whitespace and limits length but leaves letters alone. Decomposition and
 * case mappings are stored as an index table plus a flat table of scalars, so the two must be
 * changed together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "model/FoldTables.hpp"
#include "model/QuibFold.hpp"

namespace quib {
namespace {

namespace ft = foldtables;

// Adds up how many scalars the index entries claim. The sum has to equal the size of the matching
// flat table, or some entry would read too far or some scalars would belong to nobody.
std::size_t mappedScalars(const ft::Table<ft::FoldMapping>& index) {
    std::size_t total = 0;
    for (const auto& m : index) total += m.length;
    return total;
}

TEST(FoldTables, SizesMatchTheUnicode16Data) {
    EXPECT_EQ(ft::widthForms.size, 225u);
    EXPECT_EQ(ft::combiningClasses.size, 393u);
    EXPECT_EQ(ft::marks.size, 355u);
    EXPECT_EQ(ft::core.size, 46u);
    EXPECT_EQ(ft::baseDecompositionsIndex.size, 808u);
    EXPECT_EQ(ft::baseDecompositionsScalars.size, 1893u);
    EXPECT_EQ(mappedScalars(ft::baseDecompositionsIndex), 1893u);
    EXPECT_EQ(ft::markDecompositionsIndex.size, 22u);
    EXPECT_EQ(ft::markDecompositionsScalars.size, 47u);
    EXPECT_EQ(mappedScalars(ft::markDecompositionsIndex), 47u);
    EXPECT_EQ(ft::caseFoldingIndex.size, 1557u);
    EXPECT_EQ(ft::caseFoldingScalars.size, 1677u);
    EXPECT_EQ(mappedScalars(ft::caseFoldingIndex), 1677u);
    EXPECT_EQ(ft::compositions.size, 961u);
}

TEST(FoldTables, AreSortedForBinarySearch) {
    auto byFrom = [](const auto& a, const auto& b) { return a.from < b.from; };
    // Ranges are ordered only when one ends before the other begins, so two overlapping ranges
    // count as equivalent here.
    auto byLow = [](const auto& a, const auto& b) { return a.high < b.low; };
    auto byCode = [](const auto& a, const auto& b) { return a.codePoint < b.codePoint; };
    EXPECT_TRUE(std::is_sorted(ft::widthForms.begin(), ft::widthForms.end(), byFrom));
    EXPECT_TRUE(std::is_sorted(ft::combiningClasses.begin(), ft::combiningClasses.end(), byLow));
    EXPECT_TRUE(std::is_sorted(ft::marks.begin(), ft::marks.end(), byLow));
    EXPECT_TRUE(std::is_sorted(ft::core.begin(), ft::core.end(), byLow));
    EXPECT_TRUE(std::is_sorted(ft::baseDecompositionsIndex.begin(),
                               ft::baseDecompositionsIndex.end(), byCode));
    EXPECT_TRUE(std::is_sorted(ft::caseFoldingIndex.begin(), ft::caseFoldingIndex.end(), byCode));
    EXPECT_TRUE(std::is_sorted(ft::compositions.begin(), ft::compositions.end(),
                               [](const auto& a, const auto& b) { return a.key < b.key; }));
    // Samples the width forms promise.
    auto widthOf = [](char32_t c) {
        // A linear scan, so these samples give the same answer whether or not the table is sorted.
        for (const auto& p : ft::widthForms) {
            if (p.from == c) return p.to;
        }
        // Zero marks a missing entry. No sample below expects 0, so a miss can't look like a
        // match.
        return char32_t{0};
    };
    EXPECT_EQ(widthOf(0xFF21), 0x41u);
    // The half-width letter goes straight to the combining jamo at 0x1100, the form that Hangul
    // composition works on.
    EXPECT_EQ(widthOf(0xFFA1), 0x1100u);
    EXPECT_EQ(widthOf(0xFFE3), 0xAFu);
    // The first and last of the 46 ranges are pinned, so a table that lost an end or slipped by
    // one entry shows up here.
    EXPECT_EQ(ft::core[0].low, 0u);
    EXPECT_EQ(ft::core[0].high, 0x239u);
    EXPECT_EQ(ft::core[45].low, 0xFB00u);
    EXPECT_EQ(ft::core[45].high, 0xFB06u);
}

// Both members point at string literals, which live for the whole run, so the cases can be copied
// freely. Neither may contain a NUL, since the text would end there.
struct FoldCase {
    const char* text;
    const char* folded;
};

class FoldCases : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldCases, FoldsAsExpected) {
    EXPECT_EQ(QuibFold::fold(GetParam().text), GetParam().folded) << GetParam().text;
}

// The less obvious cases rest on what a mark follows. An acute disappears after a Latin letter,
// and after a Hebrew one too, while the Hebrew vowel point stays. With no base before it a mark is
// kept. U+0929 splits into a letter and a nukta, and because the nukta survives, the pair is
// joined again. Hangul is joined by arithmetic: U+AC00 followed by U+11A8, the first final
// consonant, gives U+AC01.
INSTANTIATE_TEST_SUITE_P(
    QuibFold, FoldCases,
    ::testing::Values(FoldCase{"  Alpha Beta\t", "alpha beta"},
                      FoldCase{"CAFE", "cafe"},        // ASCII fast path
                      FoldCase{"Caf\u00e9", "cafe"},   // precomposed
                      FoldCase{"CAFE\u0301", "cafe"},  // combining accent
                      FoldCase{"caf\u00e9", "cafe"}, FoldCase{"Stra\u00dfe", "strasse"},
                      FoldCase{"\u212b", "a"},                         // Angstrom sign
                      FoldCase{"\ufb01", "fi"},                        // fi ligature
                      FoldCase{"\uff21\uff22\uff23", "abc"},           // full width
                      FoldCase{"\u03a9", "\u03c9"},                    // Omega
                      FoldCase{"\u2126", "\u03c9"},                    // Ohm sign
                      FoldCase{"\u0301abc\u00e9", "\u0301abce"},       // leading mark stays
                      FoldCase{"\u0915\u093c", "\u0915\u093c"},        // nukta stays
                      FoldCase{"\u0929", "\u0929"},                    // composed form stays
                      FoldCase{"\u05d0\u0301\u05b8", "\u05d0\u05b8"},  // other base
                      FoldCase{"\u3000\u00c9t\u00e9\u00a0", "ete"},    // trims wide spaces
                      FoldCase{"\uac00\u11a8", "\uac01"},              // Hangul LV + T
                      FoldCase{"\u1100\u1161", "\uac00"},              // Hangul L + V
                      FoldCase{"\uffa1", "\u1100"},                    // half-width jamo
                      FoldCase{"\u1e9e", "ss"},                        // capital sharp s
                      FoldCase{"", ""}, FoldCase{" \t\n ", ""}));

TEST(QuibFold, AsciiIsOnlyTrimmedAndLowerCased) {
    // The tab inside the text stays a tab; folding trims the ends but does not collapse inner
    // whitespace as line does.
    EXPECT_EQ(QuibFold::fold("  Hello,\tWORLD!  "), "hello,\tworld!");
    // The control character 0x1F is not trimmed as whitespace. The literal is split because a hex
    // escape takes as many hex digits as follow, so "\x1fA" would be read as one oversized
    // character.
    EXPECT_EQ(QuibFold::fold("\x1f"
                             "A"),
              "\x1f"
              "a");
}

TEST(QuibFold, MarkDecompositionsOnlyAfterABase) {
    // U+0F73 splits into U+0F71 U+0F72 after a letter, and stays whole at the start.
    EXPECT_EQ(QuibFold::fold("\u0f73"), "\u0f73");
    // The two parts are not joined again, so two scalars go in and three come out. Folded text can
    // be longer than its input.
    EXPECT_EQ(QuibFold::fold("\u0f40\u0f73"), "\u0f40\u0f71\u0f72");
}

TEST(QuibFold, CafeSpellingsShareOneKey) {
    FoldKey key = QuibFold::key("CAFE");
    EXPECT_EQ(QuibFold::key("cafe"), key);
    EXPECT_EQ(QuibFold::key("Caf\u00e9"), key);
    EXPECT_EQ(QuibFold::key("CAFE\u0301"), key);
    EXPECT_NE(QuibFold::key("caff"), key);
    // The set ends up with one element only if equal keys also have equal hashes, which the
    // comparisons above don't show.
    std::unordered_set<FoldKey> keys{QuibFold::key("CAFE"), QuibFold::key("Caf\u00e9")};
    EXPECT_EQ(keys.size(), 1u);
}

TEST(QuibFold, KeysOrderByteByByte) {
    // The first differing byte decides before length does, and a key that is a prefix of another
    // sorts ahead of it.
    EXPECT_LT(FoldKey("ab"), FoldKey("b"));
    EXPECT_LT(FoldKey("a"), FoldKey("ab"));
    EXPECT_LT(FoldKey("z"), FoldKey("\u00e9"));  // 0xC3 sorts above ASCII as unsigned
    // A key holds the bytes of the folded text, not of the text as typed.
    EXPECT_EQ(QuibFold::key("Ab").bytes, (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(QuibFold, ScalarsAndStringRoundTrip) {
    EXPECT_EQ(QuibFold::scalars("a\u00e9\U0001F600"), (std::vector<char32_t>{U'a', 0xE9, 0x1F600}));
    // 0xFF can't occur in valid UTF-8. It becomes one replacement character, so broken input still
    // yields scalars instead of failing.
    EXPECT_EQ(QuibFold::scalars("a\xff"), (std::vector<char32_t>{U'a', 0xFFFD}));
    // Going the other way, a surrogate (0xD800) and a value past 0x10FFFF are dropped, not
    // replaced. The round trip therefore holds for valid scalars alone.
    EXPECT_EQ(QuibFold::string({U'a', 0xD800, 0x110000, 0xE9}), "a\u00e9");
}

TEST(QuibFold, OneLineForm) {
    EXPECT_EQ(QuibFold::line("  a\n\n b  "), "a b");
    // A no-break space is kept, although fold trims it at the ends of a text.
    EXPECT_EQ(QuibFold::line("a\u00a0b"), "a\u00a0b");
    // The carriage return and line feed form one run and give one space. U+2028 and U+0085 break
    // lines too, so they must not survive in a one-line form.
    EXPECT_EQ(QuibFold::line("a\tb\r\nc\u2028d\u0085e"), "a b c d e");
    EXPECT_EQ(QuibFold::line("Caf\u00e9"), "Caf\u00e9");  // not folded

    // After 199 letters the 200th scalar is the space, so the cut falls right behind it. The
    // result still ends in that space: trimming comes before the cut and is not repeated after it.
    std::string longText(199, 'x');
    longText += " y and more";
    std::string cut = QuibFold::line(longText);
    EXPECT_EQ(QuibFold::scalars(cut).size(), 200u);
    EXPECT_EQ(cut.back(), ' ');

    std::string wide;
    // Each letter takes two bytes. The limit counts scalars, so 200 letters, or 400 bytes, remain
    // and no letter is cut in half.
    for (int i = 0; i < 250; ++i) wide += "\u00e9";
    EXPECT_EQ(QuibFold::scalars(QuibFold::line(wide)).size(), 200u);
}

}  // namespace
}  // namespace quib
