/*
 * Checks that OrderedJSON keeps what a settings file says while still letting it be read and
 * edited. Parsing keeps member order, duplicate keys, number text and the spelling of strings;
 * get() and stringValue() work on decoded text, and text() prints in a two-space layout with the
 * original spellings. The remaining tests fix the reason and offset of parse errors, the depth
 * limit, and what counts as equal.
 */
#include "agents/OrderedJSON.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quib {
namespace {

// Returns the parse error by value for inspection. If the text parses after all, the test is
// marked failed and gets offset -1, which no case expects.
OrderedJSON::ParseError failure(const std::string& text) {
    try {
        OrderedJSON::parse(text);
    } catch (const OrderedJSON::ParseError& error) {
        return error;
    }
    ADD_FAILURE() << "parsed: " << text;
    return OrderedJSON::ParseError(-1, "");
}

TEST(OrderedJSONTest, EmptyContainersPrintCompactly) {
    EXPECT_EQ(OrderedJSON::parse("{ }").text(), "{}");
    EXPECT_EQ(OrderedJSON::parse("[ ]").text(), "[]");
}

TEST(OrderedJSONTest, DuplicateKeysAreKeptAndTheFirstIsTheOneReadAndWritten) {
    OrderedJSON value = OrderedJSON::parse(R"({"a":1,"a":2})");
    ASSERT_EQ(value.members()->size(), 2u);
    EXPECT_EQ(*value.get("a")->numberText(), "1");

    OrderedJSON changed = value;
    // Both set() and get() act on the first match, so the second "a" keeps its 2.
    changed.set("a", OrderedJSON::number("3"));
    EXPECT_EQ(changed.text(), "{\n  \"a\": 3,\n  \"a\": 2\n}");

    OrderedJSON removed = value;
    // std::nullopt deletes a member, and just the first match: the duplicate moves up and becomes
    // the one that is read. OrderedJSON::null() below is a value and adds a member.
    removed.set("a", std::nullopt);
    EXPECT_EQ(removed.text(), "{\n  \"a\": 2\n}");

    OrderedJSON added = value;
    added.set("b", OrderedJSON::null());
    EXPECT_EQ(added.members()->back().key, "b");
    // Deleting a key that is absent changes nothing, so the count stays at 3: both "a" members and
    // "b".
    added.set("c", std::nullopt);
    EXPECT_EQ(added.members()->size(), 3u);
}

TEST(OrderedJSONTest, NumbersKeepTheirText) {
    // Forms such as +1, 01, .5 and 5. are outside the JSON grammar but are accepted and printed
    // unchanged.
    for (const char* text : {"1.0", "1e2", "-0", "+1", "01", ".5", "5.", "1E+02"}) {
        EXPECT_EQ(OrderedJSON::parse(text).text(), text);
    }
    // Numbers are compared by their text, so equal amounts written differently are not equal.
    EXPECT_FALSE(OrderedJSON::parse("1.0") == OrderedJSON::parse("1"));
}

TEST(OrderedJSONTest, SurrogateEscapes) {
    EXPECT_EQ(*OrderedJSON::parse(R"("\ud83d\ude00")").stringValue(), "\U0001F600");
    EXPECT_EQ(*OrderedJSON::parse(R"("\ud83d")").stringValue(), "\uFFFD");
    // The escape after an unpaired high surrogate is still decoded by itself: one replacement
    // character, then A, not one for both.
    EXPECT_EQ(*OrderedJSON::parse(R"("\ud83d\u0041")").stringValue(), "\uFFFD" "A");
    EXPECT_EQ(*OrderedJSON::parse(R"("\ude00x")").stringValue(), "\uFFFD" "x");
}

TEST(OrderedJSONTest, ParsedStringsAndKeysPrintAsWritten) {
    // Each reads as its decoded text and prints as it was written.
    struct Case {
        std::string written;
        std::string decoded;
    };
    const Case cases[] = {
        {R"("\ud800")", "\uFFFD"},
        {R"("a\udc00\ud800b")", "a\uFFFD\uFFFD" "b"},
        {R"("\ud83d\ude00")", "\U0001F600"},
        {R"("\u00e9\/\u001B")", "\u00e9/\x1b"},
        {R"("\"\\\b\f\n\r\t")", "\"\\\b\f\n\r\t"},
        {"\"\u00e9\u2028\x7f\"", "\u00e9\u2028\x7f"},
    };
    for (const Case& c : cases) {
        const OrderedJSON value = OrderedJSON::parse(c.written);
        EXPECT_EQ(*value.stringValue(), c.decoded) << c.written;
        EXPECT_EQ(value.text(), c.written);
        // The same spelling is used as key and value, since both have to decode for lookup and
        // print as written.
        const OrderedJSON keyed = OrderedJSON::parse("{" + c.written + ": " + c.written + "}");
        EXPECT_EQ(keyed.members()->front().key, c.decoded) << c.written;
        EXPECT_EQ(keyed.text(), "{\n  " + c.written + ": " + c.written + "\n}");
    }
    // A member given a new value keeps its key as written; the new value is printed afresh.
    OrderedJSON changed = OrderedJSON::parse(R"({"\u0061": "\ud800", "b": 1})");
    changed.set("a", OrderedJSON::string("x\ty"));
    changed.set("c", OrderedJSON::string("\u00e9"));
    EXPECT_EQ(changed.text(), "{\n  \"\\u0061\": \"x\\ty\",\n  \"b\": 1,\n  \"c\": \"\u00e9\"\n}");
}

