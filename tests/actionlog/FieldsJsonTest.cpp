/*
 * Pins how the text of an action's fields turns into database values and back.
 * ActionLog::literalValue reads one SQL literal, decodeFields reads a JSON object whose members
 * are strings holding such literals, and encodeFieldsJSON writes that object. The failing cases
 * fix which error comes out: JsonParseError when the JSON itself is refused, ReplayError with a
 * kind and a payload when the shape or a literal is wrong.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ReplayError.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

TEST(FieldsJsonTest, LiteralsReadBackToTheirValues) {
    struct Case {
        std::string literal;
        DatabaseValue value;
    };
    // The comparison is between variants, so the type must match as well as the number. Digits
    // alone give an integer while they fit 64 bits; 99999999999999999999 does not fit and becomes
    // the double 1e20. A point or an exponent gives a double even for a whole number such as 1.0.
    const std::vector<Case> cases = {
        {"NULL", std::monostate{}},
        {"42", std::int64_t{42}},
        {"-7", std::int64_t{-7}},
        {"+5", std::int64_t{5}},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"99999999999999999999", 1e20},
        {"1.0", 1.0},
        {"0.10000000000000001", 0.1},
        {"1e5", 1e5},
        {"1.0e+20", 1e20},
        {"'it''s'", std::string("it's")},
        {"''", std::string()},
        {"'NULL'", std::string("NULL")},
        // A lone quote inside is kept as written; each doubled one reads as one.
        {"'a'b'", std::string("a'b")},
        {"''''", std::string("'")},
        {"'''a'''", std::string("'a'")},
        {"'a'''''b'", std::string("a'''b")},
        {"'ab''", std::string("ab'")},
        {"'it''s ''quoted'' twice'", std::string("it's 'quoted' twice")},
        {"X'0A1B'", Blob{0x0A, 0x1B}},
        {"X'0a1b'", Blob{0x0A, 0x1B}},
        {"X''", Blob{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionLog::literalValue(c.literal), c.value) << c.literal;
    }
}

TEST(FieldsJsonTest, UnreadableLiteralsFail) {
    // The X of a blob must be upper case although its digits may be of either case, the digits
    // must come in pairs, a point needs digits on both sides, and 1e999 is beyond the range of a
    // double.
    for (std::string bad :
         {"Inf", "'", "x'0A'", "X'ABC'", "X'0G'", "", "1.", ".5", "NaN", "1e999", "abc", "X'"}) {
        try {
            ActionLog::literalValue(bad);
            // Reached only when nothing was thrown; the failure is recorded and the loop goes on
            // to the next literal.
            ADD_FAILURE() << "read " << bad;
        } catch (const ReplayError& error) {
            EXPECT_EQ(error.kind(), ReplayError::Kind::badLiteral) << bad;
            EXPECT_EQ(error.payload(), bad);
            EXPECT_EQ(std::string(error.what()),
                      "an action holds a value Quib cannot read: " + bad);
        }
    }
}

TEST(FieldsJsonTest, DecodesObjectsOfLiterals) {
    // Two layers of quoting: the JSON string "1" holds the literal 1, an integer, while a text
    // needs SQL quotes of its own inside the JSON ones.
    auto values = ActionLog::decodeFields("{\"a\":\"1\",\"b\":\"'x'\",\"c\":\"NULL\"}");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values.at("a"), DatabaseValue(std::int64_t{1}));
    EXPECT_EQ(values.at("b"), DatabaseValue("x"));
    EXPECT_TRUE(isNull(values.at("c")));
    EXPECT_TRUE(ActionLog::decodeFields("{}").empty());
    // Escapes and spaces are read as the JSON library reads them.
    EXPECT_EQ(ActionLog::decodeFields("{ \"a\" : \"'\\u00e9'\" }").at("a"),
              DatabaseValue("\u00e9"));
}

TEST(FieldsJsonTest, ARepeatedNameKeepsItsLastValueOnly) {
    // X'zz' is no readable blob, so this passes only if the value that is replaced is never read
    // as a literal.
    auto values = ActionLog::decodeFields("{\"a\":\"X'zz'\",\"b\":\"2\",\"a\":\"1\"}");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at("a"), DatabaseValue(std::int64_t{1}));
}

TEST(FieldsJsonTest, BadShapesFailWithTheirOwnErrors) {
    // A member that is no string is found before any literal is read.
    for (std::string bad :
         {"{\"a\":1}", "[\"1\"]", "{\"a\":null}", "{\"a\":{}}", "{\"a\":\"bad\",\"b\":1}"}) {
        try {
            ActionLog::decodeFields(bad);
            ADD_FAILURE() << "read " << bad;
        } catch (const ReplayError& error) {
            EXPECT_EQ(error.kind(), ReplayError::Kind::badFields) << bad;
        }
    }
    // Broken JSON and a bare string at the top level both surface as the parser's own error, not
    // as a ReplayError.
    EXPECT_THROW(ActionLog::decodeFields("not json"), JsonParseError);
    EXPECT_THROW(ActionLog::decodeFields("\"1\""), JsonParseError);
    try {
        ActionLog::decodeFields("{\"a\":\"1\",\"b\":\"Inf\"}");
        ADD_FAILURE() << "no error";
    } catch (const ReplayError& error) {
        EXPECT_EQ(error.kind(), ReplayError::Kind::badLiteral);
        // The payload is the one literal that failed, not the whole object.
        EXPECT_EQ(error.payload(), "Inf");
    }
}

TEST(FieldsJsonTest, EncodesSortedCompactWithEscapedSlashes) {
    std::string text = encodeFieldsJSON({{"name", "'a/b'"}, {"id", "X'0A'"}, {"amount", "1.5"}});
    // Members come out in name order whatever order they were given in. The slash is written as \/
    // and reads back as a plain slash.
    EXPECT_EQ(text, "{\"amount\":\"1.5\",\"id\":\"X'0A'\",\"name\":\"'a\\/b'\"}");
    auto values = ActionLog::decodeFields(text);
    EXPECT_EQ(values.at("name"), DatabaseValue("a/b"));
    EXPECT_EQ(encodeFieldsJSON({}), "{}");
}

TEST(FieldsJsonTest, BadFieldsSentenceShowsEightyCharacters) {
    // An array of one long number, 102 characters in all: the sentence shows the first 80, while
    // the payload keeps the full text.
    std::string longText = "[" + std::string(100, '1') + "]";
    try {
        ActionLog::decodeFields(longText);
        ADD_FAILURE() << "no error";
    } catch (const ReplayError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "an action's fields are not readable: " + longText.substr(0, 80));
        EXPECT_EQ(error.payload(), longText);
    }
    // Characters, not bytes: a flag of two code points counts once.
    EXPECT_EQ(firstCharacters("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                              "abc",
                              2),
              "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
              "a");
}

}  // namespace
}  // namespace quib
