/*
 * Pins down how a Batch is named, written, read, recognised when cut short, and kept within a size
 * limit. The tests build wires with wireOf, put them into batches directly or through Batch::cut,
 * and compare names, bytes and sizes with literal values or with the general JSON writer. Several
 * depend on the constructor deriving first and last from the wires and putting names in upper
 * case, and change members afterwards when they need a batch that breaks those rules. The size
 * tests rely on exact byte counts, so a change in the written form moves their expectations too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "actionlog/Batch.hpp"
#include "model/JsonDecodeError.hpp"

namespace quib::BatchTest {
namespace {

using ActionSync::Wire;

// Two spellings of one id: tests pass in the lower-case one and expect the upper-case one back.
const std::string writerLower = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
const std::string writerUpper = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";

// Members not given here keep their defaults, and the texts are fixed. Two wires with the same
// arguments thus encode to the same size, which the budget and cutting tests use to aim at a
// limit.
Wire wireOf(std::string machine, std::int64_t seq, std::optional<bool> groupEnd = std::nullopt,
            std::string fields = "{}") {
    return Wire(Wire::Values{.machine = std::move(machine),
                             .seq = seq,
                             .atWall = 1000,
                             .kind = "entry.edit",
                             .table = "time_entry",
                             .target = *Uuid::parse("11111111-2222-4333-8444-555555555555"),
                             .op = "update",
                             .fields = std::move(fields),
                             .groupEnd = groupEnd});
}

TEST(BatchTest, NamesStateTheRangeAndTheWriter) {
    struct Case {
        std::int64_t first;
        std::int64_t last;
        std::string writer;
        std::string name;
    };
    // 19 is the number of digits in the greatest 64-bit integer, so each number in a name has the
    // same width and names sort as text in the order of their numbers.
    const std::string zeros(19, '0');
    // Negative numbers are named as zero: 0 and -5 both give 19 zeros, and so does the least
    // integer, which has no positive counterpart to print.
    const std::vector<Case> cases = {
        {1, 12, writerLower,
         "0000000000000000001-0000000000000000012-" + writerUpper + ".quibbatch"},
        {0, -5, "laptop", zeros + "-" + zeros + "-LAPTOP.quibbatch"},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
         "Memory", zeros + "-9223372036854775807-MEMORY.quibbatch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Batch::name(c.first, c.last, c.writer), c.name);
    }
    // The range is not passed in: the constructor takes it from the wires, here 3 and 4.
    const Batch batch("m", writerLower, {wireOf("M", 3), wireOf("M", 4)});
    EXPECT_EQ(batch.machine, "M");
    EXPECT_EQ(batch.writer, writerUpper);
    EXPECT_EQ(batch.first, 3);
    EXPECT_EQ(batch.last, 4);
    EXPECT_EQ(batch.name(), Batch::name(3, 4, writerUpper));
}

TEST(BatchTest, MatchesOnlyTheNameItWasPromised) {
    // The variants below are copies with a member changed after construction, because the
    // constructor would put the name in upper case and derive the range again.
    const Batch good("M", "W", {wireOf("M", 5), wireOf("M", 6), wireOf("M", 7)});
    Batch lowerMachine = good;
    lowerMachine.machine = "m";
    Batch gap = good;
    // The seqs become 5, 7, 7. There are still three wires and the last is still 7, so counting
    // them or looking at the ends would not notice that 6 is missing.
    gap.wires[1].seq = 7;
    Batch foreign = good;
    foreign.wires[2].machine = "X";
    Batch noFormat = good;
    noFormat.format = 0;
    Batch laterFormat = good;
    laterFormat.format = 2;
    Batch wideRange = good;
    // This range spans 2^64 numbers, a count that no 64-bit integer holds. The check has to refuse
    // it without being misled by a length that wraps round to zero.
    wideRange.first = std::numeric_limits<std::int64_t>::min();
    wideRange.last = std::numeric_limits<std::int64_t>::max();
    // From 5 to 4 is a range of 4 - 5 + 1 = 0 wires, which is what the batch holds, so it matches.
    Batch emptyRange("M", "W", {});
    emptyRange.first = 5;
    emptyRange.last = 4;

    struct Case {
        const Batch* batch;
        std::string key;
        std::int64_t first;
        std::int64_t last;
        std::string writer;
        bool matches;
    };
    const std::int64_t low = std::numeric_limits<std::int64_t>::min();
    const std::int64_t high = std::numeric_limits<std::int64_t>::max();
    // Case does not matter in the key or writer asked for, nor in the batch's own machine. Format
    // 0 is refused while 2 is accepted, so a later format alone does not disqualify a batch.
    const std::vector<Case> cases = {
        {&good, "M", 5, 7, "W", true},         {&good, "m", 5, 7, "w", true},
        {&lowerMachine, "M", 5, 7, "W", true}, {&good, "N", 5, 7, "W", false},
        {&good, "M", 5, 8, "W", false},        {&good, "M", 4, 7, "W", false},
        {&good, "M", 5, 7, "V", false},        {&gap, "M", 5, 7, "W", false},
        {&foreign, "M", 5, 7, "W", false},     {&noFormat, "M", 5, 7, "W", false},
        {&laterFormat, "M", 5, 7, "W", true},  {&wideRange, "M", low, high, "W", false},
        {&emptyRange, "M", 5, 4, "W", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.batch->matchesName(c.key, c.first, c.last, c.writer), c.matches)
            << c.key << " " << c.first << "-" << c.last << " " << c.writer;
    }
    // An empty batch gets the range 0 to 0, which promises one wire numbered 0. Holding none, it
    // does not match even the name made from its own range.
    const Batch none("M", "W", {});
    EXPECT_EQ(none.first, 0);
    EXPECT_EQ(none.last, 0);
    EXPECT_FALSE(none.matchesName("M", 0, 0, "W"));
}

TEST(BatchTest, JsonIsCompactSortedAndReadStrictly) {
    const Batch batch("memory", "memory", {wireOf("memory", 1)});
    const std::string text = batch.encoded();
    // Members stand in alphabetical order without spaces, and a wire's bytes inside the batch are
    // the same as when it is encoded alone.
    EXPECT_EQ(text, R"({"first":1,"format":1,"last":1,"machine":"MEMORY","wires":[)" +
                        batch.wires[0].encoded() + R"(],"writer":"MEMORY"})");
    EXPECT_EQ(Batch::decode(text), batch);
    // An absent groupEnd must come back absent and not as false, since Batch::cut treats the two
    // differently.
    EXPECT_EQ(Batch::decode(text).wires[0].groupEnd, std::nullopt);

    struct Case {
        std::string key;
        Json value;  // null: the member is left out
    };
    // Each member is left out once, then some get a value of the wrong type, a fraction or a
    // number out of range. 9223372036854775808 is one past the greatest signed 64-bit value, so
    // reading must refuse it and not wrap it to a negative last.
    const std::vector<Case> cases = {
        {"first", nullptr},
        {"format", nullptr},
        {"last", nullptr},
        {"machine", nullptr},
        {"wires", nullptr},
        {"writer", nullptr},
        {"first", 1.5},
        {"last", 1e30},
        {"format", "1"},
        {"machine", 7},
        {"wires", Json::object()},
        {"last", Json::parse("9223372036854775808")},
    };
    for (const Case& c : cases) {
        Json json = batch.toJson();
        if (c.value.is_null()) {
            json.erase(c.key);
        } else {
            json[c.key] = c.value;
        }
        try {
            Batch::fromJson(json);
            // Reached only when fromJson accepted the damaged document.
            ADD_FAILURE() << c.key << " " << c.value.dump();
        } catch (const JsonDecodeError& error) {
            // The error has to name the member at fault, not merely be thrown.
            EXPECT_EQ(error.key(), c.key) << c.value.dump();
        }
    }
    Json badWire = batch.toJson();
    badWire["wires"][0]["seq"] = 1.5;
    EXPECT_THROW(Batch::fromJson(badWire), JsonDecodeError);
    // Text that is not complete JSON raises JsonParseError, while well-formed JSON of the wrong
    // shape raises JsonDecodeError, so callers can tell the two apart.
    EXPECT_THROW(Batch::decode(R"({"first":1)"), JsonParseError);
}

// The bytes peers and stored files read: the writer of a whole document, key by key.
// A batch cut short anywhere, or not begun, may still be one; plain text never was.
TEST(BatchTest, OnlyAnObjectsOpeningMayBeginABatch) {
    const std::string whole =
        Batch(writerUpper, writerUpper, {wireOf(writerUpper, 1), wireOf(writerUpper, 2)})
            .encoded();
    // The cuts include nothing at all and the whole text: an empty file may still become a batch,
    // and a finished one has not stopped being a possible beginning.
    for (const std::size_t cut : {std::size_t(0), std::size_t(1), whole.size() / 2, whole.size()}) {
        EXPECT_TRUE(Batch::mayBegin(std::string_view(whole).substr(0, cut))) << cut;
    }
    // JSON allows white space before the brace, so it must not count against the text. A
    // byte-order mark is not white space in JSON and is refused below.
    EXPECT_TRUE(Batch::mayBegin(" \n\t{"));
    for (const char* text : {"not a batch\n", "scratch", "[1,2]", "\"first\"", " x{", "\xEF\xBB\xBF{"}) {
        EXPECT_FALSE(Batch::mayBegin(text)) << text;
    }
}

// A file cut short under a batch's name may still become that batch only while what it
// holds so far says what the name says: the head of another batch copied under the name,
// or of another Mac's, never does.
TEST(BatchTest, OnlyTheHeadOfTheNamedBatchMayBeginIt) {
    const std::string other = "CCCCCCCC-0000-4000-8000-00000000000C";
    const std::string whole =
        Batch(writerUpper, writerUpper, {wireOf(writerUpper, 4), wireOf(writerUpper, 5)})
            .encoded();
    // Covers each prefix from empty to complete, including cuts inside a key, a number or a wire.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        EXPECT_TRUE(Batch::mayBeginAs(std::string_view(whole).substr(0, cut), writerUpper, 4, 5,
                                      writerUpper))
            << cut;
    }
    // What a name of the same key states otherwise shows once its member is whole.
    const struct {
        const char* name;
        std::string key;
        std::int64_t first;
        std::int64_t last;
    } names[] = {
        {"another first", writerUpper, 6, 7},
        {"another last", writerUpper, 4, 9},
        {"another machine's", other, 4, 5},
    };
    // Members are written alphabetically, so everything before "wires" holds first, last and
    // machine complete with their commas. The writer follows the wires, which is why none of the
    // names above differs in its writer.
    const std::size_t wiresAt = whole.find(R"("wires")");
    ASSERT_NE(wiresAt, std::string::npos);
    for (const auto& name : names) {
        SCOPED_TRACE(name.name);
        EXPECT_FALSE(Batch::mayBeginAs(std::string_view(whole).substr(0, wiresAt), name.key,
                                       name.first, name.last, writerUpper));
        // Half of the text ends among the wires, so a mismatch seen in the head must still count
        // once wires have begun.
        EXPECT_FALSE(Batch::mayBeginAs(whole.substr(0, whole.size() / 2), name.key, name.first,
                                       name.last, writerUpper));
    }
    // A member the bytes end inside tells nothing yet: "first":4 may go on to 45.
    EXPECT_TRUE(Batch::mayBeginAs(R"({"first":4)", writerUpper, 45, 50, writerUpper));
    // The comma completes the number: it is now 4 for good, and the name says 45.
    EXPECT_FALSE(Batch::mayBeginAs(R"({"first":4,)", writerUpper, 45, 50, writerUpper));
    EXPECT_TRUE(Batch::mayBeginAs(" {\n \"first\" : 4 ,", writerUpper, 4, 5, writerUpper));
    // Each of these can no longer grow into the named batch: "{}" and {"first":4} are closed
    // objects lacking members, and 4.0 or "4" is not how the number 4 is written in a batch, even
    // where the value agrees.
    for (const char* text : {"not a batch\n", "{}", R"({"first":"4",)", R"({"first":4.0,)",
                             R"({"first":4})", "[", R"({"machine":4,)"}) {
        EXPECT_FALSE(Batch::mayBeginAs(text, writerUpper, 4, 5, writerUpper)) << text;
    }
}

TEST(BatchTest, EncodedBytesAreTheDocumentsBytes) {
    // The reference is the general writer applied to toJson. Encoding straight to text must give
    // the same bytes, slash escapes included, since readers and size reckonings depend on them.
    const auto document = [](const Json& json) {
        return writeJson(json, {.pretty = false, .escapeSlashes = true});
    };
    // Sets the optional members and picks hard values for them: a slash, a line separator, control
    // bytes, the extremes of the integers. The seen keys mix upper case, lower case and a
    // non-ASCII letter, so a difference in key order would show.
    Wire full =
        wireOf("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", 9, false, R"({"name":"a/b \"q\" \\ é 😀"})");
    full.group = "G/1";
    full.origin = "o\u2028rigin";
    full.saw = "\x01\x1f\t\n";
    full.seen = ActionSync::SeenMap{
        {"B", -3}, {"a", std::numeric_limits<std::int64_t>::max()}, {"\xc3\xa9", 0}};
    full.background = true;
    full.atWall = std::numeric_limits<std::int64_t>::min();
    full.atCount = -1;
    full.version = 0;
    Wire emptySeen = wireOf("M", 2, true, "");
    // An empty map is not the same as no map, so the direct writer has to treat it as toJson does.
    emptySeen.seen = ActionSync::SeenMap{};
    // None of these is valid UTF-8: \xff and \xfe occur in no character, \xe2\x82 lacks its third
    // byte, and \xf0\x9f lacks its last two. Both writers have to turn such bytes into the same
    // output.
    Wire badText = wireOf("M", 3, std::nullopt, "bad \xff\xfe and cut \xe2\x82");
    badText.kind = "";
    badText.op = "\xf0\x9f";
    const std::vector<Wire> wires = {wireOf("M", 1), full, emptySeen, badText};
    for (const Wire& wire : wires) {
        EXPECT_EQ(wire.encoded(), document(wire.toJson())) << wire.seq;
        // Starts from a non-empty string to show that appendEncoded adds at the end and leaves
        // what the caller already has.
        std::string appended = "[";
        wire.appendEncoded(appended);
        EXPECT_EQ(appended, "[" + document(wire.toJson())) << wire.seq;
    }
    const std::vector<Batch> batches = {
        Batch("M", "W", {}),
        Batch("M", "W", {wireOf("M", 1)}),
        Batch("a/b", "wr\xc3\xa9ter", wires),
    };
    for (const Batch& batch : batches) {
        EXPECT_EQ(batch.encoded(), document(batch.toJson())) << batch.name();
    }
    // A literal catches a change that both writers share, which comparing one with the other
    // cannot.
    EXPECT_EQ(Batch("M", "W", {}).encoded(),
              R"({"first":0,"format":1,"last":0,"machine":"M","wires":[],"writer":"W"})");
}

TEST(BatchTest, BudgetsAreTheBytesWritten) {
    const std::string emptyBatch =
        R"({"first":0,"format":1,"last":0,"machine":"M","wires":[],"writer":"W"})";
    // The empty batch is 69 bytes, so the budget here is 899,999 - 69 - 40 = 899,890. Longer
    // machine or writer names leave less for the wire.
    EXPECT_EQ(Batch::maxWireBytes("m", std::string_view("w")),
              899'999 - static_cast<std::int64_t>(emptyBatch.size()) - 40);
    // Without a writer the machine is taken to be the writer as well.
    EXPECT_EQ(Batch::maxWireBytes("m"), Batch::maxWireBytes("m", std::string_view("m")));

    // The bound: six bytes per byte of text and 1,024; a seen key counts with 24 more.
    Wire small = wireOf("M", 1);
    // The lengths of M, entry.edit, time_entry, update and {} add up to 29, so the bound is 6 * 29
    // + 1024 = 1198: a budget of 1198 fits and 1197 does not. With the two-byte seen key it is 6 *
    // 55 + 1024 = 1354.
    const std::int64_t textBytes = 1 + 10 + 10 + 6 + 2;
    EXPECT_TRUE(Batch::fitsByEstimate(small, 6 * textBytes + 1024));
    EXPECT_FALSE(Batch::fitsByEstimate(small, 6 * textBytes + 1023));
    small.seen = ActionSync::SeenMap{{"AB", 9}};
    EXPECT_TRUE(Batch::fitsByEstimate(small, 6 * (textBytes + 2 + 24) + 1024));
    EXPECT_FALSE(Batch::fitsByEstimate(small, 6 * (textBytes + 2 + 24) + 1023));

    // Beyond the bound the wire's own bytes decide, equality fitting.
    const std::int64_t budget = Batch::maxWireBytes("M");
    // The size with empty fields. Each x adds exactly one byte, so padding with budget - base of
    // them lands on the budget itself.
    const auto base = static_cast<std::int64_t>(wireOf("M", 1, true, "").encoded().size());
    const Wire atBudget =
        wireOf("M", 1, true, std::string(static_cast<std::size_t>(budget - base), 'x'));
    const Wire overBudget =
        wireOf("M", 1, true, std::string(static_cast<std::size_t>(budget - base + 1), 'x'));
    ASSERT_EQ(static_cast<std::int64_t>(atBudget.encoded().size()), budget);
    // The estimate says no although the wire fits. Its yes can be relied on, but its no only means
    // that the real bytes have to be counted, as fitsAlone does.
    EXPECT_FALSE(Batch::fitsByEstimate(atBudget, budget));
    EXPECT_TRUE(Batch::fitsAlone(atBudget));
    EXPECT_FALSE(Batch::oversized(atBudget));
    EXPECT_FALSE(Batch::fitsAlone(overBudget));
    EXPECT_TRUE(Batch::oversized(overBudget));
    // Escapes count: a slash is written as two bytes.
    const Wire slashes =
        wireOf("M", 1, true, std::string(static_cast<std::size_t>(budget - base) / 2 + 1, '/'));
    EXPECT_FALSE(Batch::fitsAlone(slashes));
    // A batch of the wire that fits stays within the limit.
    EXPECT_LE(static_cast<std::int64_t>(Batch("M", "M", {atBudget}).encoded().size()),
              Batch::maxBytes);
}

// Reduces batches to their seqs, so that a failed expectation prints short lists of numbers
// instead of whole wires.
std::vector<std::vector<std::int64_t>> seqsOf(const std::vector<Batch>& batches) {
    std::vector<std::vector<std::int64_t>> seqs;
    for (const Batch& batch : batches) {
        seqs.emplace_back();
        for (const Wire& wire : batch.wires) seqs.back().push_back(wire.seq);
    }
    return seqs;
}

TEST(BatchTest, CutsAtGroupEndsWithinTheLimit) {
    const std::string fields = std::string(200, 'f');
    auto run = [&](std::optional<bool> a, std::optional<bool> b, std::optional<bool> c) {
        return std::vector<Wire>{wireOf("M", 1, a, fields), wireOf("M", 2, b, fields),
                                 wireOf("M", 3, c, fields)};
    };
    // Any two of three wires fit, not all three.
    auto twoFit = [](const std::vector<Wire>& wires) {
        // The limit is the empty batch, 40 bytes, all three wires and 2 more. Written out, the
        // three would take only the empty batch, the wires and two commas, 40 below it. The cases
        // still expect the third to be turned away, so cut reckons more strictly than the final
        // bytes.
        std::int64_t limit = static_cast<std::int64_t>(Batch("M", "W", {}).encoded().size()) + 40;
        for (const Wire& wire : wires) limit += static_cast<std::int64_t>(wire.encoded().size());
        return limit + 2;
    };
    using Seqs = std::vector<std::vector<std::int64_t>>;
    struct Case {
        std::string what;
        std::vector<Wire> wires;
        std::int64_t limit;
        Seqs batches;
    };
    // In back only wire 1 ends a group for certain: wire 2 says false. When wire 3 no longer fits,
    // the cut returns to wire 1 and gives {1}, {2, 3}.
    const auto back = run(true, false, std::nullopt);
    // No wire ends a group, so there is no better place to return to and the cut falls where the
    // room ends: {1, 2}, {3}.
    const auto split = run(false, false, false);
    // A wire without groupEnd counts as a group of its own, so the cut may fall after any of them.
    const auto ends = run(std::nullopt, std::nullopt, std::nullopt);
    const std::vector<Wire> huge = {wireOf("M", 1), wireOf("M", 2, true, std::string(5000, 'h')),
                                    wireOf("M", 3)};
    // No wires give no batches at all, not one empty batch. A wire too large for the limit still
    // goes out, alone, and its neighbours are not joined across it, since that would leave a hole
    // in their range.
    const std::vector<Case> cases = {
        {"nothing", {}, Batch::maxBytes, {}},
        {"all fit", back, Batch::maxBytes, {{1, 2, 3}}},
        {"back to the group end", back, twoFit(back), {{1}, {2, 3}}},
        {"no group end", split, twoFit(split), {{1, 2}, {3}}},
        {"every wire ends a group", ends, twoFit(ends), {{1, 2}, {3}}},
        {"one too large", huge, 2000, {{1}, {2}, {3}}},
    };
    for (const Case& c : cases) {
        const std::vector<Batch> batches = Batch::cut(c.wires, "m", "w", c.limit);
        EXPECT_EQ(seqsOf(batches), c.batches) << c.what;
        for (const Batch& batch : batches) {
            EXPECT_EQ(batch.machine, "M");
            EXPECT_EQ(batch.writer, "W");
            // Matching its own name also proves that a batch has consecutive seqs and nothing from
            // another machine.
            EXPECT_TRUE(batch.matchesName("M", batch.first, batch.last, "W")) << c.what;
            // Only a lone oversized wire may exceed the limit. A batch of several wires is held to
            // it even if one of them is large.
            if (batch.wires.size() > 1 || batch.wires[0].fields.size() < 5000) {
                EXPECT_LE(static_cast<std::int64_t>(batch.encoded().size()), c.limit) << c.what;
            }
        }
    }
}

TEST(BatchTest, FetchedBatchesAreNamedByKeyAndName) {
    const FetchedBatch fetched{
        .name = Batch::name(1, 1, "W"), .key = "M", .batch = Batch("M", "W", {wireOf("M", 1)})};
    // A name holds the range and the writer but not the machine, so batches of two machines can
    // share one. The key before the slash keeps their ids apart.
    EXPECT_EQ(fetched.id(), "M/0000000000000000001-0000000000000000001-W.quibbatch");
}

}  // namespace
}  // namespace quib::BatchTest
