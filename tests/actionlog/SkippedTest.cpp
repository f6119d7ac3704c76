/*
 * Checks how a file that a reader passed over is described and what it means for joining. One
 * Skipped item answers questions about itself from its reason, key and claim fields, and the
 * static any... functions put such questions to a whole list. The JSON tests cover the round trip
 * and the input that decoding refuses. The cases lean on claimAwaiting and change one field at a
 * time, so each result can be traced to that field.
 */
#include "actionlog/Skipped.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JsonDecodeError.hpp"

namespace quib::SkippedTest {
namespace {

// The two keys are the main contrast in these tests: an otherwise equal waiting claim stops a join
// under the machine key, but not under the snapshot key.
const std::string machineKey = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const std::string snapshotKeyText = "00000000-1A2B-43C4-8D5E-018BCFE56800";

// A claim that reads and names a batch not there: it states that batch's length.
Skipped claimAwaiting(std::optional<std::string> key) {
    // claimLength is set and last is not, which is the combination that makes a claim count as
    // waiting for its batch. The tests below break it by setting last or clearing claimLength.
    return Skipped{.name = "0000000000000000005.claim",
                   .key = std::move(key),
                   .why = Skipped::Why::partial,
                   .first = 5,
                   .claimLength = 120,
                   .isClaim = true};
}

// Without a key there is no leading slash either; the id is the bare name.
TEST(SkippedTest, IdIsTheKeyAndNameOrTheNameAlone) {
    EXPECT_EQ(claimAwaiting(machineKey).id(), machineKey + "/0000000000000000005.claim");
    EXPECT_EQ(claimAwaiting(std::nullopt).id(), "0000000000000000005.claim");
}

// Looks at one item at a time. Waiting alone does not settle the matter: a waiting claim stops a
// join unless it belongs to a snapshot.
TEST(SkippedTest, WhatStopsAJoin) {
    using Why = Skipped::Why;
    struct Case {
        Skipped item;
        bool awaits;
        bool snapshotNotWhole;
        bool stops;
    };
    Skipped withLast = claimAwaiting(machineKey);
    withLast.last = 9;
    // A claim that cannot be read names no batch: it waits for none, even a snapshot's.
    Skipped unreadable = claimAwaiting(snapshotKeyText);
    // Without a length the claim no longer waits, so the snapshot key gives it no exemption and it
    // stops the join.
    unreadable.claimLength.reset();
    // A key folder under a changed name holds its machine's work in a form no reader takes.
    const Skipped renamed{.name = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee",
                          .why = Why::foreign,
                          .writer = machineKey};
    // The same item with a key. A foreign file inside a key folder stops nothing, while one that
    // has a writer but no key does.
    Skipped foreignUnderAKey = renamed;
    foreignUnderAKey.key = machineKey;
    // The columns are awaits, snapshotNotWhole and stops. Among the plain files under a machine
    // key, wrong, newer and dataless stop a join, while foreign files and conflict copies do not.
    const std::vector<Case> cases = {
        {unreadable, false, false, true},
        {renamed, false, false, true},
        {foreignUnderAKey, false, false, false},
        {claimAwaiting(snapshotKeyText), true, true, false},
        {claimAwaiting(machineKey), true, false, true},
        {claimAwaiting(std::nullopt), true, false, true},
        {withLast, false, false, true},
        {Skipped{.name = "b", .key = machineKey, .why = Why::wrong}, false, false, true},
        {Skipped{.name = "b", .key = machineKey, .why = Why::newer}, false, false, true},
        {Skipped{.name = "b", .key = machineKey, .why = Why::dataless}, false, false, true},
        {Skipped{.name = "b", .key = machineKey, .why = Why::foreign}, false, false, false},
        {Skipped{.name = "b", .key = machineKey, .why = Why::conflictCopy}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.id() + " " + std::string(Skipped::rawValue(c.item.why)));
        EXPECT_EQ(c.item.awaitsItsBatch(), c.awaits);
        // Derived from the other columns instead of listed: a claim with neither a last nor a
        // batch to wait for is unreadable.
        EXPECT_EQ(c.item.isUnreadableClaim(), c.item.isClaim && !c.item.last && !c.awaits);
        EXPECT_EQ(c.item.isSnapshotNotWhole(), c.snapshotNotWhole);
        EXPECT_EQ(c.item.stopsAJoin(), c.stops);
    }
}

// The bare item shows that absent optionals leave no key behind, not even a null; the full one
// sets every optional so that none can get lost on the way.
TEST(SkippedTest, JsonWritesOnlyWhatIsPresentAndReadsBack) {
    const Skipped bare{.name = "notes.txt", .why = Skipped::Why::foreign};
    EXPECT_EQ(writeJson(bare.toJson()), R"({"isClaim":false,"name":"notes.txt","why":"foreign"})");
    EXPECT_EQ(Skipped::fromJson(bare.toJson()), bare);

    const Skipped full{.name = "n",
                       .key = machineKey,
                       .why = Skipped::Why::conflictCopy,
                       .first = 1,
                       .last = 4,
                       .writer = machineKey,
                       .size = 300,
                       .claimLength = 280,
                       .isClaim = false,
                       .modified = 1765875600.123456};
    // Goes through text as well, so number formatting and parsing are part of the round trip.
    const Skipped back = Skipped::fromJson(parseJson(writeJson(full.toJson())));
    EXPECT_EQ(back, full);
    // Dates are stored as seconds since 2001-01-01.
    EXPECT_DOUBLE_EQ(full.toJson()["modified"].get<double>(), 1765875600.123456 - 978307200.0);
}

TEST(SkippedTest, DecodingRefusesUnknownReasonsAndMissingKeys) {
    // Reasons match by exact spelling, so a capital letter is enough to refuse one. whyOf reports
    // this as nullopt, and fromJson turns the same input into an exception.
    for (const char* raw : {"Partial", "unknown", ""}) {
        EXPECT_EQ(Skipped::whyOf(raw), std::nullopt) << raw;
        const Json json = {{"name", "n"}, {"why", raw}, {"isClaim", false}};
        EXPECT_THROW(Skipped::fromJson(json), JsonDecodeError) << raw;
    }
    // A missing isClaim is an error rather than false, and a missing name is refused too. Types
    // are strict as well: 1 is not accepted as a boolean, nor "1" as a number.
    EXPECT_THROW(Skipped::fromJson(parseJson(R"({"name":"n","why":"partial"})")), JsonDecodeError);
    EXPECT_THROW(Skipped::fromJson(parseJson(R"({"isClaim":true,"why":"partial"})")),
                 JsonDecodeError);
    EXPECT_THROW(Skipped::fromJson(parseJson(R"({"isClaim":1,"name":"n","why":"partial"})")),
                 JsonDecodeError);
    EXPECT_THROW(
        Skipped::fromJson(parseJson(R"({"first":"1","isClaim":true,"name":"n","why":"partial"})")),
        JsonDecodeError);
}

// Each answer is true as soon as one item in the list gives cause, so different items may be
// behind the three columns.
TEST(SkippedTest, QuestionsOfAWholeList) {
    using Why = Skipped::Why;
    Skipped snapshotClaim = claimAwaiting(snapshotKeyText);
    Skipped snapshotClaimWithLast = snapshotClaim;
    snapshotClaimWithLast.last = 9;
    // Looks like a snapshot key but does not read as a UUID.
    Skipped notQuiteSnapshot = claimAwaiting("00000000-not-a-uuid");
    Skipped newerSnapshot{.name = "b", .key = snapshotKeyText, .why = Why::newer};
    Skipped datalessSnapshot{.name = "b", .key = snapshotKeyText, .why = Why::dataless};
    Skipped wrongOwn{.name = "b", .key = machineKey, .why = Why::wrong};
    Skipped copy{.name = "c", .key = machineKey, .why = Why::conflictCopy};
    Skipped foreign{.name = "f", .why = Why::foreign};
    struct Case {
        const char* name;
        std::vector<Skipped> list;
        bool stops;
        bool notWhole;
        bool damaged;
    };
    // The columns are stops, notWhole and damaged. A snapshot claim with a last is damaged but no
    // longer merely incomplete, so it stops the join. A newer snapshot file stops it without
    // counting as damaged. In the mixed lists wrongOwn causes the stop and snapshotClaim the other
    // two.
    const std::vector<Case> cases = {
        {"empty", {}, false, false, false},
        {"a snapshot still arriving", {snapshotClaim}, false, true, true},
        {"the same claim with a last", {snapshotClaimWithLast}, true, false, true},
        {"a key that is no snapshot key", {notQuiteSnapshot}, true, false, false},
        {"a newer snapshot file", {newerSnapshot}, true, false, false},
        {"a dataless snapshot file", {datalessSnapshot}, true, false, true},
        {"a wrong batch of a Mac", {wrongOwn}, true, false, false},
        {"copies and foreign files", {copy, foreign}, false, false, false},
        {"the order does not matter", {copy, snapshotClaim, wrongOwn}, true, true, true},
        {"nor the other way round", {wrongOwn, snapshotClaim, copy}, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Skipped::anyStopsAJoin(c.list), c.stops) << c.name;
        EXPECT_EQ(Skipped::anySnapshotNotWhole(c.list), c.notWhole) << c.name;
        EXPECT_EQ(Skipped::anySnapshotDamaged(c.list), c.damaged) << c.name;
    }
}

// The comparison is made on the finished id, not on key and name separately.
TEST(SkippedTest, AnyWithIdMatchesTheWholeIdExactly) {
    const std::string id = machineKey + "/0000000000000000005.claim";
    Skipped underKey = claimAwaiting(machineKey);
    Skipped nameAlone = claimAwaiting(std::nullopt);
    // A keyless item whose name spells out the full id has the same id as the keyed one, so both
    // are found.
    nameAlone.name = id;
    // The same key in lower case is a different id, because letter case is not folded.
    Skipped otherCase = claimAwaiting(std::string("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
    EXPECT_TRUE(Skipped::anyWithId({underKey}, id));
    EXPECT_TRUE(Skipped::anyWithId({nameAlone}, id));
    EXPECT_FALSE(Skipped::anyWithId({otherCase}, id));
    EXPECT_FALSE(Skipped::anyWithId({}, id));
}

}  // namespace
}  // namespace quib::SkippedTest
