/*
 * Pins down the text forms used in a path folder: batch and claim names, their copies, iCloud
 * placeholders, keys and the JSON inside a claim. Small helpers build a batch name, and most tests
 * then walk a table that pairs a good or damaged text with the expected result, where nullopt
 * means refused. The forms lean on one another: a claim's contents carry a batch name, and a copy
 * or placeholder resolves to the name it stands for. The tests share only constant strings, so
 * they can run in any order.
 */
#include "sync/PathNames.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sync/ClaimFile.hpp"

namespace quib::PathNamesTest {
namespace {

// Batch names need the writer in upper-case hex. The lower-case twin is the same UUID, kept to
// show that a batch name carrying it is refused.
const std::string writer = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const std::string writerLower = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Pads with zeros on the left, so "4" becomes eighteen zeros and a 4. The number may have at most
// 19 characters: the subtraction is unsigned and would wrap to a huge count.
std::string digits19(const std::string& number) {
    return std::string(19 - number.size(), '0') + number;
}

// With a 36-character writer the name has 86 characters: 19 + 1 + 19 + 1 + 36, then 10 for the
// suffix. Nothing is validated here, so tests can also build names that must be refused.
std::string batchNameOf(const std::string& first, const std::string& last,
                        const std::string& by = writer) {
    return digits19(first) + "-" + digits19(last) + "-" + by + ".quibbatch";
}

TEST(PathNamesTest, BatchNamesParseOnlyInTheirExactForm) {
    struct Case {
        std::string name;
        std::optional<BatchName> parsed;
    };
    const std::string max = "9223372036854775807";
    // Nineteen digits are not enough by themselves: 9223372036854775808 has the right width but is
    // one past the int64 maximum. First must be at least 1 and no greater than last. Dropping the
    // leading character leaves an 18-digit number, while the plus case keeps the width at 19 and
    // puts a sign where a digit belongs.
    const std::vector<Case> cases = {
        {batchNameOf("1", "4"), BatchName{1, 4, writer}},
        {batchNameOf(max, max), BatchName{std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::max(), writer}},
        {batchNameOf("1", "4", writerLower), std::nullopt},
        {batchNameOf("0", "4"), std::nullopt},
        {batchNameOf("5", "4"), std::nullopt},
        {batchNameOf("9999999999999999999", "9999999999999999999"), std::nullopt},
        {batchNameOf("9223372036854775808", "9223372036854775808"), std::nullopt},
        {batchNameOf("1", "4").substr(1), std::nullopt},
        {batchNameOf("1", "4") + " ", std::nullopt},
        {digits19("1") + "_" + digits19("4") + "-" + writer + ".quibbatch", std::nullopt},
        {digits19("1") + "-" + digits19("4") + "-" + "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEG" +
             ".quibbatch",
         std::nullopt},
        // Hyphens where the UUID has hex digits: every byte allowed, still no UUID.
        {digits19("1") + "-" + digits19("4") + "-" + std::string(36, '-') + ".quibbatch",
         std::nullopt},
        {"+000000000000000001-" + digits19("4") + "-" + writer + ".quibbatch", std::nullopt},
        {".quibbatch", std::nullopt},
        {"", std::nullopt},
    };
    // The yes-or-no check and the shortcut for last must agree with the full parser on every row,
    // refused names included.
    for (const Case& c : cases) {
        EXPECT_EQ(parseBatchName(c.name), c.parsed) << c.name;
        EXPECT_EQ(isBatchName(c.name), c.parsed.has_value()) << c.name;
        const std::optional<std::int64_t> last =
            c.parsed ? std::optional<std::int64_t>(c.parsed->last) : std::nullopt;
        EXPECT_EQ(batchNameLast(c.name), last) << c.name;
    }
}

TEST(PathNamesTest, ClaimNamesAndCacheKeysAreNineteenDigits) {
    const std::string zeros(19, '0');
    EXPECT_EQ(claimName(5), std::string(18, '0') + "5.claim");
    // Zero and negative numbers both give the all-zero name. parseClaimName refuses that name
    // below, so only numbers from 1 up survive a round trip.
    EXPECT_EQ(claimName(0), zeros + ".claim");
    EXPECT_EQ(claimName(-5), zeros + ".claim");
    EXPECT_EQ(claimName(std::numeric_limits<std::int64_t>::max()), "9223372036854775807.claim");
    EXPECT_EQ(claimCacheKey("KEY", 5), "KEY/" + std::string(18, '0') + "5");

    struct Case {
        std::string name;
        std::optional<std::int64_t> seq;
    };
    // Twenty ones fail on width alone. The "-5" case has exactly 19 characters before the suffix,
    // so only the sign is wrong, and ".Claim" shows that the suffix is case-sensitive.
    const std::vector<Case> cases = {
        {claimName(5), 5},
        {"9223372036854775807.claim", std::numeric_limits<std::int64_t>::max()},
        {zeros + ".claim", std::nullopt},
        {"9223372036854775808.claim", std::nullopt},
        {"9999999999999999999.claim", std::nullopt},
        {std::string(20, '1') + ".claim", std::nullopt},
        {std::string(18, '0') + "5.Claim", std::nullopt},
        {std::string(17, '0') + "-5.claim", std::nullopt},
        {".claim", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseClaimName(c.name), c.seq) << c.name;
    }
}

TEST(PathNamesTest, EveryDigitAndWriterCharacterOfANameIsChecked) {
    // Numbers of every length round trip through a claim's name and a batch's.
    std::vector<std::int64_t> numbers = {1, 9, 10, 99, 100, 12345678, 123456789,
                                         std::numeric_limits<std::int64_t>::max()};
    std::int64_t power = 1;
    // Each power of ten is tried with its neighbours, because the digit count changes there: 999,
    // 1000 and 1001, for instance.
    for (int zeros = 0; zeros <= 18; ++zeros) {
        // Skips 0, which no claim or batch name may hold.
        if (power > 1) numbers.push_back(power - 1);
        numbers.push_back(power);
        numbers.push_back(power + 1);
        // Stops at 10^18, the largest power of ten that fits; one more multiplication would
        // overflow the signed type.
        if (zeros < 18) power *= 10;
    }
    for (std::int64_t number : numbers) {
        EXPECT_EQ(parseClaimName(claimName(number)), number) << number;
        const std::string text = std::to_string(number);
        EXPECT_EQ(parseBatchName(batchNameOf(text, text)), (BatchName{number, number, writer}))
            << number;
    }
    // A byte just outside the digits, or far from them, at any place of either number.
    const std::string near = {'/', ':', ' ', '\0', static_cast<char>(0x80),
                              static_cast<char>(0xB5), static_cast<char>(0x36 + 0x80), 'a'};
    // Two of these bytes, 0xB5 and 0xB6, are the digits 5 and 6 with the top bit set, so a check
    // that ignored that bit would accept them. The NUL is really part of the string, since it is
    // built from a list of characters and not from a C string.
    for (std::size_t at = 0; at < 19; ++at) {
        for (char c : near) {
            std::string number = digits19("1234567");
            number[at] = c;
            EXPECT_EQ(parseClaimName(number + ".claim"), std::nullopt) << at << " " << int(c);
            EXPECT_EQ(parseBatchName(number + "-" + digits19("9") + "-" + writer + ".quibbatch"),
                      std::nullopt)
                << at << " " << int(c);
        }
    }
    // Anything but upper-case hex where the writer's digits stand.
    for (std::size_t at = 0; at < writer.size(); ++at) {
        // The fixed hyphens are left alone: the list below contains a hyphen, and putting it where
        // one already stands would give a valid name.
        if (writer[at] == '-') continue;
        // '/' and ':' lie just outside the digits, '@' and 'G' just outside A to F.
        for (char c : {'a', 'G', '-', '/', ':', '@', '\0'}) {
            std::string by = writer;
            by[at] = c;
            EXPECT_EQ(parseBatchName(batchNameOf("1", "4", by)), std::nullopt) << by;
        }
    }
}

TEST(PathNamesTest, CopiesOfBatchesAndClaimsNameTheirBaseWhenTheyCan) {
    const std::string batch = batchNameOf("1", "4");
    // The first 76 characters are everything before ".quibbatch", so a copy mark can be put
    // between writer and suffix.
    const std::string stem = batch.substr(0, 76);
    const std::string claim = claimName(5);
    struct Case {
        std::string name;
        std::optional<CopyName> copy;
    };
    // There are three outcomes: nullopt for a name that is no copy, a CopyName without a base for
    // a copy whose original cannot be told, and one with its base. The flag is true for claims.
    // Claims are held to more than batches: "a.quibbatch" counts as a copy, but "abc (1).claim"
    // does not, as it lacks the 19 digits. All-zero digits do count, yet yield no base because no
    // claim has number 0.
    const std::vector<Case> cases = {
        {batch, std::nullopt},
        {claim, std::nullopt},
        {stem + " (1).quibbatch", CopyName{batch, false}},
        {batch + " 2", CopyName{batch, false}},
        {batchNameOf("1", "4", writerLower), CopyName{std::nullopt, false}},
        {"a.quibbatch", CopyName{std::nullopt, false}},
        {std::string(18, '0') + "5 (1).claim", CopyName{claim, true}},
        {std::string(19, '0') + " (1).claim", CopyName{std::nullopt, true}},
        {std::string(20, '1') + ".claim", std::nullopt},
        {"notes.txt", std::nullopt},
        {"abc (1).claim", std::nullopt},
        // Whatever goes on past the suffix but a client's mark is some other file.
        {batch + ".x", std::nullopt},
        {stem + " (1).quibbatch.tmp", std::nullopt},
        {claim + ".bak", std::nullopt},
        {claim + " 2", CopyName{claim, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copyBase(c.name), c.copy) << c.name;
    }
}

TEST(PathNamesTest, PlaceholdersStandOnlyForThePathsOwnFiles) {
    const std::string batch = batchNameOf("1", "4");
    struct Case {
        std::string name;
        std::optional<std::string> target;
    };
    // Both the leading dot and the ".icloud" ending are required, and what is left between them
    // must be a claim name, a batch name, "quib-path.json" or an upper-case UUID.
    const std::vector<Case> cases = {
        {"." + claimName(5) + ".icloud", claimName(5)},
        {"." + batch + ".icloud", batch},
        {".quib-path.json.icloud", "quib-path.json"},
        {"." + writer + ".icloud", writer},
        {"." + writerLower + ".icloud", std::nullopt},
        {".notes.txt.icloud", std::nullopt},
        {"..icloud", std::nullopt},
        {claimName(5) + ".icloud", std::nullopt},
        {"." + claimName(5), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placeholderTarget(c.name), c.target) << c.name;
    }
}

TEST(PathNamesTest, SnapshotCutReadsTheKeysLastTwelveCharactersAsHex) {
    struct Case {
        std::string key;
        std::optional<std::int64_t> cut;
    };
    // 1F4 is 1 * 256 + 15 * 16 + 4 = 500. A shorter key is read whole, a leading minus is
    // honoured, and a lone sign gives nothing. In the final case the literal is split because a
    // hex escape would otherwise swallow the digits after it; the 13 characters that follow leave
    // the two-byte one outside the last twelve.
    const std::vector<Case> cases = {
        {"00000000-1A2B-43C4-8D5E-0000000001F4", 500},
        {"00000000-1A2B-43C4-8D5E-018BCFE56800", 1'700'000'000'000},
        {"00000000-1A2B-43C4-8D5E-0000000001f4", 500},
        {"00000000-1A2B-43C4-8D5E-GHIJKLMNOPQR", std::nullopt},
        {"1f4", 500},
        {"-1f4", -500},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"00000000-1A2B-43C4-8D5E-00000 0001F4", std::nullopt},
        // A multi-byte character among the last twelve is no digit, whatever its bytes.
        {"FFFFFFFFFFFF\xC3\xA9", std::nullopt},
        {"\xC3\xA9"
         "00000000001F4",
         500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapshotCut(c.key), c.cut) << c.key;
    }
}

TEST(PathNamesTest, AClaimIsWrittenByteExactAndReadBackStrictly) {
    const std::string batch = batchNameOf("5", "9");
    const ClaimFile file{.format = 1, .batch = batch, .length = 1234};
    // Keys come out in alphabetical order without spaces, and the unset path is left out
    // altogether.
    EXPECT_EQ(file.encoded(), "{\"batch\":\"" + batch + "\",\"format\":1,\"length\":1234}");
    EXPECT_EQ(decodeClaim(file.encoded(), 5, false), (ClaimRead{batch, 1234}));

    // Format and length go in unquoted, so a case can supply a fraction or a quoted string where
    // an integer belongs.
    auto claimText = [&](const std::string& format, const std::string& length,
                         const std::string& name) {
        return "{\"batch\":\"" + name + "\",\"format\":" + format + ",\"length\":" + length + "}";
    };
    struct Case {
        std::string text;
        std::int64_t expected;
        bool anyFirst;
        bool valid;
    };
    // Formats above 1 are still read, but 0 is not; a length of 0 is fine, a negative one is not.
    // The batch starts at 5, so expecting 6 fails unless anyFirst waives that comparison. Trailing
    // text after the object spoils the whole claim.
    const std::vector<Case> cases = {
        {claimText("7", "10", batch), 5, false, true},
        {claimText("1", "0", batch), 5, false, true},
        {claimText("0", "10", batch), 5, false, false},
        {claimText("1", "-1", batch), 5, false, false},
        {claimText("1", "10", batch), 6, false, false},
        {claimText("1", "10", batch), 6, true, true},
        {claimText("1", "10", batchNameOf("5", "9", writerLower)), 5, false, false},
        {claimText("1", "1.5", batch), 5, false, false},
        {claimText("1", "9223372036854775808", batch), 5, false, false},
        {claimText("\"1\"", "10", batch), 5, false, false},
        {"{\"batch\":\"" + batch + "\",\"format\":1}", 5, false, false},
        {"[]", 5, false, false},
        {"", 5, false, false},
        {claimText("1", "10", batch) + "x", 5, false, false},
        {std::string(100, '[') + std::string(100, ']'), 5, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeClaim(c.text, c.expected, c.anyFirst).has_value(), c.valid) << c.text;
    }
}

// A claim names the start of the folder its Mac joined; one of an earlier build names none,
// and a name that is no start's id counts as none. Bytes that are no claim tell nothing.
TEST(PathNamesTest, AClaimNamesTheStartItWasPlacedUnder) {
    const std::string batch = batchNameOf("5", "9");
    const std::string start = "11111111-1111-4111-8111-111111111111";
    const ClaimFile file{.format = 1, .batch = batch, .length = 1234, .path = start};
    EXPECT_EQ(file.encoded(), "{\"batch\":\"" + batch +
                                  "\",\"format\":1,\"length\":1234,\"path\":\"" + start + "\"}");
    // The claim check of every earlier build reads it as it reads any claim.
    EXPECT_EQ(decodeClaim(file.encoded(), 5, false), (ClaimRead{batch, 1234}));

    // The argument is a raw fragment with its own leading comma, so an empty string gives a claim
    // without a path.
    const auto claimWith = [&](const std::string& path) {
        return "{\"batch\":\"" + batch + "\",\"format\":1,\"length\":10" + path + "}";
    };
    // An outer nullopt means the text is no claim; an inner one means a claim that names no usable
    // start. A bad path therefore costs only the start, whereas a missing length rejects
    // everything, even beside a good batch and start. The lower-case "a" ending one id is enough
    // to make it unusable.
    const struct {
        std::string text;
        std::optional<ClaimedUnder> under;
    } cases[] = {
        {file.encoded(), ClaimedUnder{batch, start}},
        {claimWith(""), ClaimedUnder{batch, std::nullopt}},
        {claimWith(",\"path\":\"" + std::string("11111111-1111-4111-8111-11111111111a") + "\""),
         ClaimedUnder{batch, std::nullopt}},
        {claimWith(",\"path\":7"), ClaimedUnder{batch, std::nullopt}},
        {claimWith(",\"path\":\"elsewhere\""), ClaimedUnder{batch, std::nullopt}},
        {"{\"batch\":\"" + batch + "\",\"format\":1,\"path\":\"" + start + "\"}", std::nullopt},
        {"not a claim", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(decodeClaimedUnder(item.text), item.under) << item.text;
    }
}

TEST(PathNamesTest, CanonicalKeysAreUpperCaseUuidsOrUpperCasedText) {
    EXPECT_EQ(canonicalKey(writerLower), writer);
    // Text that is no UUID is not refused here, only upper-cased.
    EXPECT_EQ(canonicalKey("laptop"), "LAPTOP");
}

}  // namespace
}  // namespace quib::PathNamesTest
