/*
 * Checks the direct reader, BatchReader, against the slower route of parsing the text into a JSON
 * document and calling fromJson. Each text goes through expectSameAsDocument, which tries it both
 * as a batch and as a wire, by the direct reader, by the document route and by decode. The texts
 * come from encoded batches, hand-written escapes, seed files on disk, a table of odd and broken
 * texts, and systematic damage to one valid batch. An empty answer from the direct reader passes
 * that comparison, so the tests that need it to read a text itself assert that separately.
 */
#include "actionlog/BatchReader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Json.hpp"

namespace quib::BatchReaderTest {
namespace {

using ActionSync::Wire;

// What the document reader makes of the text, or nothing when it refuses it.
std::optional<Batch> documentBatch(const std::string& text) {
    // Any exception counts as a refusal, whether the text is not JSON or is JSON of the wrong
    // shape. The comparisons are therefore about outcomes and say nothing of which error was
    // thrown.
    try {
        return Batch::fromJson(parseJson(text));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Wire> documentWire(const std::string& text) {
    try {
        return Wire::fromJson(parseJson(text));
    } catch (...) {
        return std::nullopt;
    }
}

// The direct reader never answers what the document reader would not: it reads the same
// batch or wire, or answers nothing and leaves the text to the document reader; and the
// decoding callers use agrees with the document reader either way.
void expectSameAsDocument(const std::string& text) {
    // Puts the text into every failure message below, which matters because one test can pass
    // thousands of texts through here.
    SCOPED_TRACE(text);
    const std::optional<Batch> document = documentBatch(text);
    if (const std::optional<Batch> direct = BatchReader::batch(text)) {
        // A fatal assertion in a helper returns from the helper alone: the wire half is skipped
        // for this text, and the calling test goes on with its next one.
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(*direct, *document);
    }
    // Stays empty when decode throws, so a refusal by decode equals a refusal by the document
    // reader, and a refusal on one side only fails the comparison.
    std::optional<Batch> decoded;
    try {
        decoded = Batch::decode(text);
    } catch (...) {
    }
    EXPECT_EQ(decoded, document);

    // The same text is tried as a wire even when it was written as a batch. That also checks that
    // the direct reader does not accept a shape the document reader turns away.
    const std::optional<Wire> documentOne = documentWire(text);
    if (const std::optional<Wire> direct = BatchReader::wire(text)) {
        ASSERT_TRUE(documentOne.has_value());
        EXPECT_EQ(*direct, *documentOne);
    }
    std::optional<Wire> decodedOne;
    try {
        decodedOne = Wire::decode(text);
    } catch (...) {
    }
    EXPECT_EQ(decodedOne, documentOne);
}

// Overwrites the required members, whatever extra holds, and keeps its optional ones; fields is
// replaced only when empty. The times derive from seq, so wires differ from one another: seq 4
// gives an atWall ending in 004 and an atCount of 1.
Wire wireOf(std::int64_t seq, Wire::Values extra = {}) {
    extra.machine = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    extra.seq = seq;
    extra.atWall = 1'700'000'000'000 + seq;
    extra.atCount = seq % 3;
    extra.kind = "entry.edit";
    extra.table = "time_entry";
    extra.target = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    extra.op = "update";
    // In a raw string the backslashes are ordinary characters of fields. Encoding the wire escapes
    // them once more, so a reader has to undo exactly one layer and leave the inner escapes as
    // they are.
    if (extra.fields.empty()) extra.fields = R"({"note":"caf\u00e9 \/ \"quoted\"\n"})";
    return Wire(std::move(extra));
}

// Batches as Macs write them, with every optional member present in some wire and absent
// in others.
std::vector<Batch> writtenBatches() {
    std::vector<Batch> batches;
    // A batch without wires covers the empty array, which the numbered wires below cannot.
    batches.emplace_back("M", "W", std::vector<Wire>{});
    std::vector<Wire> wires;
    for (std::int64_t seq = 1; seq <= 6; ++seq) {
        Wire::Values extra;
        // Over seq 1 to 6, group is set on 2, 4 and 6, and groupEnd is false on 3, true on 6 and
        // absent elsewhere. Changing the count of wires can lose one of these combinations.
        if (seq % 2 == 0) extra.group = "G" + std::to_string(seq);
        if (seq % 3 == 0) extra.groupEnd = seq % 2 == 0;
        if (seq == 4)
            extra.seen = ActionSync::SeenMap{{"CCCCCCCC-0000-4000-8000-000000000003", 9},
                                             {"DDDDDDDD-0000-4000-8000-000000000004", -2}};
        if (seq == 5) {
            extra.origin = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
            extra.saw = R"({"note":"old"})";
            extra.background = true;
            extra.version = 2;
        }
        // Two multibyte characters after 2000 plain bytes make a reader that skips quickly over
        // ASCII stop correctly at the end of a long run. The text is not JSON, which is fine
        // because fields travels as a string.
        if (seq == 6) extra.fields = std::string(2000, 'x') + "\u00e9\u20ac";
        wires.push_back(wireOf(seq, std::move(extra)));
    }
    batches.emplace_back("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee",
                         "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", wires);
    return batches;
}

TEST(BatchReaderTest, ReadsWhatMacsWriteAsTheDocumentReaderDoes) {
    for (const Batch& batch : writtenBatches()) {
        const std::string text = batch.encoded();
        const std::optional<Batch> direct = BatchReader::batch(text);
        // Demands an answer here, since expectSameAsDocument alone would also pass for a direct
        // reader that declined everything.
        ASSERT_TRUE(direct.has_value()) << text;
        // Compares with the batch that was encoded, so an error shared by both readers, or one
        // made in writing, shows as well.
        EXPECT_EQ(*direct, batch);
        expectSameAsDocument(text);
        for (const Wire& wire : batch.wires) {
            const std::optional<Wire> one = BatchReader::wire(wire.encoded());
            ASSERT_TRUE(one.has_value()) << wire.encoded();
            EXPECT_EQ(*one, wire);
            expectSameAsDocument(wire.encoded());
        }
    }
}

TEST(BatchReaderTest, ReadsEscapesAndMultibyteTextsItself) {
    struct Case {
        std::string written;
        std::string read;
    };
    const std::vector<Case> cases = {
        {R"(a\"\\\/\b\f\n\r\t)", "a\"\\/\b\f\n\r\t"},
        {R"(\u0000\u00E9\u20ac\ud83d\ude00)", std::string(1, '\0') + "é€😀"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "é€😀\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        // The last value is the least 64-bit integer. Its digits without the sign are one more
        // than the greatest positive value, so a reader that gathers them as a signed positive
        // number and then negates would overflow.
        const std::string text =
            R"({"first":-0,"format":1,"last":-9223372036854775808,"machine":")" + c.written +
            R"(","wires":[],"writer":"w"})";
        const std::optional<Batch> read = BatchReader::batch(text);
        ASSERT_TRUE(read.has_value()) << text;
        // The first case keeps its lower-case a: reading leaves this key as written, although
        // constructing a Batch from a plain name puts it in upper case.
        EXPECT_EQ(read->machine, c.read);
        EXPECT_EQ(read->last, std::numeric_limits<std::int64_t>::min());
        expectSameAsDocument(text);
    }
}

