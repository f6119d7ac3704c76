/*
 * Checks that a document written piece by piece through JsonStream is the text that writeJson or
 * writeJsonPretty gives for an equal tree. The stream appends to a string owned by the caller and
 * keeps track of the open containers, the last key and whether a value is due, so calls made out
 * of turn throw. Such a refusal leaves the output and the state as they were, and some tests go on
 * writing after one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/Json.hpp"
#include "support/JsonStream.hpp"

namespace quib {
namespace {

// A streamed document reads exactly as writeJson writes the same value as a tree.
TEST(JsonStreamTest, WritesWhatWriteJsonWritesForTheSameValue) {
    std::string out;
    JsonStream s(out);
    s.beginObject();
    s.key("a");
    s.beginArray();
    s.integer(1);
    // The lowest 64-bit integer cannot be written as one literal, since the minus sign would apply
    // to a positive number that does not fit; hence the subtraction.
    s.integer(-9223372036854775807 - 1);
    s.real(0.1);
    s.real(2.0);
    s.beginObject();
    s.endObject();
    s.beginArray();
    s.endArray();
    s.endArray();
    s.member("b", true);
    s.member("c", "x/y \"q\" \\ \n \x01 caf\xC3\xA9 \xFF");
    s.key("d");
    s.number("12.5");
    s.endObject();
    EXPECT_TRUE(s.isComplete());

    Json tree = Json::object();
    tree["a"] = Json::array({1, INT64_MIN, 0.1, 2.0, Json::object(), Json::array()});
    tree["b"] = true;
    tree["c"] = "x/y \"q\" \\ \n \x01 caf\xC3\xA9 \xFF";
    tree["d"] = 12.5;
    EXPECT_EQ(out, writeJson(tree));
}

// Laid out, a streamed document reads as writeJsonPretty writes the same tree: indents,
// one member a line, empty containers closed up, nested ones at every depth.
TEST(JsonStreamTest, LaidOutItWritesWhatWriteJsonPrettyWrites) {
    const auto write = [](bool emptyTop) {
        std::string out;
        JsonStream s(out, {}, true);
        s.beginArray();
        if (!emptyTop) {
            s.beginObject();
            s.member("a", "x/y");
            s.key("b");
            s.beginArray();
            s.integer(1);
            s.beginObject();
            s.endObject();
            s.beginArray();
            s.endArray();
            s.beginObject();
            s.member("deep", false);
            s.endObject();
            s.endArray();
            s.key("c");
            s.beginObject();
            s.member("amount", "1.50");
            s.member("amountMinor", std::int64_t{150});
            s.endObject();
            s.endObject();
            s.beginObject();
            s.endObject();
        }
        s.endArray();
        return out;
    };
    Json first = Json::object();
    first["a"] = "x/y";
    first["b"] = Json::array({1, Json::object(), Json::array(), Json{{"deep", false}}});
    first["c"] = Json{{"amount", "1.50"}, {"amountMinor", 150}};
    EXPECT_EQ(write(false), writeJsonPretty(Json::array({first, Json::object()})));
    EXPECT_EQ(write(true), writeJsonPretty(Json::array()));
}

TEST(JsonStreamTest, NumbersGivenAsTextStayExactBeyondWhatADoubleHolds) {
    std::string out;
    JsonStream s(out);
    s.beginArray();
    // A double of this size moves in steps of 16 and would hold 92233720368547760, so the text
    // must come out digit for digit, without a conversion.
    s.number("92233720368547758.07");
    s.number("-0.05");
    s.number("1836");
    s.number("0");
    s.endArray();
    EXPECT_EQ(out, "[92233720368547758.07,-0.05,1836,0]");
}

TEST(JsonStreamTest, RefusesNumberTextThatIsNotAPlainJsonNumber) {
    // 1e5 is valid JSON, but exponents are refused here too. The check comes before the writing,
    // so out stays empty.
    for (const char* bad : {"", "-", "01", "1.", ".5", "1e5", "+1", "NaN", "1,5", "1.5 ", "--1"}) {
        std::string out;
        JsonStream s(out);
        EXPECT_THROW(s.number(bad), std::invalid_argument) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
}

TEST(JsonStreamTest, KeysMustComeInByteOrder) {
    std::string out;
    JsonStream s(out);
    s.beginObject();
    s.member("billing", 1);
    s.member("branding", 2);
    s.member("entries", 3);
    s.member("entriesTable", 4);
    // colorBy sorts before the last key, entriesTable, and the next line repeats that key: the
    // order is strict, which also rules out duplicates. A refused key does not become the last
    // key, so version can still follow.
    EXPECT_THROW(s.key("colorBy"), std::logic_error);
    EXPECT_THROW(s.key("entriesTable"), std::logic_error);
    s.member("version", 5);
    s.endObject();
    EXPECT_EQ(out, R"({"billing":1,"branding":2,"entries":3,"entriesTable":4,"version":5})");
}

TEST(JsonStreamTest, RefusesAValueWithoutAKeyAndUnbalancedContainers) {
    std::string out;
    JsonStream s(out);
    s.beginObject();
    // In an object a value needs a key first, and a key needs its value before the object may
    // close. After the throws the object is still open and the key a still waits, so integer(1)
    // fills it. Once the top value is closed, a second one is refused.
    EXPECT_THROW(s.integer(1), std::logic_error);
    EXPECT_THROW(s.endArray(), std::logic_error);
    s.key("a");
    EXPECT_THROW(s.endObject(), std::logic_error);
    s.integer(1);
    s.endObject();
    EXPECT_THROW(s.integer(2), std::logic_error);
}

TEST(JsonStreamTest, HtmlSafeTextCannotEndAScriptElement) {
    std::string out;
    JsonStream s(out, {.slashes = false, .htmlSafe = true});
    s.beginArray();
    // The last character, U+2027, differs from the two separators before it in its final byte
    // only, and must stay as it is.
    s.string("Q&A <notes> </script> a/b \xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xA7");
    s.endArray();
    EXPECT_EQ(out,
              "[\"Q\\u0026A \\u003cnotes\\u003e \\u003c/script\\u003e a/b \\u2028 \\u2029 "
              "\xE2\x80\xA7\"]");
    // The escapes read back as the same characters.
    EXPECT_EQ(parseJson(out)[0].get<std::string>(),
              "Q&A <notes> </script> a/b \xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xA7");
}

// Prepared keys write what the same keys written one by one write, laid out or compact, at
// any depth (the openings are laid out again when the depth changes), mixed with plain keys.
TEST(JsonStreamTest, PreparedKeysWriteWhatPlainKeysWrite) {
    for (const bool pretty : {false, true}) {
        // One JsonKeys serves both records and both depths, so its openings must follow the moves
        // between depth 3 and depth 2. The numbers are places in this list: 3 is seconds, and
        // passing over 2 is allowed, since the keys need only rise.
        JsonKeys keys{"amount", "end", "id", "seconds"};
        const auto write = [&](bool prepared) {
            std::string out;
            JsonStream s(out, {}, pretty);
            s.beginObject();
            s.key("a");
            s.beginArray();
            for (int i = 0; i < 2; ++i) {
                s.beginObject();
                if (prepared) {
                    s.member(keys, 0, "1.50");
                    s.plainMember(keys, 1, "2024-03-31T01:00:00Z");
                    s.member(keys, 3, std::int64_t{i});
                } else {
                    s.member("amount", "1.50");
                    s.member("end", "2024-03-31T01:00:00Z");
                    s.member("seconds", std::int64_t{i});
                }
                s.endObject();
            }
            s.endArray();
            s.key("b");
            s.beginObject();
            if (prepared) {
                s.key(keys, 1);
                s.beginObject();
                s.plainMember(keys, 2, "ID-1");
                s.endObject();
                s.member("f", true);
                s.member(keys, 2, false);
            } else {
                s.key("end");
                s.beginObject();
                s.member("id", "ID-1");
                s.endObject();
                s.member("f", true);
                s.member("id", false);
            }
            s.endObject();
            s.endObject();
            EXPECT_TRUE(s.isComplete());
            return out;
        };
        EXPECT_EQ(write(true), write(false)) << pretty;
    }
}

TEST(JsonStreamTest, PreparedKeysKeepTheByteOrder) {
    // The list is checked when it is built, before any stream uses it: keys out of order, repeated
    // or holding a slash are refused.
    EXPECT_THROW(JsonKeys({"b", "a"}), std::logic_error);
    EXPECT_THROW(JsonKeys({"a", "a"}), std::logic_error);
    EXPECT_THROW(JsonKeys({"a/b"}), std::logic_error);
    EXPECT_THROW(JsonKeys({""}), std::logic_error);

    JsonKeys keys{"b", "d", "f"};
    std::string out;
    JsonStream s(out);
    s.beginObject();
    s.member(keys, 1, true);
    // Plain and prepared keys share one last key: after d, the prepared b and d and the plain c
    // are refused, and after the plain e the prepared d is too. Index 3 lies past the end of the
    // list.
    EXPECT_THROW(s.key(keys, 0), std::logic_error);
    EXPECT_THROW(s.key(keys, 1), std::logic_error);
    EXPECT_THROW(s.key("c"), std::logic_error);
    EXPECT_THROW(s.key(keys, 3), std::logic_error);
    s.member("e", true);
    EXPECT_THROW(s.key("e"), std::logic_error);
    EXPECT_THROW(s.key(keys, 1), std::logic_error);
    s.member(keys, 2, false);
    s.endObject();
    EXPECT_EQ(out, R"({"d":true,"e":true,"f":false})");
}

// A writer that lays out records itself appends after the separator the stream puts.
TEST(JsonStreamTest, RawValuesTakeTheirPlaceInAnArray) {
    std::string out;
    JsonStream s(out, {}, true);
    s.beginArray();
    EXPECT_EQ(s.depth(), 1u);
    // rawValue puts the comma, line break and indent, counts a value as written, and returns the
    // output to append to. The appended text must bring its own inner indents: at this depth 4
    // blanks for the member and 2 for the closing brace.
    s.rawValue() += "1";
    s.rawValue() += "{\n    \"a\": 2\n  }";
    s.endArray();
    EXPECT_TRUE(s.isComplete());
    EXPECT_EQ(out, writeJsonPretty(Json::array({1, Json{{"a", 2}}})));
}

}  // namespace
}  // namespace quib
