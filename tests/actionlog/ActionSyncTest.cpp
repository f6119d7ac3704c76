/*
 * Checks how a text of machine keys and sequence numbers becomes a map, and how that map is then
 * folded by key. A missing, empty or memberless text gives no map at all. Failures come in two
 * kinds: text that is not JSON throws JsonParseError, while JSON of the wrong shape or range
 * throws ReplayError carrying the whole text as payload. Reading leaves keys as written; seenPairs
 * normalises them, and seenMaximum then settles the duplicates this creates.
 */
#include <gtest/gtest.h>

#include "actionlog/ActionSync.hpp"
#include "actionlog/ReplayError.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

TEST(ActionSyncTest, SeenTextsRead) {
    EXPECT_EQ(ActionSync::seen(std::nullopt), std::nullopt);
    EXPECT_EQ(ActionSync::seen(""), std::nullopt);
    EXPECT_EQ(ActionSync::seen("{}"), std::nullopt);
    EXPECT_EQ(ActionSync::seen(R"({"a":5})"), (ActionSync::SeenMap{{"a", 5}}));
    // Fractions are cut toward zero: -2.5 gives -2, where rounding down would give -3.
    EXPECT_EQ(ActionSync::seen(R"({"a":5.9,"b":-2.5})"),
              (ActionSync::SeenMap{{"a", 5}, {"b", -2}}));
    EXPECT_EQ(ActionSync::seen(R"({"a":true,"b":false})"),
              (ActionSync::SeenMap{{"a", 1}, {"b", 0}}));
    // A detour through double would break this, since INT64_MAX rounds up to 9223372036854775808,
    // which no longer fits.
    EXPECT_EQ(ActionSync::seen(R"({"a":9223372036854775807})"),
              (ActionSync::SeenMap{{"a", INT64_MAX}}));
    EXPECT_EQ(ActionSync::seen(R"({"a":-9223372036854775808})"),
              (ActionSync::SeenMap{{"a", INT64_MIN}}));
}

// Plain seen texts are read without the library's lexer; the rest go through it. The
// answer must not depend on which reads it.
TEST(ActionSyncTest, SeenTextsReadAlikeInEveryForm) {
    using Map = ActionSync::SeenMap;
    EXPECT_EQ(ActionSync::seen(" \n{ \"a\" : 5 ,\t\"b\":-0 , \"c\":-12}\r\n"),
              (Map{{"a", 5}, {"b", 0}, {"c", -12}}));
    // For a key repeated in exactly the same spelling the last value wins, not the largest.
    EXPECT_EQ(ActionSync::seen(R"({"a":1,"b":2,"a":3})"), (Map{{"a", 3}, {"b", 2}}));
    // Eighteen and nineteen digits. As doubles both would be 1000000000000000000, so the two
    // values must stay distinct.
    EXPECT_EQ(ActionSync::seen(R"({"a":999999999999999999,"b":1000000000000000000})"),
              (Map{{"a", 999999999999999999}, {"b", 1000000000000000000}}));
    EXPECT_EQ(ActionSync::seen(R"({"a":5E0,"b":7.0,"\u0063":2})"),
              (Map{{"a", 5}, {"b", 7}, {"c", 2}}));
    EXPECT_EQ(ActionSync::seen("{\"caf\xc3\xa9\":4}"), (Map{{"caf\xc3\xa9", 4}}));
    for (std::string bad : std::vector<std::string>{R"({"a":01})", R"({"a":-})", R"({"a":1,})",
                                                    R"({"a" 1})", R"({"a":1}})", R"({"a":+1})",
                                                    R"({"a":1 "b":2})", R"({"a":1)"}) {
        EXPECT_THROW(ActionSync::seen(bad), JsonParseError) << bad;
    }
}

TEST(ActionSyncTest, UnreadableSeenTextsFail) {
    // Outside the 64-bit range is unreadable, never a wrapped value.
    // A bare number parses here and is then refused as not an object.
    for (std::string bad : {"5", R"({"a":"5"})", R"([1])", R"({"a":null})", R"({"a":{}})",
                            R"({"a":9223372036854775808})", R"({"a":1e300})", R"({"a":-1e19})",
                            R"({"a":18446744073709551615})"}) {
        try {
            ActionSync::seen(bad);
            ADD_FAILURE() << bad;
        } catch (const ReplayError& error) {
            EXPECT_EQ(error.kind(), ReplayError::Kind::badFields) << bad;
            EXPECT_EQ(error.payload(), bad);
        }
    }
    // These break off, trail on or never close, so they fail as JSON before their shape matters.
    for (std::string bad :
         std::vector<std::string>{"{\"a\":", "{\"a\":1} x", std::string(300, '[')}) {
        EXPECT_THROW(ActionSync::seen(bad), JsonParseError) << bad;
    }
}

TEST(ActionSyncTest, KeysFallTogetherOnlyWhenNormalised) {
    const std::string lower = "aaaaaaaa-0000-4000-8000-000000000001";
    const std::string upper = "AAAAAAAA-0000-4000-8000-000000000001";
    std::optional<ActionSync::SeenMap> raw =
        ActionSync::seen("{\"" + lower + "\":7,\"" + upper + "\":3,\"laptop\":2}");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 3u);
    ActionSync::SeenPairs pairs = ActionSync::seenPairs(*raw);
    // The UUID keys now match, yet both entries survive; "laptop" is no UUID and keeps its case.
    EXPECT_EQ(pairs, (ActionSync::SeenPairs{{upper, 3}, {upper, 7}, {"laptop", 2}}));
    EXPECT_EQ(ActionSync::seenMaximum(pairs), (ActionSync::SeenMap{{upper, 7}, {"laptop", 2}}));
}

}  // namespace
}  // namespace quib