TEST(BatchReaderTest, AgreesWithTheDocumentReaderOnTheFuzzSeeds) {
    // Climbs from this source file to the tests directory, so the source tree has to be present
    // where the test runs. A missing directory makes the iterator throw, which fails the test.
    const std::filesystem::path seeds =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz/corpus/SyncBatch";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        // Binary mode keeps the seed's bytes exact where text mode would translate line ends.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        // For an empty seed this sets the stream's fail state, yet str() still returns the empty
        // text, so such a seed is checked too.
        bytes << in.rdbuf();
        expectSameAsDocument(bytes.str());
        ++read;
    }
    // Without this an empty directory would pass with nothing compared.
    EXPECT_GT(read, 0) << "no seeds in " << seeds;
}

// Unusual but valid texts, and texts the document reader refuses: the direct reader gives
// each to the document reader, or reads what it reads.
TEST(BatchReaderTest, AgreesWithTheDocumentReaderOnUnusualAndBrokenTexts) {
    const std::string wire =
        R"({"atCount":0,"atWall":5,"background":false,"fields":"{}","kind":"k","machine":"m",)"
        R"("op":"o","seq":3,"table":"t","target":"11111111-2222-4333-8444-555555555555",)"
        R"("version":1})";
    // Drops the outer braces, so that {"a":1} becomes "a":1 and wireWith can put another member in
    // front.
    const std::string body = wire.substr(1, wire.size() - 2);
    // rest lands right after the writer's value, so it has to bring its own leading comma.
    const auto batchOf = [](const std::string& wires, const std::string& rest = "") {
        return R"({"first":3,"format":1,"last":3,"machine":"m","wires":[)" + wires +
               R"(],"writer":"w")" + rest + "}";
    };
    // The added member comes first. With "seq":4 the text holds 4 and then the wire's own 3, so
    // the two readers must settle a repeated member in the same way.
    const auto wireWith = [&](const std::string& member) {
        return "{" + member + "," + body + "}";
    };
    std::string lowerMachine = wire;
    // 13 is the length of "machine":"m" with its quotes: 9 for the key, 1 for the colon and 3 for
    // the value. It has to change together with the text searched for.
    lowerMachine.replace(lowerMachine.find(R"("machine":"m")"), 13,
                         R"("machine":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee")");
    // No outcome is recorded per text, only that the readers agree, so an entry can be added
    // without knowing whether it is valid. Integer entries sit just past the signed and unsigned
    // 64-bit limits. The entry with length 12 needs that count, 11 visible bytes and a NUL,
    // because the constructor from a plain literal stops at the NUL.
    const std::vector<std::string> texts = {
        batchOf(wire),
        batchOf(wire, R"(,"extra":{"deep":[[[[1]]]]})"),  // a member unknown
        batchOf(wire, R"(,"first":4)"),                   // a member twice
        batchOf(wireWith(R"("seq":4)")),                  // a wire member twice
        batchOf(wireWith(R"("note":"x")")),               // unknown in a wire
        batchOf(wireWith(R"("group":null,"groupEnd":null,"seen":null,"origin":null)")),
        batchOf(wireWith(R"("seen":{})")),
        // Keys that are not canonical yet: a lower-case machine, two spellings of one key.
        batchOf(lowerMachine),
        batchOf(lowerMachine + "," + lowerMachine),
        batchOf(wireWith(
            R"("seen":{"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee":5,"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE":2,"x":1})")),
        batchOf(wireWith(R"("seen":{"k":1,"k":2})")),
        batchOf(wireWith(R"("seen":{"k":1.5})")),
        batchOf(wireWith(R"("seen":[])")),
        batchOf(wireWith(R"("groupEnd":1)")),
        batchOf(wireWith(R"("group":7)")),
        batchOf(wireWith(R"("saw":false)")),
        R"({"first":3.0,"format":1,"last":3,"machine":"m","wires":[],"writer":"w"})",
        R"({"first":1e2,"format":1,"last":3,"machine":"m","wires":[],"writer":"w"})",
        R"({"first":9223372036854775808,"format":1,"last":3,"machine":"m","wires":[],"writer":"w"})",
        R"({"first":-9223372036854775808,"format":1,"last":9223372036854775807,"machine":"m","wires":[],"writer":"w"})",
        R"({"first":"3","format":1,"last":3,"machine":"m","wires":[],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":null,"wires":[],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"m","wires":{},"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"m","wires":[1],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"m","wires":[[]],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"m","wires":[]})",
        " \n\t" + batchOf(wire) + " \r\n",
        batchOf(wire) + " x",
        batchOf(wire) + batchOf(wire),
        batchOf(wire) + std::string(1, '\0'),
        std::string("{\"first\":3,\0", 12),
        R"({"first":3,"format":1,"last":3,"machine":"\u00e9\ud83d\ude00","wires":[],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"\ud83d","wires":[],"writer":"w"})",
        "{\"first\":3,\"format\":1,\"last\":3,\"machine\":\"\xff\",\"wires\":[],\"writer\":\"w\"}",
        wireWith(R"("target":"not an id")"),
        wireWith(R"("target":"11111111222243338444555555555555")"),
        "\xEF\xBB\xBF" + batchOf(wire),  // a byte-order mark
        R"({"first":-0,"format":01,"last":3,"machine":"m","wires":[],"writer":"w"})",
        R"({"first":-0,"format":1,"last":-,"machine":"m","wires":[],"writer":"w"})",
        R"({"first":18446744073709551616,"format":1,"last":3,"machine":"m","wires":[],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"a\"\\\/\b\f\n\r\t\u0000\u00E9","wires":[],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"\x","wires":[],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"\u12G4","wires":[],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"\udc00","wires":[],"writer":"w"})",
        R"({"first":3,"format":1,"last":3,"machine":"\ud800\u0041","wires":[],"writer":"w"})",
        "{\"first\":3,\"format\":1,\"last\":3,\"machine\":\"\t\",\"wires\":[],\"writer\":\"w\"}",
        R"({"first":3,"format":1,"last":3,"machine":"m","wires":[],"writer":"w",})",
        R"({"first":3,"format":1,"last":3,"machine":"m","wires":[,],"writer":"w"})",
        R"({"first":3 "format":1,"last":3,"machine":"m","wires":[],"writer":"w"})",
        batchOf(wireWith(R"("groupEnd":tru)")),
        batchOf(wireWith(R"("groupEnd":nul)")),
        // Overlong, surrogate, past U+10FFFF, cut short, and well-formed multibyte texts.
        "{\"first\":3,\"format\":1,\"last\":3,\"machine\":\"\xC0\xAF\",\"wires\":[],\"writer\":"
        "\"w\"}",
        "{\"first\":3,\"format\":1,\"last\":3,\"machine\":\"\xE0\x80\xAF\",\"wires\":[],\"writer\":"
        "\"w\"}",
        "{\"first\":3,\"format\":1,\"last\":3,\"machine\":\"\xED\xA0\x80\",\"wires\":[],\"writer\":"
        "\"w\"}",
        "{\"first\":3,\"format\":1,\"last\":3,\"machine\":\"\xF4\x90\x80\x80\",\"wires\":[],"
        "\"writer\":\"w\"}",
        "{\"first\":3,\"format\":1,\"last\":3,\"machine\":\"\xE2\x82\",\"wires\":[],\"writer\":"
        "\"w\"}",
        "{\"first\":3,\"format\":1,\"last\":3,\"machine\":"
        "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\",\"wires\":[],\"writer\":\"w\"}",
        "[]",
        "null",
        "",
        "{",
        std::string(100, '[') + std::string(100, ']'),
    };
    for (const std::string& text : texts) expectSameAsDocument(text);

    // Keys not canonical yet are read directly too, made canonical as every wire's are.
    const std::optional<Batch> lower = BatchReader::batch(batchOf(lowerMachine));
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->wires.at(0).machine, "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    // Both spellings become one upper-case key, and the entry left holds 5, not 2. Going through
    // BatchReader directly shows that it does this merging itself.
    const std::optional<Batch> merged = BatchReader::batch(batchOf(wireWith(
        R"("seen":{"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee":5,"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE":2})")));
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->wires.at(0).seen,
              (ActionSync::SeenMap{{"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", 5}}));
}