TEST(OrderedJSONTest, FailuresGiveTheirReasonAndScalarOffset) {
    struct Case {
        std::string text;
        std::ptrdiff_t offset;
        std::string reason;
    };
    // Offsets count Unicode scalars from 0, not bytes: in ["é" x] the x is at 5, though é takes
    // two bytes. A malformed number is reported at its start, so [1.2.3] gives 1. A control
    // character or unknown escape is reported just past the offending character: in "\x" the x is
    // at 2 and the offset is 3. A byte order mark is not skipped and fails at 0.
    const Case cases[] = {
        {"", 0, "the text ends early"},
        {"  \n", 3, "the text ends early"},
        {"\xEF\xBB\xBF{}", 0, "expected a value"},
        {"[\"\u00e9\" x]", 5, "expected \"]\""},
        {"true false", 5, "something follows the value"},
        {"nul", 3, "expected \"l\""},
        {"tru", 3, "expected \"e\""},
        {"{\"a\" 1}", 5, "expected \":\""},
        {"{\"a\":1,}", 7, "expected \"\"\""},
        {"{1:2}", 1, "expected \"\"\""},
        {"[1,]", 3, "expected a value"},
        {"[1.2.3]", 1, "expected a value"},
        {"-", 0, "expected a value"},
        {"1e", 0, "expected a value"},
        {"\"abc", 4, "the text ends inside a string"},
        {"\"a\\", 3, "the text ends inside a string"},
        {"\"a\tb\"", 3, "a control character inside a string"},
        {"\"\\x\"", 3, "an escape JSON does not have"},
        {"\"\\u12\"", 3, "the text ends inside an escape"},
        {"\"\\u12g4\"", 5, "not a hex digit"},
    };
    for (const Case& c : cases) {
        const OrderedJSON::ParseError error = failure(c.text);
        EXPECT_EQ(error.offset(), c.offset) << c.text;
        EXPECT_EQ(error.reason(), c.reason) << c.text;
    }
    EXPECT_EQ(failure("{\"a\" 1}").errorDescription(),
              "not valid JSON at character 5: expected \":\"");
    EXPECT_TRUE(failure("nul") == OrderedJSON::ParseError(3, "expected \"l\""));
}

TEST(OrderedJSONTest, DeepNestingFailsAtTheBracketBeyondTheLimit) {
    // Recursion without a limit could exhaust the stack on input like this. Offsets start at 0, so
    // the first bracket beyond the limit stands at offset maxDepth.
    const OrderedJSON::ParseError error = failure(std::string(100000, '['));
    EXPECT_EQ(error.offset(), OrderedJSON::maxDepth);
    EXPECT_EQ(error.reason(), "the value nests too deeply");

    // Exactly maxDepth levels are still allowed; the limit is inclusive.
    const std::string deepest = std::string(OrderedJSON::maxDepth, '[') +
                                std::string(OrderedJSON::maxDepth, ']');
    EXPECT_NO_THROW(OrderedJSON::parse(deepest));
    // The second brace stands where a key must start, so this fails at once and never gets near
    // the depth limit.
    EXPECT_EQ(failure(std::string(600, '{')).reason(), "expected \"\"\"");
}

TEST(OrderedJSONTest, PrintsTwoSpaceLayout) {
    const OrderedJSON value = OrderedJSON::object({
        {"a", OrderedJSON::array({OrderedJSON::number("1"), OrderedJSON::object()})},
        {"b", OrderedJSON::string("x\ny")},
    });
    EXPECT_EQ(value.text(),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {}\n"
              "  ],\n"
              "  \"b\": \"x\\ny\"\n"
              "}");
    // Printed text must parse back to an equal value, here one that was built in code.
    EXPECT_EQ(OrderedJSON::parse(value.text()), value);
}

TEST(OrderedJSONTest, StringEscapesOnPrinting) {
    EXPECT_EQ(OrderedJSON::string("\x1b/\"\\\b\f\r\t\x7f").text(),
              "\"\\u001b/\\\"\\\\\\b\\f\\r\\t\x7f\"");
    EXPECT_EQ(OrderedJSON::string("\u2028\u00e9").text(), "\"\u2028\u00e9\"");
}

TEST(OrderedJSONTest, EqualityIsByOrderAndCanonicalText) {
    EXPECT_FALSE(OrderedJSON::parse(R"({"a":1,"b":2})") == OrderedJSON::parse(R"({"b":2,"a":1})"));
    // The letter e followed by U+0301 is canonically equivalent to the single character é, so
    // strings are equal although their bytes and spelling differ.
    EXPECT_EQ(OrderedJSON::parse("\"e\\u0301\""), OrderedJSON::parse("\"\u00e9\""));
    EXPECT_FALSE(OrderedJSON::parse("null") == OrderedJSON::parse("false"));
}

TEST(OrderedJSONTest, WritingIntoSomethingOtherThanAnObjectIsIgnored) {
    OrderedJSON list = OrderedJSON::parse("[1]");
    // set() on a list does nothing and raises no error, and get() returns a null pointer, which
    // callers must check before following it.
    list.set("a", OrderedJSON::null());
    EXPECT_EQ(list.text(), "[\n  1\n]");
    EXPECT_EQ(list.get("a"), nullptr);
}

}  // namespace
}  // namespace quib
