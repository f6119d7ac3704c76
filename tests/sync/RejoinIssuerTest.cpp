/*
 * Drives Issuer::issue, which turns an action into a numbered wire and appends it to the issuer's
 * list. Much of the work concerns size: a wire over the byte budget has its saw values replaced by
 * digests, then by "?", until it fits, and otherwise the call throws. The helpers build wires that
 * land exactly on the budget, so a difference of one byte changes the outcome. A slow reference
 * version of the shrinking is compared with the issuer on generated input, and the last case
 * checks that a failed call uses up no number.
 */
#include "sync/RejoinIssuer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/SettleRecords.hpp"
#include "actionlog/StrictGuard.hpp"
#include "sync/RejoinDigest.hpp"

namespace quib::rejoinIssuerTest {
namespace {

using Rejoin::Issuer;
using Saw = std::map<std::string, std::string>;

const std::string keyA = "AAAAAAAA-0000-4000-8000-00000000000A";
const std::string keyB = "BBBBBBBB-0000-4000-8000-00000000000B";
const Uuid target = *Uuid::parse("E0000000-0000-4000-8000-000000000001");

// Only the machine, fields and saw vary. The kind, group, table, target and op must stay the same
// as in sizeWith, because their text counts towards the encoded size that fieldsFitting calculates
// with.
Issuer::Action action(const std::string& machine, std::string fields = "{\"note\":\"'n'\"}",
                      std::optional<std::string> saw = std::nullopt) {
    return Issuer::Action{.machine = machine,
                          .kind = "entry.edit",
                          .group = "g",
                          .table = "time_entry",
                          .target = target,
                          .op = "update",
                          .fields = std::move(fields),
                          .background = false,
                          .seen = std::nullopt,
                          .groupEnd = true,
                          .origin = std::nullopt,
                          .saw = std::move(saw)};
}

// The letter x needs no escaping, so each extra unit of length adds exactly one byte to the
// encoded wire.
std::string noteFields(std::size_t length) {
    return encodeFieldsJSON({{"note", "'" + std::string(length, 'x') + "'"}});
}

// The encoded size of the wire the issuer would make first with these fields and saw.
std::int64_t sizeWith(const std::string& fields, const Saw& saw) {
    // The seq, wall time and count are those a default Issuer gives its first wire. Other numbers
    // could take more digits and shift the size.
    ActionSync::Wire wire(ActionSync::Wire::Values{.machine = keyA,
                                                   .seq = 1,
                                                   .atWall = 0,
                                                   .atCount = 0,
                                                   .kind = "entry.edit",
                                                   .group = "g",
                                                   .table = "time_entry",
                                                   .target = target,
                                                   .op = "update",
                                                   .fields = fields,
                                                   .version = 1,
                                                   .groupEnd = true,
                                                   .saw = encodeFieldsJSON(saw)});
    return static_cast<std::int64_t>(wire.encoded().size());
}

// Note fields padded so that the wire with `fitting` as its saw is exactly at the budget.
std::string fieldsFitting(const Saw& fitting) {
    const std::int64_t budget = Batch::maxWireBytes(keyA);
    // Measured with an empty note, so what is left of the budget is the number of x's to add. With
    // a budget of 1000 and a base of 400, the note would get 600. The base must not exceed the
    // budget, since the difference is cast to an unsigned type.
    const std::int64_t base = sizeWith(noteFields(0), fitting);
    return noteFields(static_cast<std::size_t>(budget - base));
}

TEST(RejoinIssuerTest, NumbersPerMachineAndCountsAcrossMachines) {
    Issuer issuer{.wires = {}, .seqs = {}, .atWall = 5000, .atCount = 7};
    issuer.issue(action(keyA));
    issuer.issue(action(keyB));
    issuer.issue(action(keyA));
    ASSERT_EQ(issuer.wires.size(), 3u);
    EXPECT_EQ(issuer.wires[0].seq, 1);
    EXPECT_EQ(issuer.wires[1].seq, 1);
    EXPECT_EQ(issuer.wires[2].seq, 2);
    EXPECT_EQ(issuer.wires[0].atCount, 7);
    EXPECT_EQ(issuer.wires[1].atCount, 8);
    EXPECT_EQ(issuer.wires[2].atCount, 9);
    // atCount holds the next count to hand out, so it stands at 10 after 7, 8 and 9 were used.
    // seqs differs: it holds the last number given to each machine.
    EXPECT_EQ(issuer.atCount, 10);
    for (const auto& wire : issuer.wires) {
        EXPECT_EQ(wire.atWall, 5000);
        EXPECT_EQ(wire.version, 1);
        EXPECT_EQ(wire.groupEnd, true);
    }
    EXPECT_EQ(issuer.wires.back().id(), keyA + ":2");
    EXPECT_EQ(issuer.seqs, (std::map<std::string, std::int64_t>{{keyA, 2}, {keyB, 1}}));
}

TEST(RejoinIssuerTest, KeysAndSeenClocks) {
    Issuer issuer;
    const std::string lower = "aaaaaaaa-0000-4000-8000-00000000000a";
    Issuer::Action first = action(lower);
    // An empty clock is left off the wire altogether, as the check on seen below shows.
    first.seen = ActionSync::SeenMap{};
    issuer.issue(first);
    EXPECT_EQ(issuer.wires[0].machine, keyA);
    // The wire carries the upper-case key, but seqs is filed under the text the action brought.
    EXPECT_EQ(issuer.seqs, (std::map<std::string, std::int64_t>{{lower, 1}}));
    EXPECT_FALSE(issuer.wires[0].seen);

    Issuer::Action second = action(keyA);
    // lower and keyA are two spellings of one key with different counts. They become one entry
    // with 5, the larger count, and "k", which is no UUID, passes through unchanged.
    second.seen = ActionSync::SeenMap{{"k", 3}, {lower, 2}, {keyA, 5}};
    issuer.issue(second);
    // The upper-case spelling is a key of its own in seqs; the seen keys meet in one.
    EXPECT_EQ(issuer.wires[1].seq, 1);
    EXPECT_EQ(issuer.wires[1].seen, (ActionSync::SeenMap{{"k", 3}, {keyA, 5}}));
}

TEST(RejoinIssuerTest, AFittingWireKeepsItsSawByteForByte) {
    Issuer issuer;
    // The odd spacing and b before a would not survive being parsed into a sorted map and encoded
    // again, so equality shows that a fitting saw is left alone.
    const std::string saw = "{ \"b\" : \"'1'\", \"a\":\"'2'\" }";
    issuer.issue(action(keyA, "{}", saw));
    EXPECT_EQ(issuer.wires[0].saw, saw);
}

TEST(RejoinIssuerTest, DigestsTheLongestValuesUntilTheWireFits) {
    // a and b tie at 500 bytes, so the name decides and a goes first. Each of those digests saves
    // 500 - 72 = 428 bytes. c has 80 bytes, just over the 72 of a digest, and still saves 8.
    const Saw saw = {
        {"b", std::string(500, 'b')}, {"a", std::string(500, 'a')}, {"c", std::string(80, 'c')}};
    Saw aDone = saw;
    aDone["a"] = Rejoin::digest(saw.at("a"));
    Saw abDone = aDone;
    abDone["b"] = Rejoin::digest(saw.at("b"));
    Saw allDone = abDone;
    allDone["c"] = Rejoin::digest(saw.at("c"));
    struct Case {
        const char* name;
        Saw fitting;  // the saw at which the wire just fits
        Saw expected;
    };
    const std::vector<Case> cases = {
        {"a first, then it fits", aDone, aDone},
        {"b after a", abDone, abDone},
        {"then c", allDone, allDone},
    };
    for (const Case& c : cases) {
        Issuer issuer;
        // The fields are padded for the shrunken saw but issued with the full one. In the first
        // case the wire starts 428 bytes over, and digesting a brings it exactly to the budget.
        // One step fewer would not fit, and one more would give a different saw.
        issuer.issue(action(keyA, fieldsFitting(c.fitting), encodeFieldsJSON(saw)));
        ASSERT_EQ(issuer.wires.size(), 1u) << c.name;
        EXPECT_EQ(issuer.wires[0].saw, encodeFieldsJSON(c.expected)) << c.name;
        EXPECT_TRUE(Batch::fitsAlone(issuer.wires[0])) << c.name;
    }
}

TEST(RejoinIssuerTest, DropsTheLongestCurrentValuesLast) {
    // Longer than a digest, but a value beginning with # is not digested, because sameValue would
    // not match it through one. It can only be dropped.
    const std::string hashLike = "#" + std::string(99, 'h');
    const std::string digestLong = std::string(500, 'y');
    // Exactly as long as a digest, so digesting it would gain nothing and it is passed over in the
    // first round.
    const std::string seventyTwo(72, 'z');
    const Saw saw = {{"x", hashLike}, {"y", digestLong}, {"z", seventyTwo}, {"w", "'s'"}};
    // Digesting y is not enough; x (100 bytes) goes first, then y and z (72 bytes) by name.
    Saw xDropped = saw;
    // From here y ranks by the 72 bytes of its digest, not by its former 500. Ranked by the old
    // length it would be dropped before x.
    xDropped["y"] = Rejoin::digest(digestLong);
    xDropped["x"] = "?";
    Saw yDropped = xDropped;
    yDropped["y"] = "?";
    Saw zDropped = yDropped;
    zDropped["z"] = "?";
    // The value of w stays in all three cases, as it is the shortest and the wire fits before its
    // turn comes.
    for (const Saw& expected : {xDropped, yDropped, zDropped}) {
        Issuer issuer;
        issuer.issue(action(keyA, fieldsFitting(expected), encodeFieldsJSON(saw)));
        EXPECT_EQ(issuer.wires.at(0).saw, encodeFieldsJSON(expected));
    }
}

// The shrinking as the rules state it, each step measured by encoding the whole wire.
std::optional<std::string> referenceSaw(ActionSync::Wire wire) {
    if (Batch::fitsAlone(wire)) return wire.saw;
    // The wire must have a saw once it does not fit. One that cannot be read becomes an empty map,
    // which leaves nothing to shrink and ends in nullopt.
    Saw saw = Settle::fieldTexts(*wire.saw).value_or(Saw{});
    // The first pass digests and the second drops. The order is collected afresh for each, so the
    // second pass sees the lengths the digests left behind.
    for (bool digests : {true, false}) {
        std::vector<std::pair<std::size_t, std::string>> order;
        for (const auto& [field, value] : saw) {
            if (value == "?") continue;
            // A digest has 72 bytes, so a value of that length or less would not get shorter.
            if (digests && (value.size() <= 72 || value.starts_with('#'))) continue;
            order.emplace_back(value.size(), field);
        }
        // Longest first, equal lengths by name. The length is that of the raw value, not of its
        // escaped form, which can be longer.
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        for (const auto& [length, field] : order) {
            saw[field] = digests ? Rejoin::digest(saw[field]) : "?";
            wire.saw = encodeFieldsJSON(saw);
            if (Batch::fitsAlone(wire)) return wire.saw;
        }
    }
    return std::nullopt;
}

TEST(RejoinIssuerTest, ShrinkingMeasuresAsTheWholeEncodingWould) {
    // The fixed seed gives the same number sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 random(7);
    // Quotes, backslashes and control characters grow when escaped, and some pieces are
    // multi-byte, broken or cut-off UTF-8. With these, the raw length of a value says little about
    // its encoded length.
    const std::vector<std::string> pieces = {"a", "\"",   "\\",       "/", "\n", "\x01",  "é",
                                             "€", "\xff", "\xe2\x82", "'", "#",  "\u2028"};
    // Whole pieces are added, so the result can run up to two bytes past the length asked for.
    auto text = [&](std::size_t length) {
        std::string out;
        while (out.size() < length) out += pieces[random() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 40; ++round) {
        Saw saw;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            // Short values start from 60 to 89 bytes and so fall on both sides of the 72-byte
            // limit; long ones start from 2000 to 51999. A name drawn twice overwrites the earlier
            // value, so a saw may hold fewer than count fields.
            saw[text(1 + random() % 3)] =
                text(random() % 2 ? 60 + random() % 30 : 2000 + random() % 50000);
        }
        const std::string sawText = encodeFieldsJSON(saw);
        // Fields that leave the saw between nothing and a little more than all of it.
        const std::int64_t budget = Batch::maxWireBytes(keyA);
        const std::int64_t bare = sizeWith(noteFields(0), {});
        // For a saw text of 100 bytes this gives 0 to 399. At 0 even dropping each value cannot
        // make the wire fit, while high values often need no shrinking.
        const std::int64_t room = static_cast<std::int64_t>(random() % (sawText.size() * 2 + 200));
        // A large saw can ask for more room than the budget has, so the padding stops at zero and
        // the cast below stays valid.
        const std::int64_t pad = std::max<std::int64_t>(0, budget - bare - room);
        Issuer::Action wanted = action(keyA, noteFields(static_cast<std::size_t>(pad)), sawText);
        ActionSync::Wire reference(ActionSync::Wire::Values{.machine = keyA,
                                                            .seq = 1,
                                                            .atWall = 0,
                                                            .atCount = 0,
                                                            .kind = wanted.kind,
                                                            .group = wanted.group,
                                                            .table = wanted.table,
                                                            .target = wanted.target,
                                                            .op = wanted.op,
                                                            .fields = wanted.fields,
                                                            .version = 1,
                                                            .groupEnd = true,
                                                            .saw = sawText});
        const std::optional<std::string> expected = referenceSaw(reference);
        Issuer issuer;
        if (!expected) {
            // Where the reference finds no saw that fits, issue must throw instead of adding a
            // wire.
            EXPECT_THROW(issuer.issue(wanted), ChangeTooLarge) << round;
            continue;
        }
        issuer.issue(wanted);
        EXPECT_EQ(issuer.wires.at(0).saw, expected) << round;
    }
}

TEST(RejoinIssuerTest, TooLargeFailsAndLeavesTheIssuerAsItWas) {
    const std::string huge = noteFields(1'000'000);
    // No saw, an array, a value that is a number instead of text, and a saw that can shrink but
    // not by enough. The note alone is over the budget, so each of them must end in the same
    // error.
    const std::vector<std::optional<std::string>> saws = {
        std::nullopt,
        std::string("[\"'a'\"]"),
        std::string("{\"a\":1}"),
        encodeFieldsJSON({{"a", std::string(1000, 'a')}}),
    };
    for (const auto& saw : saws) {
        Issuer issuer{.wires = {}, .seqs = {}, .atWall = 1, .atCount = 4};
        issuer.issue(action(keyA));
        // Copied after one successful issue, so the comparison covers a list, a seq and a count
        // that are already in use.
        const Issuer before = issuer;
        try {
            issuer.issue(action(keyA, huge, saw));
            ADD_FAILURE() << "no failure for " << saw.value_or("no saw");
        } catch (const ChangeTooLarge& error) {
            EXPECT_STREQ(error.what(),
                         "This change is too large to sync (over 900 KB). Shorten the note and "
                         "try again.");
        }
        EXPECT_EQ(issuer.wires, before.wires);
        EXPECT_EQ(issuer.seqs, before.seqs);
        EXPECT_EQ(issuer.atCount, before.atCount);
        issuer.issue(action(keyA));
        // The failed call took neither a seq nor a count. The first wire had seq 1 and count 4,
        // and this one continues with 2 and 5, leaving no gap.
        EXPECT_EQ(issuer.wires.back().seq, 2);
        EXPECT_EQ(issuer.wires.back().atCount, 5);
    }
}

}  // namespace
}  // namespace quib::rejoinIssuerTest
