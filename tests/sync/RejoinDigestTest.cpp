/*
 * Pins down the digest text, how it is recognised and the two comparisons that accept it. A digest
 * is "#sha256:" plus 64 lower-case hex digits, and sameValue lets it stand in for the value it was
 * made from. differs applies the same matching to a list of named fields over two maps, so a
 * change to the matching rules shows up in both tables of cases.
 */
#include "sync/RejoinDigest.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quib::rejoinDigestTest {
namespace {

using Rejoin::differs;
using Rejoin::digest;
using Rejoin::isDigest;
using Rejoin::sameValue;

TEST(RejoinDigestTest, DigestIsSha256OfTheUtf8BytesInLowerCase) {
    EXPECT_EQ(digest("abc"),
              "#sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The length does not depend on the input: 8 bytes of prefix and 64 hex digits make 72, even
    // for the empty text.
    EXPECT_EQ(digest("").size(), 72u);
    EXPECT_TRUE(isDigest(digest("fünf")));
}

TEST(RejoinDigestTest, WhatCountsAsADigest) {
    const std::string good = digest("note");
    std::string upper = good;
    upper[10] = 'A';  // a hex digit, but upper case
    ASSERT_EQ(upper.size(), 72u);
    std::string wrongPrefix = good;
    wrongPrefix[1] = 'S';
    struct Case {
        std::string text;
        bool digest;
    };
    const std::vector<Case> cases = {
        {good, true},         {upper, false},
        {wrongPrefix, false}, {good.substr(0, 71), false},
        {good + "0", false},  {"#sha256:" + std::string(64, 'g'), false},
        {"?", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isDigest(c.text), c.digest) << c.text;
}

TEST(RejoinDigestTest, SameValue) {
    const std::string value = "'a long note'";
    const std::string hashed = digest(value);
    std::string upper = digest("'other'");
    for (char& c : upper) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    // The loop also turned the prefix into "#shA256:". Putting it back leaves the upper-case hex
    // digits as the one reason this text is no digest.
    upper.replace(0, 8, "#sha256:");
    // Begins with # without being a digest. Such a value matches by equal text alone.
    const std::string hashLike = "#not a digest";
    using Opt = std::optional<std::string>;
    struct Case {
        const char* name;
        Opt a, b;
        bool same;
    };
    // digest(hashed) is truly the hash of hashed, yet that pair must not match: a digest is never
    // treated as the value behind another digest.
    const std::vector<Case> cases = {
        {"both absent", std::nullopt, std::nullopt, true},
        {"one absent", std::nullopt, Opt("x"), false},
        {"the other absent", Opt("x"), std::nullopt, false},
        {"equal texts", Opt(value), Opt(value), true},
        {"digest of the value", Opt(hashed), Opt(value), true},
        {"value of the digest", Opt(value), Opt(hashed), true},
        {"a digest matches itself", Opt(hashed), Opt(hashed), true},
        {"two digests never match", Opt(hashed), Opt(digest(hashed)), false},
        {"? equals ?", Opt("?"), Opt("?"), true},
        {"a digest never matches ?", Opt(digest("?")), Opt("?"), false},
        {"a # value is never compared through a digest", Opt(digest(hashLike)), Opt(hashLike),
         false},
        {"a # value matches itself", Opt(hashLike), Opt(hashLike), true},
        {"an upper-case digest-like text matches only itself", Opt(upper), Opt("'other'"), false},
        {"and itself", Opt(upper), Opt(upper), true},
        {"texts are compared exactly", Opt("'A'"), Opt("'a'"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameValue(c.a, c.b), c.same) << c.name;
        // The order of the arguments must not matter, so each pair is also tried the other way
        // round.
        EXPECT_EQ(sameValue(c.b, c.a), c.same) << c.name << " (swapped)";
    }
}

TEST(RejoinDigestTest, Differs) {
    const std::map<std::string, std::string> a = {{"note", digest("'n'")}, {"agent", "NULL"}};
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::map<std::string, std::string> b;
        bool differs;
    };
    // A field missing from both maps counts as equal, while one held by a single map counts as a
    // difference.
    const std::vector<Case> cases = {
        {"no fields", {}, {}, false},
        {"names a lacks", {"startZone", "deviceKey"}, {}, false},
        {"a name a holds and b lacks", {"agent"}, {}, true},
        {"equal and digest-equal", {"note", "agent"}, {{"note", "'n'"}, {"agent", "NULL"}}, false},
        {"one differs", {"note", "agent"}, {{"note", "'m'"}, {"agent", "NULL"}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(differs(c.fields, a, c.b), c.differs) << c.name;
}

}  // namespace
}  // namespace quib::rejoinDigestTest
