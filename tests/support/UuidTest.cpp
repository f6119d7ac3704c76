/*
 * Pins how ids are derived from words, drawn at random, written as text and read back. Derived ids
 * are compared with fixed texts, so a change in the derivation shows up as a changed id. Random
 * draws come from the kernel unless a Uuid::SeededSource is alive, in which case Uuid::random()
 * follows that source until its scope ends; the tests therefore use braces to decide which source
 * a draw comes from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/Uuid.hpp"

namespace quib {
namespace {

// The text is grouped 8-4-4-4-12, so index 14 (8 + 1 + 4 + 1) is the first digit of the third
// group: the 5 of 547C in 0AE6246A-1435-547C-8F2F-64A14C6779D7.
char versionDigit(const Uuid& id) {
    return id.text()[14];
}
// First digit of the fourth group, whose top two bits are the variant. With those bits at 10 the
// digit can only be 8, 9, A or B.
char variantDigit(const Uuid& id) {
    return id.text()[19];
}

TEST(DerivedID, KnownIds) {
    EXPECT_EQ(DerivedID::make({"abc"}).text(), "0AE6246A-1435-547C-8F2F-64A14C6779D7");
    EXPECT_EQ(DerivedID::make({"agent-company", "claude"}).text(),
              "0AAB8CC3-63F6-550F-9143-61561DA982E3");
}

// Where one word ends and the next begins is part of the id, but a word that itself holds the byte
// 0x1F gives the same id as two words. That literal is written in two pieces because a b right
// after \x1F would be read as another hex digit.
TEST(DerivedID, SameWordsSameIdAndOrderMatters) {
    EXPECT_EQ(DerivedID::make({"a", "b"}), DerivedID::make({"a", "b"}));
    EXPECT_NE(DerivedID::make({"a", "b"}), DerivedID::make({"b", "a"}));
    EXPECT_NE(DerivedID::make({"ab"}), DerivedID::make({"a", "b"}));
    // Words are joined without escaping.
    EXPECT_EQ(DerivedID::make({"a", "b"}), DerivedID::make({"a\x1F"
                                                            "b"}));
    const std::vector<std::string> words = {"agent-company", "claude"};
    EXPECT_EQ(DerivedID::make(words), DerivedID::make({"agent-company", "claude"}));
}

// The text of an id goes in as plain characters, so a caller must stick to one letter case or the
// same id yields two different derived ids.
TEST(DerivedID, UuidWordsAreCaseSensitive) {
    const Uuid id = DerivedID::make({"abc"});
    EXPECT_NE(DerivedID::make({"link-todo", id.text(), "x"}),
              DerivedID::make({"link-todo", id.lowerText(), "x"}));
}

TEST(DerivedID, EveryIdIsVersionFive) {
    // No words at all and a single empty word are valid input too, as are bytes outside ASCII.
    const std::vector<std::vector<std::string>> cases = {
        {}, {""}, {"abc"}, {"a", "b"}, {"settle-question", "x", "y", "m:1"}, {"\xC3\xA9t\xC3\xA9"}};
    for (const auto& words : cases) {
        const Uuid id = DerivedID::make(words);
        EXPECT_EQ(versionDigit(id), '5');
        EXPECT_NE(std::string("89AB").find(variantDigit(id)), std::string::npos);
    }
}

TEST(Uuid, RandomIsVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(versionDigit(id), '4');
        EXPECT_NE(std::string("89AB").find(variantDigit(id)), std::string::npos);
        EXPECT_FALSE(id.isNil());
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// Draws from whichever source is in force at the call, so the caller's scope decides whether the
// result can be replayed.
std::vector<Uuid> seededDraws(int count) {
    std::vector<Uuid> ids;
    for (int i = 0; i < count; ++i) ids.push_back(Uuid::random());
    return ids;
}

TEST(Uuid, SeededSourceReplaysItsSequence) {
    // The sequence is pinned, so a failing simulation seed replays on any build.
    {
        Uuid::SeededSource source(0);
        EXPECT_EQ(Uuid::random().text(), "AFCD1D7B-39A8-40E2-B465-B9A16A9E786E");
    }
    for (const std::uint64_t seed : {std::uint64_t{1}, std::uint64_t{42}, ~std::uint64_t{0}}) {
        std::vector<Uuid> first;
        {
            Uuid::SeededSource source(seed);
            first = seededDraws(50);
        }
        // The first source ended with its block, so this one starts the sequence afresh. It lives
        // to the end of the loop body, which is why the first run needed braces of its own.
        Uuid::SeededSource again(seed);
        EXPECT_EQ(seededDraws(50), first) << seed;
        EXPECT_EQ(std::set<Uuid>(first.begin(), first.end()).size(), first.size()) << seed;
        for (const Uuid& id : first) {
            EXPECT_EQ(versionDigit(id), '4');
            EXPECT_NE(std::string("89AB").find(variantDigit(id)), std::string::npos);
        }
    }
    std::vector<Uuid> one;
    std::vector<Uuid> two;
    {
        Uuid::SeededSource source(1);
        one = seededDraws(5);
    }
    {
        Uuid::SeededSource source(2);
        two = seededDraws(5);
    }
    EXPECT_NE(one, two);
}

TEST(Uuid, SeededSourcesNestAndEnd) {
    std::vector<Uuid> straight;
    {
        Uuid::SeededSource source(7);
        straight = seededDraws(4);
    }
    std::vector<Uuid> interrupted;
    {
        Uuid::SeededSource source(7);
        interrupted = seededDraws(2);
        {
            Uuid::SeededSource inner(8);
            // Whichever argument is evaluated first, both sides are the first draw of a fresh
            // source seeded with 8: the lambda's source ends before it can disturb the inner one.
            EXPECT_EQ(Uuid::random(), [] {
                Uuid::SeededSource same(8);
                return Uuid::random();
            }());
        }
        // The outer source carries on at its third draw, as if the inner one had never been there,
        // so two ids and two more equal the four drawn straight.
        const std::vector<Uuid> rest = seededDraws(2);
        interrupted.insert(interrupted.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(interrupted, straight);
    // With no source left the kernel's bytes are back: none of the seeded ids recur.
    for (const Uuid& id : seededDraws(20)) {
        EXPECT_EQ(std::count(straight.begin(), straight.end(), id), 0);
    }
}

TEST(Uuid, TextForms) {
    const Uuid::Bytes bytes = {0x0a, 0xe6, 0x24, 0x6a, 0x14, 0x35, 0x54, 0x7c,
                               0x8f, 0x2f, 0x64, 0xa1, 0x4c, 0x67, 0x79, 0xd7};
    const Uuid id(bytes);
    EXPECT_EQ(id.text(), "0AE6246A-1435-547C-8F2F-64A14C6779D7");
    EXPECT_EQ(id.lowerText(), "0ae6246a-1435-547c-8f2f-64a14c6779d7");
    const auto chars = id.textChars();
    EXPECT_EQ(std::string(chars.data(), chars.size()), id.text());
    const auto nil = Uuid().textChars();
    EXPECT_EQ(std::string(nil.data(), nil.size()), Uuid().text());
    EXPECT_EQ(id.bytes(), bytes);
    EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Uuid().isNil());
    EXPECT_FALSE(id.isNil());
}

TEST(Uuid, ParseRoundTrips) {
    for (int i = 0; i < 50; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(Uuid::parse(id.text()), id);
        EXPECT_EQ(Uuid::parse(id.lowerText()), id);
        EXPECT_EQ(Uuid::fromBlob(id.bytes()), id);
    }
    EXPECT_EQ(Uuid::parse("0ae6246A-1435-547c-8F2F-64A14C6779d7"), DerivedID::make({"abc"}));
    EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000"), Uuid());
    EXPECT_EQ(Uuid::parse("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF")->lowerText(),
              "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

// Several refused texts have the right length of 36, so a length check alone would let them
// through: a dash one place late, an underscore for a dash, a G, a leading plus sign. The last is
// given its length explicitly to keep the NUL as its 36th character.
TEST(Uuid, ParseIsStrict) {
    const std::vector<std::string> refused = {
        "",
        "0AE6246A-1435-547C-8F2F-64A14C6779D",
        "0AE6246A-1435-547C-8F2F-64A14C6779D7A",
        " 0AE6246A-1435-547C-8F2F-64A14C6779D7",
        "0AE6246A-1435-547C-8F2F-64A14C6779D7 ",
        "0AE6246A1435547C8F2F64A14C6779D7",
        "{0AE6246A-1435-547C-8F2F-64A14C6779D7}",
        "0AE6246A1-435-547C-8F2F-64A14C6779D7",
        "0AE6246A-1435-547C-8F2F_64A14C6779D7",
        "0AE6246A-1435-547C-8F2F-64A14C6779DG",
        "0AE6246A-1435-547C-8F2F-64A14C6779-7",
        "+AE6246A-1435-547C-8F2F-64A14C6779D7",
        "0AE6246A-1435-547C-8F2F-64A14C67\xC3\xA9"
        "D",
        std::string("0AE6246A-1435-547C-8F2F-64A14C6779D\0", 36),
    };
    for (const auto& text : refused) {
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
    }
}

TEST(Uuid, BlobMustHoldSixteenBytes) {
    const std::vector<std::uint8_t> sixteen(16, 0xAB);
    ASSERT_TRUE(Uuid::fromBlob(sixteen).has_value());
    EXPECT_EQ(Uuid::fromBlob(sixteen)->text(), "ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB");
    for (std::size_t size : {0u, 15u, 17u, 32u}) {
        const std::vector<std::uint8_t> blob(size, 1);
        EXPECT_EQ(Uuid::fromBlob(blob), std::nullopt) << size;
    }
}

// The two ids differ at opposite ends: low has FF in its last byte, high has 01 in its first.
// Comparing from the first byte puts low first; starting from the last byte would reverse them.
TEST(Uuid, OrderAndHashFollowTheBytes) {
    const Uuid low = *Uuid::parse("00000000-0000-0000-0000-0000000000FF");
    const Uuid high = *Uuid::parse("01000000-0000-0000-0000-000000000000");
    EXPECT_LT(low, high);
    const Uuid copy = *Uuid::parse(high.lowerText());
    EXPECT_EQ(std::hash<Uuid>{}(copy), std::hash<Uuid>{}(high));
    // Three ids go in, but copy equals high although it was parsed from lower case, so two remain.
    std::unordered_set<Uuid> ids = {low, high, copy};
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_TRUE(ids.contains(*Uuid::parse(low.text())));
}

}  // namespace
}  // namespace quib