// Every cut of a written batch, and every byte of it dropped or turned into a quote, a
// brace, a digit, a backslash, a control byte or a lead byte of UTF-8: texts broken in
// every place the reader passes, and special bytes at every offset of a long string.
TEST(BatchReaderTest, AgreesWithTheDocumentReaderOnEveryCutAndDamagedByte) {
    // A small wire keeps the text short, since the work grows with the square of its length, while
    // seen, groupEnd and the default fields still bring in a nested object, a boolean and escapes.
    const Wire wire = wireOf(1, {.seen = ActionSync::SeenMap{{"k", 1}}, .groupEnd = true});
    const std::string text = Batch("m", "w", {wire}).encoded();
    // Runs one past the last byte so that the uncut text is compared as well; the break then stops
    // before there is no byte to damage. A text of n bytes gives 10n + 1 comparisons: 4001 for 400
    // bytes.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        expectSameAsDocument(text.substr(0, at));
        if (at == text.size()) break;
        std::string dropped = text;
        dropped.erase(at, 1);
        expectSameAsDocument(dropped);
        // Not every replacement breaks the text: a 7 put over a digit leaves a valid batch with
        // another number, which both readers must then read alike. \xC3 announces a second byte
        // that the ASCII after it cannot supply.
        for (char instead : {'"', '}', ']', '7', ',', '\\', '\x01', '\xC3'}) {
            std::string damaged = text;
            damaged[at] = instead;
            expectSameAsDocument(damaged);
        }
    }
}

}  // namespace
}  // namespace quib::BatchReaderTest
