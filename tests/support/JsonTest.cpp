/*
 * Fixes the exact text that writeJson and writeJsonPretty produce, and what parseJson and
 * parseJsonMendingText accept. Written text is compared byte for byte, so a change in key order,
 * escapes, number form or white space fails a test. Where the text is parsed again, the two
 * directions are tied together: what the writer gives must be accepted by the strict parser, even
 * when the input held broken characters.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/Json.hpp"

namespace quib {
namespace {

std::string compact(const Json& value) {
    return writeJson(value);
}
// Same as compact(), but a slash comes out as \/, which a JSON parser reads as a plain slash.
std::string stored(const Json& value) {
    return writeJson(value, {.escapeSlashes = true});
}

// Members are added out of order at both levels, so sorted output proves something, and the empty
// array and object show that these stay closed up on one line.
Json sample() {
    Json value = Json::object();
    value["b"] = 1;
    value["a"] = Json::array({1, 2});
    value["d"] = Json::array();
    value["c"] = Json::object();
    value["e"] = Json::object({{"z", nullptr}, {"y", true}});
    return value;
}

TEST(JsonWrite, PrettyPutsOneMemberPerLineWithSortedKeys) {
    EXPECT_EQ(writeJsonPretty(sample()),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"b\": 1,\n"
              "  \"c\": {},\n"
              "  \"d\": [],\n"
              "  \"e\": {\n"
              "    \"y\": true,\n"
              "    \"z\": null\n"
              "  }\n"
              "}");
}

TEST(JsonWrite, CompactHasNoWhiteSpaceAndSortedKeys) {
    EXPECT_EQ(compact(sample()), R"({"a":[1,2],"b":1,"c":{},"d":[],"e":{"y":true,"z":null}})");
}

TEST(JsonWrite, ArrayOfObjectsNestsIndentation) {
    Json value = Json::array({Json::object({{"x", 1}}), Json::object({{"y", "s"}})});
    EXPECT_EQ(writeJsonPretty(value),
              "[\n"
              "  {\n"
              "    \"x\": 1\n"
              "  },\n"
              "  {\n"
              "    \"y\": \"s\"\n"
              "  }\n"
              "]");
    EXPECT_EQ(compact(value), R"([{"x":1},{"y":"s"}])");
}

TEST(JsonWrite, FailureShapeAsCommandOutput) {
    Json failure = Json::object();
    failure["error"] = "No company named \"x\".";
    failure["code"] = 2;
    failure["candidates"] = Json::array({"a/b", "c"});
    EXPECT_EQ(writeJsonPretty(failure),
              "{\n"
              "  \"candidates\": [\n"
              "    \"a/b\",\n"
              "    \"c\"\n"
              "  ],\n"
              "  \"code\": 2,\n"
              "  \"error\": \"No company named \\\"x\\\".\"\n"
              "}");
}

TEST(JsonWrite, StoredFieldsFormEscapesSlashes) {
    Json fields = Json::object();
    fields["path"] = "'a/b'";
    fields["name"] = "'it''s'";
    fields["id"] = "X'0A1B'";
    fields["amount"] = "1.0";
    fields["note"] = "NULL";
    EXPECT_EQ(stored(fields),
              R"({"amount":"1.0","id":"X'0A1B'","name":"'it''s'","note":"NULL","path":"'a\/b'"})");
    EXPECT_EQ(stored(Json::object()), "{}");
}

TEST(JsonWrite, KeysSortByTheirBytes) {
    Json value = Json::object();
    // By byte value 1 is 0x31, B 0x42, _ 0x5F and a 0x61, and a comes before the longer aa. The
    // bytes count as unsigned: as a signed byte 0xC3 would be negative and sort first.
    for (const char* key : {"\xC3\xA9", "aa", "a", "B", "", "_", "1"}) {
        value[key] = 0;
    }
    EXPECT_EQ(compact(value), "{\"\":0,\"1\":0,\"B\":0,\"_\":0,\"a\":0,\"aa\":0,\"\xC3\xA9\":0}");
}

TEST(JsonWrite, TextInsideStringsIsNeverTidied) {
    // The text imitates layout, so a pretty printer that worked on finished text instead of on
    // values would change it.
    Json value = Json::object({{"k :", "a : b [ ] { \n }"}});
    EXPECT_EQ(writeJsonPretty(value), "{\n  \"k :\": \"a : b [ ] { \\n }\"\n}");
}

TEST(JsonWrite, EmptiesAndScalarsAtTheTop) {
    struct Case {
        Json value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        {Json(nullptr), "null"},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json("x"), "\"x\""},
        {Json(""), "\"\""},
        {Json::array({Json::array(), Json::object()}), "[\n  [],\n  {}\n]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeJsonPretty(c.value), c.text);
        EXPECT_EQ(writeJsonPretty(c.value).back() == '\n', false);
    }
}

// One input with the text expected without slash escaping (plain) and with it (slashed); the two
// differ only where the input holds a slash.
struct EscapeCase {
    std::string input;
    std::string plain;
    std::string slashed;
};

TEST(JsonWrite, StringEscapingInBothModes) {
    // The control characters that include a zero byte are given with a length of 3, since a plain
    // literal would end at the zero. Those below 0x20 are escaped, by their short form where JSON
    // has one, while 0x7f and U+2028 stay as they are.
    const std::vector<EscapeCase> cases = {
        {"plain", R"("plain")", R"("plain")"},
        {"a\"b", R"("a\"b")", R"("a\"b")"},
        {"a\\b", R"("a\\b")", R"("a\\b")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")"},
        {"\x1b[0m", R"("\u001b[0m")", R"("\u001b[0m")"},
        {"\x7f", "\"\x7f\"", "\"\x7f\""},
        {"a/b//", R"("a/b//")", R"("a\/b\/\/")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\"", "\"\xE2\x80\xA8\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(Json(c.input)), c.plain) << c.input;
        EXPECT_EQ(writeJsonPretty(Json(c.input)), c.plain) << c.input;
        EXPECT_EQ(stored(Json(c.input)), c.slashed) << c.input;
        // What is written reads back as the same text.
        EXPECT_EQ(parseJson(c.slashed).get<std::string>(), c.input);
    }
}

TEST(JsonWrite, KeysAreEscapedLikeValues) {
    Json value = Json::object({{"a/\"b\"\n", 1}});
    EXPECT_EQ(compact(value), R"({"a/\"b\"\n":1})");
    EXPECT_EQ(stored(value), R"({"a\/\"b\"\n":1})");
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string written;
    };
    // A sequence that begins well but is cut off counts as one replacement, so E2 82 gives one.
    // Where the second byte cannot follow the first, each byte gives its own: ED A0 80 gives
    // three, F4 90 80 80 four. The first literal is split before b because b is a hex digit and
    // would join the escape.
    const std::vector<Case> cases = {
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},  // cut short at the end
        {"\xE2\x82"
         "x",
         r + "x"},                            // one replacement for a cut sequence
        {"\xC0\xAF", r + r},                  // overlong form
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\x80\x80", r + r},                  // stray continuation bytes
        {"ok\xC3\xA9\xC3", "ok\xC3\xA9" + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(Json(c.input)), "\"" + c.written + "\"");
        Json key = Json::object({{c.input, 1}});
        EXPECT_EQ(compact(key), "{\"" + c.written + "\":1}");
        EXPECT_NO_THROW(parseJson(compact(key)));
    }
}

TEST(JsonWrite, IntegersAsIntegers) {
    EXPECT_EQ(compact(Json(0)), "0");
    EXPECT_EQ(compact(Json(-42)), "-42");
    EXPECT_EQ(compact(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(compact(Json(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
    EXPECT_EQ(compact(Json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
}

TEST(JsonWrite, RealsAsTheShortestTextThatReadsBack) {
    struct Case {
        double value;
        std::string text;
    };
    // Whole values are written without a fraction up to 9999999999999998; at 1e16 the exponent
    // form takes over, with at least two exponent digits, as in 1.5e-07. Negative zero keeps its
    // .0, because -0 would be read as the integer 0 and lose its sign. 0.1 + 0.2 needs 17 digits
    // to stay apart from 0.3.
    const std::vector<Case> cases = {
        {1.0, "1"},
        {-0.0, "-0.0"},
        {0.0, "0"},
        {-3.0, "-3"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000"},
        {9999999999999998.0, "9999999999999998"},
        {1e16, "1e+16"},
        {1e20, "1e+20"},
        {1.5e-7, "1.5e-07"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(Json(c.value)), c.text) << c.text;
    }
}

void expectReadsBack(double value) {
    const std::string text = compact(Json(value));
    const double back = std::strtod(text.c_str(), nullptr);
    // Bits are compared because == takes -0.0 and 0.0 as equal. strtod reads the text without
    // parseJson, so a mistake shared by writer and parser would still show.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
    EXPECT_NO_THROW(parseJson(text)) << text;
}

TEST(JsonWrite, RandomRealsReadBackEqual) {
    std::mt19937_64 random(20240501);
    std::uniform_real_distribution<double> everyday(-1e6, 1e6);
    for (int i = 0; i < 20000; ++i) {
        const double anyBits = std::bit_cast<double>(random());
        // Random bits reach very small and very large magnitudes; the patterns for NaN and
        // infinity are left out, since the writer refuses them.
        if (std::isfinite(anyBits)) {
            expectReadsBack(anyBits);
        }
        expectReadsBack(everyday(random));
        // These are whole numbers of up to 1e15 in size, such as 123456000000000, which are
        // written without an exponent.
        expectReadsBack(std::round(everyday(random)) * 1e9);
    }
}

TEST(JsonWrite, NonFiniteAndBinaryValuesAreRefused) {
    EXPECT_THROW(compact(Json(std::numeric_limits<double>::quiet_NaN())), std::invalid_argument);
    EXPECT_THROW(compact(Json(std::numeric_limits<double>::infinity())), std::invalid_argument);
    EXPECT_THROW(writeJsonPretty(Json::array({1, -std::numeric_limits<double>::infinity()})),
                 std::invalid_argument);
    EXPECT_THROW(compact(Json::binary({1, 2, 3})), std::invalid_argument);
}

TEST(JsonWrite, NegativeZeroReadsBackAsItWasWritten) {
    // -0 is read as the integer 0 and written 0; -0e-0 and -0.0 are read as reals and written
    // -0.0. The text may change on the first pass, but not after it.
    for (const std::string text : {"-0", "-0e-0", "-0.0"}) {
        const std::string written = compact(parseJson(text));
        EXPECT_EQ(compact(parseJson(written)), written) << text;
    }
}

TEST(JsonParse, ReadsValuesFromOutside) {
    Json value = parseJson(" {\"b\": [1, 2.5, \"x\\/y\"], \"a\": null, \"c\": {}} \n");
    EXPECT_EQ(compact(value), R"({"a":null,"b":[1,2.5,"x/y"],"c":{}})");
    EXPECT_EQ(parseJson("-0").dump(), "0");
    EXPECT_EQ(parseJson("18446744073709551615").get<std::uint64_t>(),
              std::numeric_limits<std::uint64_t>::max());
}

std::string nestedArrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The innermost object stays empty: depth 3 gives {"a":{"a":{}}}.
std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += i + 1 < depth ? "{\"a\":" : "{";
    }
    return text + std::string(static_cast<std::size_t>(depth), '}');
}

TEST(JsonParse, NestingDeeperThanTheLimitIsRefused) {
    // The limit is the number of containers open at once, arrays and objects alike, and reaching
    // it is allowed: depth 3 passes at 3, depth 4 does not. A scalar opens none, so it passes even
    // at 0.
    EXPECT_NO_THROW(parseJson(nestedArrays(3), 3));
    EXPECT_THROW(parseJson(nestedArrays(4), 3), JsonParseError);
    EXPECT_NO_THROW(parseJson(nestedObjects(3), 3));
    EXPECT_THROW(parseJson(nestedObjects(4), 3), JsonParseError);
    EXPECT_NO_THROW(parseJson("[{\"a\":[1]}]", 3));
    EXPECT_THROW(parseJson("[{\"a\":[[1]]}]", 3), JsonParseError);

    // Without an argument the limit is 64. The 200000 levels below must end in the same exception,
    // not in an exhausted stack.
    EXPECT_NO_THROW(parseJson(nestedArrays(64)));
    EXPECT_THROW(parseJson(nestedArrays(65)), JsonParseError);
    EXPECT_THROW(parseJson(nestedArrays(200000)), JsonParseError);
    EXPECT_EQ(parseJson("1", 0), Json(1));
    EXPECT_THROW(parseJson("[]", 0), JsonParseError);
    try {
        parseJson(nestedArrays(5), 4);
        FAIL() << "expected a refusal";
    } catch (const JsonParseError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid JSON: nested deeper than 4 levels");
    }
}

TEST(JsonParse, MendingReadsBrokenCharactersAsReplacements) {
    struct Case {
        std::string text;
        std::string read;  // the string the text holds once mended
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {R"("a \ud83d b")", "a " + fffd + " b"},                    // a lone high surrogate
        {R"("\ude00x")", fffd + "x"},                               // a lone low surrogate
        {R"("\ud83d\u0041")", fffd + "A"},                          // high, then no low
        {R"("\ude00\ud83d")", fffd + fffd},                         // a pair reversed
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                  // a whole pair stands
        {R"("\\ud83d")", "\\ud83d"},                                // an escaped backslash
        {"\"a\xFF" "b\"", "a" + fffd + "b"},                        // a byte that begins nothing
        {"\"\xF0\x9F\x98\"", fffd},                                 // a sequence cut short
        {"\"\xED\xA0\xBD\"", fffd + fffd + fffd},                   // a surrogate in UTF-8
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},                         // good text untouched
    };
    for (const Case& c : cases) {
        Json value;
        ASSERT_NO_THROW(value = parseJsonMendingText(c.text)) << c.text;
        EXPECT_EQ(value.get<std::string>(), c.read) << c.text;
    }
    // Mending is about characters only: what is not JSON still is not.
    for (const std::string& bad : {std::string("{"), std::string("\"a\\x\""),
                                   std::string("[1] \xFF"), std::string("\"a\0b\"", 5)}) {
        // In turn: an unclosed object, an unknown escape, a broken byte outside a string, which is
        // no JSON even once replaced, and a raw zero byte inside a string.
        EXPECT_THROW(parseJsonMendingText(bad), JsonParseError) << bad;
    }
}

TEST(JsonParse, BadTextIsRefusedWithAClearMessage) {
    // The texts with a zero byte carry their length, so the byte is part of them: a parser that
    // stopped there would see [1] and accept it. 1e400 is well formed but beyond a double. The
    // lone surrogate escape and the stray byte, which the mending parser replaces, are errors
    // here.
    const std::vector<std::string> bad = {
        "",
        "   ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\":1} x",
        "[1] [2]",
        "nul",
        "'text'",
        "{a:1}",
        "\"\xFF\"",
        "\"a\nb\"",
        "\"\\ud800\"",
        "01",
        "1e400",
        "NaN",
        "/* note */ 1",
        std::string("[1]\0", 4),
        std::string("[1]\0[2]", 7),
        std::string("\"a\0b\"", 5),
    };
    for (const auto& text : bad) {
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const JsonParseError& e) {
            const std::string message = e.what();
            // rfind from position 0 tests for a prefix. The JSON library's own [json.exception tag
            // must not reach the message.
            EXPECT_EQ(message.rfind("Invalid JSON: ", 0), 0u) << message;
            EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
        } catch (...) {
            ADD_FAILURE() << "another exception escaped for: " << text;
        }
    }
}

}  // namespace
}  // namespace quib
