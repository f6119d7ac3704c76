/*
 * Checks the verdict judgeOwnDamage gives on a skipped file under the database's own key, and
 * which of those files needsALook picks out. batchItem and claimItem build the files in memory,
 * and one table runs them against a shared record of placed batches plus each case's own sets of
 * unreadable and listed ids. Everything a verdict rests on is passed in as an argument. Verdicts
 * are compared whole, so a wrong batch id fails a case as surely as a wrong kind.
 */
#include <gtest/gtest.h>

#include "actionlog/Batch.hpp"
#include "sync/OwnDamage.hpp"
#include "sync/PathNames.hpp"

namespace quib::OwnDamageTest {
namespace {

using Kind = PathSync::OwnDamage::Kind;

const std::string ownKey = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";

std::string idOf(const std::string& name) { return ownKey + "/" + name; }

// The name is built from the same range and writer as the fields, so the two agree until a test
// changes one of them.
Skipped batchItem(std::int64_t first, std::int64_t last, Skipped::Why why) {
    Skipped item;
    item.name = Batch::name(first, last, ownKey);
    item.key = ownKey;
    item.why = why;
    item.first = first;
    item.last = last;
    item.writer = ownKey;
    item.isClaim = false;
    return item;
}

// last and writer stay unset, as a claim's name carries just the first seq. The default why,
// partial, is what the cases below call an emptied claim.
Skipped claimItem(std::int64_t first, Skipped::Why why = Skipped::Why::partial) {
    Skipped item;
    item.name = claimName(first);
    item.key = ownKey;
    item.why = why;
    item.first = first;
    item.isClaim = true;
    return item;
}

TEST(OwnDamage, OnlyWhatWasNeverABatchWasPlacedHereOrIsAnEmptiedClaimNeedNotWait) {
    const std::string placedFour = idOf(Batch::name(4, 5, ownKey));
    const std::string placedSix = idOf(Batch::name(6, 6, ownKey));
    const std::string strangerEight = idOf(Batch::name(8, 9, ownKey));
    // 4–5 and 6–6 are on record as placed here; 8–9 is left out, so it can be listed and still
    // count as never placed.
    const std::map<std::string, PathState::Stamp> placed{
        {placedFour, PathState::Stamp{.size = 100, .modified = 1.0}},
        {placedSix, PathState::Stamp{.size = 80, .modified = 2.0}}};
    struct Case {
        const char* name;
        Skipped file;
        // False outweighs the record: 6–6 is in placed, yet with false here it is judged
        // notABatch.
        bool mayBeABatch;
        std::set<std::string> unreadable;
        std::set<std::string> listed;
        // A default value, written {} in the cases, means the file has to wait. Otherwise the
        // second part names the placed batch that settles a claim, and the third the batches found
        // at the claim's seq. Claim 4 with 4–5 listed and readable gives placedHere with 4–5 in
        // the second part; with 4–5 also in unreadable it gives claimOfBatch with 4–5 in the
        // third.
        PathSync::OwnDamage want;
    };
    const std::vector<Case> cases = {
        {"plain text under a batch's name, placed or not",
         batchItem(6, 6, Skipped::Why::partial),
         false,
         {placedSix},
         {placedSix},
         {Kind::notABatch, std::nullopt, {}}},
        {"plain text under a name this database never placed",
         batchItem(10, 10, Skipped::Why::partial),
         false,
         {},
         {},
         {Kind::notABatch, std::nullopt, {}}},
        {"a batch that says other than its name",
         batchItem(8, 9, Skipped::Why::wrong),
         true,
         {},
         {strangerEight},
         {Kind::notABatch, std::nullopt, {}}},
        {"a placed batch cut short",
         batchItem(4, 5, Skipped::Why::partial),
         true,
         {placedFour},
         {placedFour},
         {Kind::placedHere, std::nullopt, {}}},
        {"a batch cut short this database never placed: a later copy's, perhaps",
         batchItem(8, 9, Skipped::Why::partial),
         true,
         {strangerEight},
         {strangerEight},
         {}},
        {"only a placeholder",
         batchItem(4, 5, Skipped::Why::dataless),
         true,
         {placedFour},
         {placedFour},
         {}},
        {"a newer format", batchItem(4, 5, Skipped::Why::newer), true, {}, {placedFour}, {}},
        {"an emptied claim of a placed batch that reads",
         claimItem(4),
         true,
         {},
         {placedFour, placedSix},
         {Kind::placedHere, placedFour, {}}},
        // Damage whatever this database recorded: the log must prove the batch's bytes.
        {"an emptied claim whose placed batch is cut short too",
         claimItem(4),
         true,
         {placedFour},
         {placedFour},
         {Kind::claimOfBatch, std::nullopt, {placedFour}}},
        {"an emptied claim of a batch never placed here",
         claimItem(8),
         true,
         {},
         {strangerEight},
         {Kind::claimOfBatch, std::nullopt, {strangerEight}}},
        {"an emptied claim with no batch",
         claimItem(12),
         true,
         {},
         {placedFour},
         {Kind::claimAlone, std::nullopt, {}}},
        {"an emptied claim beside another key's batch of its seq",
         claimItem(12),
         true,
         {},
         {"11111111-2222-4333-8444-555555555555/" +
          Batch::name(12, 12, "11111111-2222-4333-8444-555555555555")},
         {Kind::claimAlone, std::nullopt, {}}},
        {"an emptied claim of two batches of one first seq",
         claimItem(4),
         true,
         {},
         {placedFour, idOf(Batch::name(4, 4, ownKey))},
         {Kind::claimOfBatch, std::nullopt, {idOf(Batch::name(4, 4, ownKey)), placedFour}}},
        {"a claim not downloaded",
         claimItem(4, Skipped::Why::dataless),
         true,
         {},
         {placedFour},
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathSync::judgeOwnDamage(c.file, c.mayBeABatch, placed, c.unreadable, c.listed),
                  c.want)
            << c.name;
    }
}

TEST(OwnDamage, OnlyAnUnreadableBatchNeedsALook) {
    EXPECT_TRUE(PathSync::needsALook(batchItem(4, 5, Skipped::Why::partial)));
    EXPECT_FALSE(PathSync::needsALook(batchItem(4, 5, Skipped::Why::wrong)));
    EXPECT_FALSE(PathSync::needsALook(batchItem(4, 5, Skipped::Why::dataless)));
    EXPECT_FALSE(PathSync::needsALook(claimItem(4)));
    Skipped other = batchItem(4, 5, Skipped::Why::partial);
    // Why, range and writer are still those of a batch cut short, so the name alone turns the
    // answer to false.
    other.name += ".x";
    EXPECT_FALSE(PathSync::needsALook(other));
}

}  // namespace
}  // namespace quib::OwnDamageTest
