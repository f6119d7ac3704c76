/*
 * Runs readOwn over a fake path and checks which batches of the asked keys it reads, which it
 * merely stamps, and how far it says each chain reaches. A test fills the listing, the source and
 * the checked stamps through OwnFixture, then calls read(), which analyses the listing and hands
 * that analysis to readOwn with the same session and source. The result is compared with the
 * OwnListing expected, and often with the source's record of batch reads, since a needless read
 * would not show in the listing alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePathSource.hpp"
#include "sync/PathReaders.hpp"

namespace quib::OwnReaderTest {
namespace {

using pathfake::fileIdOf;
using pathfake::PathFixture;

const std::string mine = "ABCDEF11-0000-4000-8000-00000000000A";
const std::string theirs = "ABCDEF22-0000-4000-8000-00000000000B";
// The fraction matters: doubles of this size lie about 0.00000024 apart, and one case below moves
// the time by exactly one such step.
constexpr double modifiedAt = 1765875600.123456;

struct OwnFixture : PathFixture {
    // Stamps by file id as the caller last recorded them; a batch with no entry here counts as
    // changed and is read.
    std::map<std::string, PathState::Stamp> checked;

    // A chain batch whose stamp the caller recorded as it is now.
    PathEntry checkedBatch(std::int64_t first, std::int64_t last) {
        const PathEntry entry = chained(mine, first, last);
        const std::string id = fileIdOf(mine, entry.name);
        // Both maps get the same stamp, so the batch counts as unchanged until a test overwrites
        // the source's side.
        source.stamps[id] = {.size = 500, .modified = modifiedAt};
        checked[id] = {.size = 500, .modified = modifiedAt};
        return entry;
    }

    // The analysis is made from the listing as it stands at this call, so a test has to finish its
    // setup first.
    OwnListing read(std::set<std::string> keys = {mine}) {
        const PathAnalysis analysis = analyse();
        return readOwn(keys, checked, listing, analysis, session, source);
    }
};

std::vector<std::string> idsOf(const std::vector<FetchedBatch>& batches) {
    std::vector<std::string> ids;
    for (const FetchedBatch& batch : batches) ids.push_back(batch.id());
    return ids;
}

TEST(OwnReaderTest, AKeyMissingFromTheListingGetsNothing) {
    OwnFixture path;
    path.chained(theirs, 1, 10);
    // Equality with a default OwnListing also rules out empty entries left under the asked key.
    EXPECT_EQ(path.read(), OwnListing{});
}

TEST(OwnReaderTest, AnUnchangedChainBatchIsStampedButNotRead) {
    OwnFixture path;
    const PathEntry entry = path.checkedBatch(1, 10);
    const OwnListing own = path.read();
    const std::string id = fileIdOf(mine, entry.name);
    EXPECT_EQ(own.ids, std::set<std::string>{id});
    EXPECT_EQ(own.chain, std::set<std::string>{id});
    EXPECT_EQ(own.stamps.at(id), (PathState::Stamp{.size = 500, .modified = modifiedAt}));
    EXPECT_TRUE(own.batches.empty());
    EXPECT_EQ(own.highest.at(mine), 10);
    EXPECT_EQ(own.reach.at(mine), 10);
    EXPECT_TRUE(path.source.batchReads.empty());
}

TEST(OwnReaderTest, AChainBatchIsReadWhenItsStampDiffers) {
    struct Case {
        std::string what;
        // Either part may be absent. An absent size or time counts as a difference, so the batch
        // is read rather than taken as unchanged.
        PathSource::FileStamp now;
        bool read;
    };
    const std::vector<Case> cases = {
        {"equal", {500, modifiedAt}, false},
        {"no current time", {500, std::nullopt}, true},
        {"no current size", {std::nullopt, modifiedAt}, true},
        {"a time apart in its last fraction", {500, std::nextafter(modifiedAt, 2e9)}, true},
        {"another size", {501, modifiedAt}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnFixture path;
        const PathEntry entry = path.checkedBatch(1, 10);
        // Replaces the current stamp alone; checked still holds 500 and modifiedAt from
        // checkedBatch.
        path.source.stamps[fileIdOf(mine, entry.name)] = c.now;
        const OwnListing own = path.read();
        EXPECT_EQ(own.batches.size(), c.read ? 1u : 0u);
        EXPECT_EQ(path.source.batchReads.size(), c.read ? 1u : 0u);
    }
}

TEST(OwnReaderTest, WhatOverlapsTheChainFromOffItIsReadIntoChainOver) {
    struct Case {
        std::string what;
        std::function<void(OwnFixture&)> fill;
        // How many batches land in offChain. Just the loose batch 5–8 does: a copy is not counted
        // there, and a placeholder has no content to read.
        std::size_t offChain;
    };
    const std::vector<Case> cases = {
        {"a copy whose batch holds 5–8",
         [](OwnFixture& p) {
             // The copy's name gives no range, so its overlap with 1–10 shows only once its
             // content, 5–8, is read from the source.
             const PathCopy copy{.skipped = {.name = "copy (1).quibbatch",
                                             .key = mine,
                                             .why = Skipped::Why::conflictCopy}};
             p.listing.copies[mine].push_back(copy);
             p.source.copies[copy.skipped.id()] =
                 OwnCopy{.skipped = copy.skipped, .batch = pathfake::batchOf(mine, 5, 8)};
         },
         0},
        {"an off-chain batch 5–8", [](OwnFixture& p) { p.batch(mine, 5, 8); }, 1},
        {"an off-chain placeholder 9–12", [](OwnFixture& p) { p.placeholder(mine, 9, 12); }, 0},
        {"a copy of the claim at 3 that reads as nothing",
         [](OwnFixture& p) {
             // No content is set in the source for this copy, so the seq 3 in its base name is
             // what places it inside 1–10.
             p.listing.copies[mine].push_back(
                 PathCopy{.skipped = {.name = std::string(18, '0') + "3 (1).claim",
                                      .key = mine,
                                      .why = Skipped::Why::conflictCopy},
                          .base = claimName(3),
                          .isClaim = true});
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnFixture path;
        const PathEntry chain = path.checkedBatch(1, 10);
        c.fill(path);
        const OwnListing own = path.read();
        // The chain batch's stamp is unchanged, so it must not appear among the changed batches;
        // the overlap alone brings it into chainOver.
        EXPECT_TRUE(own.batches.empty());
        EXPECT_EQ(idsOf(own.chainOver), std::vector<std::string>{fileIdOf(mine, chain.name)});
        EXPECT_EQ(own.offChain.size(), c.offChain);
    }
}

TEST(OwnReaderTest, AnOffChainBatchAtTheStopIsListedButNotRead) {
    OwnFixture path;
    path.checkedBatch(1, 10);
    // A claim present only as a placeholder stops the chain at 11, the very seq where the loose
    // batch begins.
    path.listing.claimPlaceholders[mine].insert(11);
    const PathEntry late = path.batch(mine, 11, 15);
    const OwnListing own = path.read();
    const std::string id = fileIdOf(mine, late.name);
    EXPECT_TRUE(own.ids.contains(id));
    EXPECT_TRUE(own.stamps.contains(id));
    // highest counts whatever is listed, hence 15, while reach ends where the chain does, at 10.
    EXPECT_EQ(own.highest.at(mine), 15);
    EXPECT_TRUE(own.offChain.empty());
    EXPECT_TRUE(own.chainOver.empty());
    EXPECT_TRUE(path.source.batchReads.empty());
    EXPECT_EQ(own.reach.at(mine), 10);
}

TEST(OwnReaderTest, APlaceholderOnTheChainExtendsTheReach) {
    OwnFixture path;
    path.checkedBatch(1, 10);
    const PathEntry waiting = path.placeholder(mine, 11, 20);
    path.claim(mine, waiting);
    const OwnListing own = path.read();
    EXPECT_EQ(own.reach.at(mine), 20);
    EXPECT_TRUE(own.chain.contains(fileIdOf(mine, waiting.name)));
    // The claim puts 11–20 on the chain without its content, but a placeholder gets no stamp that
    // could later pass for a checked one.
    EXPECT_FALSE(own.stamps.contains(fileIdOf(mine, waiting.name)));
}

TEST(OwnReaderTest, AnUnreadableBatchIsUnverifiedOnceWithItsClaimLength) {
    OwnFixture path;
    const PathEntry broken = path.chained(mine, 1, 10, false);
    // The batch cannot be read, so the length 432 expected below can come only from this claim.
    path.claim(mine, broken, 432);
    path.batch(mine, 5, 8);                // off the chain, so the broken batch is read twice
    path.listing.claims[mine].insert(11);  // an unreadable claim
    const Skipped foreign{.name = "notes.txt", .key = mine, .why = Skipped::Why::foreign};
    path.listing.foreign = {foreign, foreign};
    const OwnListing own = path.read();

    ASSERT_EQ(own.unverified.size(), 2u);
    EXPECT_EQ(own.unverified[0].id(), fileIdOf(mine, broken.name));
    EXPECT_EQ(own.unverified[0].claimLength, 432);
    EXPECT_EQ(own.unverified[1].id(), mine + "/" + claimName(11));
    // Foreign files are passed on as listed, repeats included, unlike the broken batch, which is
    // reported once.
    EXPECT_EQ(own.skipped, (std::vector<Skipped>{foreign, foreign}));
    EXPECT_EQ(path.source.batchReads.size(), 2u);  // the broken batch once, 5–8 once
}

TEST(OwnReaderTest, APrefetchingTransportIsHandedTheBatchesAboutToBeRead) {
    OwnFixture path;
    path.source.prefetchOwn = true;
    const PathEntry kept = path.checkedBatch(1, 10);
    // Made with chained, not checkedBatch, so no recorded stamp exists and it has to be read.
    const PathEntry changed = path.chained(mine, 11, 20);
    const PathEntry overlapping = path.batch(mine, 5, 8);
    // Unchanged and overlapped by nothing, so it must be missing from the prefetch.
    path.checkedBatch(21, 30);
    path.read();
    ASSERT_EQ(path.source.prefetches.size(), 1u);
    // The order is part of the check: the off-chain 5–8, then 11–20 for its missing stamp, then
    // 1–10, unchanged but overlapped by 5–8.
    EXPECT_EQ(path.source.prefetches[0],
              (PathSource::Items{{mine, overlapping}, {mine, changed}, {mine, kept}}));
}

}  // namespace
}  // namespace quib::OwnReaderTest
