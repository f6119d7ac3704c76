/*
 * Checks how a machine's own batch files are judged against its log and against the chain.
 * checkOwnBatches takes the log, a listing, the keys and the stamps remembered from before, and
 * answers with batches that are confirmed, dropped or unverified and with the seq from which a key
 * is behind. compareWithChain is the narrower question of whether the chain agrees with one batch.
 * The helpers build files whose wires equal the rows PassDatabase stores, so a difference appears
 * only at the seqs a test names as changed.
 */
#include "sync/PathSyncOwnCheck.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PathSyncFixture.hpp"
#include "actionlog/Batch.hpp"

namespace quib::pathSyncOwnCheckTest {
namespace {

using namespace quib::testing;
using Behind = PathState::Behind;
using Kind = PathSync::ChainComparison::Kind;
// The listing's reach and the head's covers and folded lists are keyed by this spelling, while the
// expected BehindMap is keyed by macA.
const std::string lowerA = "aaaaaaaa-0000-4000-8000-00000000000a";
// Not the default value, so a batch confirmed with its listed stamp can be told from one confirmed
// without any.
const PathState::Stamp listedStamp{512, 1709294400.5};

// The wire PassDatabase::action stores for this machine and seq.
ActionSync::Wire wireOf(const std::string& machine, std::int64_t seq, std::int64_t atCount = 0) {
    // Every value except atCount follows from machine and seq. With atCount at 0 the wire equals
    // the stored row; another count makes the same seq differ.
    return ActionSync::Wire(ActionSync::Wire::Values{.machine = machine,
                                                     .seq = seq,
                                                     .atWall = seq * 1000,
                                                     .atCount = atCount,
                                                     .kind = "company.add",
                                                     .table = "company",
                                                     .target = passTarget(machine, seq),
                                                     .op = "insert",
                                                     .fields = "{}"});
}

// A batch file of `key` holding first..last, with the seqs of `changed` recorded differently.
FetchedBatch batchFile(const std::string& key, std::int64_t first, std::int64_t last,
                       const std::set<std::int64_t>& changed = {}) {
    std::vector<ActionSync::Wire> wires;
    // A first above last gives no wires at all, which is how a test gets an empty file.
    for (std::int64_t seq = first; seq <= last; ++seq) {
        // Any count but 0 would do. Changing {35, 45} in 30..50 leaves 19 wires that agree and two
        // that do not.
        wires.push_back(wireOf(key, seq, changed.contains(seq) ? 7 : 0));
    }
    Batch batch(key, key, std::move(wires));
    // Taken from the arguments, not from the wires, so a file without wires has a range too.
    batch.first = first;
    batch.last = last;
    // The name is built with macA whatever the key is, so for files of macB or macC it is the key
    // field that tells whose they are.
    return FetchedBatch{Batch::name(first, last, macA), key, std::move(batch)};
}

// An own batch on the chain, with a stamp in the listing.
OwnListing listingOf(const std::vector<FetchedBatch>& batches) {
    // Enters each batch in four places: its content, its id, its place on the chain and its stamp.
    // Tests for a batch that lacks one of these erase it afterwards or fill the listing by hand.
    OwnListing listing;
    for (const FetchedBatch& batch : batches) {
        listing.batches.push_back(batch);
        listing.ids.insert(batch.id());
        listing.chain.insert(batch.id());
        listing.stamps[batch.id()] = listedStamp;
    }
    return listing;
}

PathSync::Keys keysOfA() {
    PathSync::Keys keys;
    keys.chain = {macA};
    keys.current = {macA};
    // The largest value there is, so no seq used in these tests comes near it. No held head is set
    // here; a test about snapshots adds its own.
    keys.own = {{macA, std::numeric_limits<std::int64_t>::max()}};
    keys.machine.keys = {macA};
    return keys;
}

// A held head covering macA to `covered`, made by `maker`, that folded `folded` of macA.
Compaction::Head headOver(std::int64_t covered, const std::string& maker,
                          std::vector<std::string> folded = {}) {
    Compaction::Head head;
    head.key = snapA;
    head.maker = maker;
    head.covers = {{lowerA, covered}};
    // Lists batch names, not ids, since the key they belong to is already the key of the map.
    if (!folded.empty()) head.folded = {{lowerA, std::move(folded)}};
    return head;
}

TEST(OwnBatchCheck, BatchesOfTheCurrentKeyAreConfirmedOrMarkBehindWhereTheLogDiffers) {
    struct Case {
        const char* name;
        std::int64_t holds;  // the log holds macA 1..holds
        // The seq the listing gives as macA's reach, if any. A batch is compared only if it starts
        // no later than the seq after it.
        std::optional<std::int64_t> reach;
        std::int64_t first, last;
        std::set<std::int64_t> changed;
        bool confirmed;
        // The first seq at which the file and the log part, or none if the key is not to be
        // marked.
        std::optional<std::int64_t> behindFrom;
    };
    // With a reach of 10, a batch from 12 leaves seq 11 open and is neither confirmed nor marked,
    // though the log holds none of its rows; one from 11 follows on and is compared. A log that
    // ends at 45 makes the batch 41..60 differ from 46, its first missing row. With 35 and 45
    // changed, the lower one counts.
    const std::vector<Case> cases = {
        {"an agreeing batch", 20, std::nullopt, 1, 20, {}, true, std::nullopt},
        {"past the reach by a gap", 0, 10, 12, 20, {}, false, std::nullopt},
        {"just after the reach", 40, 10, 11, 20, {}, true, std::nullopt},
        {"beyond what the log holds", 40, std::nullopt, 41, 60, {}, false, 41},
        {"overlapping the log's end", 45, std::nullopt, 41, 60, {}, false, 46},
        {"two changed rows", 60, std::nullopt, 30, 50, {35, 45}, false, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        // With holds at 0 the range is empty and the log has no row of macA.
        log.actions(macA, 1, c.holds);
        const FetchedBatch file = batchFile(macA, c.first, c.last, c.changed);
        OwnListing listing = listingOf({file});
        if (c.reach) listing.reach[lowerA] = *c.reach;

        const PathSync::Checked checked =
            PathSync::checkOwnBatches(log.db(), listing, keysOfA(), {});

        EXPECT_EQ(checked.confirmed.contains(file.id()), c.confirmed);
        if (c.confirmed) EXPECT_EQ(checked.confirmed.at(file.id()), listedStamp);
        if (c.behindFrom) {
            // The whole map is compared, so no other key may be marked as behind.
            EXPECT_EQ(checked.behind, (PathSync::BehindMap{{macA, Behind{*c.behindFrom, 0, {}}}}));
        } else {
            EXPECT_TRUE(checked.behind.empty());
        }
        EXPECT_TRUE(checked.unverified.empty());
    }
}

TEST(OwnBatchCheck, ABatchWithoutWiresOrStampIsConfirmedAndAGapInTheLogMarksBehind) {
    PassDatabase log;
    log.actions(macA, 1, 4);
    log.actions(macA, 6, 10);
    // The range 1..0 yields no wires, so the log has nothing to contradict. The name is then set
    // to that of 1..1.
    FetchedBatch empty = batchFile(macA, 1, 0);
    empty.name = Batch::name(1, 1, macA);
    // The log was given 1..4 and 6..10, so this file's seq 5 is the first it cannot match,
    // although the later rows are there again.
    const FetchedBatch gapped = batchFile(macA, 1, 10);
    OwnListing listing = listingOf({empty, gapped});
    listing.stamps.erase(empty.id());

    const PathSync::Checked checked = PathSync::checkOwnBatches(log.db(), listing, keysOfA(), {});

    // A missing stamp does not keep a batch from being confirmed: it is entered with a default
    // one.
    EXPECT_EQ(checked.confirmed, (std::map<std::string, PathState::Stamp>{{empty.id(), {}}}));
    EXPECT_EQ(checked.behind, (PathSync::BehindMap{{macA, Behind{5, 0, {}}}}));
}

TEST(OwnBatchCheck, RowsFoldedIntoASnapshotCountAsHeldOnlyWhereTheFoldSaysSo) {
    // The two files overlap in 15..20. Those seqs lie under the snapshot, but only the first file
    // is named as folded into it.
    const FetchedBatch folded = batchFile(macA, 1, 20);
    const FetchedBatch after = batchFile(macA, 15, 25);
    struct Case {
        const char* name;
        std::string maker;
        std::optional<std::int64_t> covered;  // none: no held head
        bool foldedConfirmed;
        std::optional<std::int64_t> behindFrom;
    };
    // This Mac's own head vouches just for the files it names, so the second file differs from 15.
    // For another Mac's head, covering the seqs is enough and both files pass.
    const std::vector<Case> cases = {
        // This Mac's fold took in the first file only; the second, under folded seqs,
        // was written later from a log that had lost them.
        {"this Mac's snapshot", macA, 20, true, 15},
        {"another Mac's snapshot", macB, 20, true, std::nullopt},
        {"a snapshot short of the rows", macB, 10, false, 11},
        {"no snapshot", macB, std::nullopt, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        // The log starts at 21, so for 1..20 there is only the snapshot to answer.
        log.actions(macA, 21, 30);
        PathSync::Keys keys = keysOfA();
        if (c.covered) keys.held = headOver(*c.covered, c.maker, {folded.name});

        const std::string foldedId = folded.id();
        // The first file is checked alone, so its result does not depend on the second.
        const PathSync::Checked checkedFolded =
            PathSync::checkOwnBatches(log.db(), listingOf({folded}), keys, {});
        EXPECT_EQ(checkedFolded.confirmed.contains(foldedId), c.foldedConfirmed);

        const PathSync::Checked checkedBoth =
            PathSync::checkOwnBatches(log.db(), listingOf({folded, after}), keys, {});
        // In these cases the second file is confirmed exactly where nothing is marked as behind.
        EXPECT_EQ(checkedBoth.confirmed.contains(after.id()), !c.behindFrom.has_value());
        if (c.behindFrom) {
            EXPECT_EQ(checkedBoth.behind,
                      (PathSync::BehindMap{{macA, Behind{*c.behindFrom, 0, {}}}}));
        } else {
            EXPECT_TRUE(checkedBoth.behind.empty());
        }
    }
}

TEST(OwnBatchCheck, AnOlderKeysBatchIsConfirmedOnlyWhenItAgreesAndNeverMarksBehind) {
    struct Case {
        const char* name;
        std::int64_t holds;
        std::set<std::int64_t> changed;
        bool confirmed;
    };
    // One row of ten that differs is enough to withhold the confirmation, just as if the log had
    // lost them all.
    const std::vector<Case> cases = {
        {"all rows agree", 10, {}, true},
        {"every row gone", 0, {}, false},
        {"one row differs", 10, {4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macC, 1, c.holds);
        PathSync::Keys keys = keysOfA();
        // macC joins the chain and the machine's keys, but not current or own. That makes it an
        // older key, for which a difference only means that the batch is not confirmed.
        keys.chain.insert(macC);
        keys.machine.keys = {macC, macA};
        const FetchedBatch file = batchFile(macC, 1, 10, c.changed);

        const PathSync::Checked checked =
            PathSync::checkOwnBatches(log.db(), listingOf({file}), keys, {});

        EXPECT_EQ(checked.confirmed.contains(file.id()), c.confirmed);
        EXPECT_TRUE(checked.behind.empty());
    }
}

TEST(OwnBatchCheck, OffChainBatchesAreJudgedAgainstTheChainUnlessAlreadyRemembered) {
    // The chain holds 1..10 as read and names 11..20 without its content.
    const FetchedBatch onChain = batchFile(macA, 1, 10);
    // On the chain by name only: the id is entered below, but no content is listed for it.
    const std::string namedId = std::string(macA) + "/" + Batch::name(11, 20, macA);
    struct Case {
        const char* name;
        std::int64_t first, last;
        bool remembered;
        bool unverified;
    };
    // Seqs 3..8 can be compared with the listed 1..10 and agree. Seqs 12..15 fall in 11..20, whose
    // content was not read, so they are unverified unless remembered. Seqs 21..25 are past what
    // the chain names, so there is nothing they could conflict with.
    const std::vector<Case> cases = {
        {"the same as the chain", 3, 8, false, false},
        {"under a range only named", 12, 15, false, true},
        {"already remembered", 12, 15, true, false},
        {"beyond the chain", 21, 25, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        // The log holds every seq used here, so a mark of being behind could not come from a
        // missing row.
        log.actions(macA, 1, 25);
        OwnListing listing = listingOf({onChain});
        listing.chain.insert(namedId);
        const FetchedBatch off = batchFile(macA, c.first, c.last);
        listing.offChain.push_back(off);
        std::map<std::string, PathState::Stamp> remembered;
        if (c.remembered) remembered[off.id()] = listedStamp;

        const PathSync::Checked checked =
            PathSync::checkOwnBatches(log.db(), listing, keysOfA(), remembered);

        EXPECT_EQ(checked.unverified.contains(off.id()), c.unverified);
        EXPECT_TRUE(checked.behind.empty());
        // Off the chain, even a file that agrees with it is not entered as confirmed.
        EXPECT_FALSE(checked.confirmed.contains(off.id()));
    }
}

TEST(OwnBatchCheck, AnOffChainBatchTheChainContradictsMarksBehindFromTheDifference) {
    PassDatabase log;
    log.actions(macA, 1, 10);
    // The chain's copy of 1..10 differs at 6 from what the log and the off-chain file hold.
    OwnListing listing;
    const FetchedBatch chainCopy = batchFile(macA, 1, 10, {6, 7});
    // Listed under chainOver and not among the batches, with its id on the chain so that it still
    // counts as part of it.
    listing.chainOver.push_back(chainCopy);
    listing.chain.insert(chainCopy.id());
    FetchedBatch off = batchFile(macA, 4, 8);
    listing.offChain.push_back(off);

    const PathSync::Checked checked = PathSync::checkOwnBatches(log.db(), listing, keysOfA(), {});

    // The file covers 4..8 and the chain's copy differs at 6 and 7, so the mark starts at 6. That
    // the log and the file agree with each other does not outweigh the chain.
    EXPECT_EQ(checked.behind, (PathSync::BehindMap{{macA, Behind{6, 0, {}}}}));
    EXPECT_TRUE(checked.unverified.empty());
}

TEST(OwnBatchCheck, ConflictCopiesDropTheirBaseAndAreUnverifiedWhereTheChainCannotTell) {
    PassDatabase log;
    log.actions(macA, 1, 20);
    OwnListing listing;
    // The chain names 1..20 but its content is not listed, so for a copy in this range the chain
    // cannot tell.
    listing.chain.insert(std::string(macA) + "/" + Batch::name(1, 20, macA));
    const std::string baseName = Batch::name(1, 20, macA);
    const std::string claimedName = Batch::name(21, 30, macA);

    auto copyOf = [&](const std::string& name) {
        OwnCopy copy;
        copy.skipped.name = name;
        copy.skipped.key = lowerA;
        copy.skipped.why = Skipped::Why::conflictCopy;
        return copy;
    };
    // No batch, no claim: only the base is dropped.
    OwnCopy baseOnly = copyOf("base only");
    baseOnly.base = baseName;
    // A batch copy the log agrees with, under a range the chain only names.
    OwnCopy batchCopy = copyOf("batch copy");
    batchCopy.batch = batchFile(macA, 5, 9).batch;
    // A claim copy whose batch is not listed but was confirmed before.
    OwnCopy claimRemembered = copyOf("claim remembered");
    claimRemembered.claimed = claimedName;
    // A claim copy whose batch is neither listed nor remembered.
    OwnCopy claimUnknown = copyOf("claim unknown");
    claimUnknown.claimed = Batch::name(31, 40, macA);
    // Another machine's copy is not this check's business.
    OwnCopy foreign = copyOf("foreign");
    foreign.skipped.key = macB;
    foreign.base = "x";
    listing.conflictCopies = {baseOnly, batchCopy, claimRemembered, claimUnknown, foreign};
    // Only the claim on 21..30 has a remembered batch. That is the one difference between the two
    // claim copies, and the reason only the first is unverified.
    const std::map<std::string, PathState::Stamp> remembered = {
        {lowerA + "/" + claimedName, listedStamp}};

    const PathSync::Checked checked =
        PathSync::checkOwnBatches(log.db(), listing, keysOfA(), remembered);

    // Dropped holds the id of the base, made of the copy's key and the base's name, while
    // unverified holds the ids of the copies themselves. The foreign copy's base is absent because
    // its key is macB.
    EXPECT_EQ(checked.dropped, (std::set<std::string>{lowerA + "/" + baseName}));
    EXPECT_EQ(checked.unverified,
              (std::set<std::string>{batchCopy.skipped.id(), claimRemembered.skipped.id()}));
    EXPECT_TRUE(checked.behind.empty());
    EXPECT_TRUE(checked.confirmed.empty());
}

// A copy's base that this very check read again on the chain, as every own batch a copy
// overlaps is, keeps its stamp when it still agrees with the log: dropped at every pass that
// had confirmed it, it would count as unconfirmed every other pass. One that no longer
// agrees is dropped and shows where it differs.
TEST(OwnBatchCheck, AConflictCopysBaseReadAgainThatAgreesKeepsItsStamp) {
    for (const bool agrees : {true, false}) {
        SCOPED_TRACE(agrees ? "it agrees" : "it differs at 6");
        PassDatabase log;
        log.actions(macA, 1, 20);
        OwnListing listing;
        const FetchedBatch base = agrees ? batchFile(macA, 1, 20) : batchFile(macA, 1, 20, {6});
        // Listing the base under chainOver is what gives the check its content to read again. In
        // the test before, the base was only named, and it was dropped.
        listing.chainOver.push_back(base);
        listing.chain.insert(base.id());
        listing.ids.insert(base.id());
        listing.stamps[base.id()] = listedStamp;
        OwnCopy copy;
        copy.skipped.name = "copy";
        copy.skipped.key = macA;
        copy.skipped.why = Skipped::Why::conflictCopy;
        copy.base = base.name;
        listing.conflictCopies = {copy};

        // The base is remembered with the stamp it has in the listing, as after a pass that had
        // confirmed it.
        const PathSync::Checked checked = PathSync::checkOwnBatches(
            log.db(), listing, keysOfA(), {{base.id(), listedStamp}});

        if (agrees) {
            EXPECT_EQ(checked.confirmed,
                      (std::map<std::string, PathState::Stamp>{{base.id(), listedStamp}}));
            EXPECT_TRUE(checked.dropped.empty());
            EXPECT_TRUE(checked.behind.empty());
        } else {
            EXPECT_TRUE(checked.confirmed.empty());
            EXPECT_EQ(checked.dropped, std::set<std::string>{base.id()});
            EXPECT_EQ(checked.behind, (PathSync::BehindMap{{macA, Behind{6, 0, {}}}}));
        }
    }
}

TEST(ChainComparison, EachWireIsAnsweredByTheFirstListedBatchHoldingItOrANamedRange) {
    const FetchedBatch chain = batchFile(macA, 1, 10);
    FetchedBatch shortFile = batchFile(macA, 11, 14);
    // Seqs 15..20 now lie within the file's range without a wire behind them.
    shortFile.batch.last = 20;  // names 11..20, holds four wires
    const FetchedBatch otherKey = batchFile(macB, 1, 50, {30});
    // The other key's batch comes first and covers 1..50, so it would answer nearly every case if
    // the key were not compared.
    const std::vector<FetchedBatch> listed = {otherKey, chain, shortFile};
    const std::vector<PathSync::ChainRange> ranges = {{macA, 21, 30}};

    struct Case {
        const char* name;
        FetchedBatch batch;
        PathSync::ChainComparison answer;
    };
    // For 13..16 the wires 13 and 14 agree, but 15 is only named, so the chain cannot tell. Seqs
    // 40..45 appear nowhere for this key, and absence is not a difference, so the answer is the
    // default one. The seq is 0 unless a difference was found.
    const std::vector<Case> cases = {
        {"equal wires", batchFile(macA, 2, 9), {}},
        {"a differing wire", batchFile(macA, 5, 9, {7, 8}), {Kind::differs, 7}},
        {"past the listed batch's wires", batchFile(macA, 13, 16), {Kind::cannotTell, 0}},
        {"only in a named range", batchFile(macA, 22, 23), {Kind::cannotTell, 0}},
        {"nowhere on the chain", batchFile(macA, 40, 45), {}},
        {"another key's batch is ignored", batchFile(macA, 30, 30), {Kind::cannotTell, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is given in lower case while the listed batches and the ranges carry macA.
        EXPECT_EQ(PathSync::compareWithChain(c.batch.batch, lowerA, listed, ranges), c.answer);
    }
}

}  // namespace
}  // namespace quib::pathSyncOwnCheckTest
