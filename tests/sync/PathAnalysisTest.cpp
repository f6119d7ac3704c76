#include "sync/PathAnalysis.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "FakePathSource.hpp"
#include "actionlog/Compaction.hpp"

namespace quib::PathAnalysisTest {
namespace {

using pathfake::fileIdOf;
using pathfake::PathFixture;

const std::string machine = "ABCDEF11-0000-4000-8000-00000000000A";
const std::string other = "ABCDEF22-0000-4000-8000-00000000000B";
const std::string makerA = "AAAAAAAA-0000-4000-8000-00000000000A";
const std::string makerB = "BBBBBBBB-0000-4000-8000-00000000000B";

std::vector<std::int64_t> heldFirsts(const PathAnalysis& analysis, const std::string& key) {
    std::vector<std::int64_t> firsts;
    for (const PathHeld& held : analysis.held.at(key)) firsts.push_back(held.first);
    return firsts;
}

std::vector<std::int64_t> linkFirsts(const PathAnalysis& analysis, const std::string& key) {
    std::vector<std::int64_t> firsts;
    for (const PathLink& link : analysis.links.at(key)) firsts.push_back(link.entry.first);
    return firsts;
}

Compaction::Head headOf(const std::string& maker, std::int64_t cut,
                        std::map<std::string, std::int64_t> covers) {
    return Compaction::Head{.key = Compaction::snapshotKey(maker, cut),
                            .cut = cut,
                            .maker = maker,
                            .covers = std::move(covers)};
}

// A whole snapshot under its key: one batch 1–n carrying the head and closing the group.
void wholeSnapshot(PathFixture& path, const Compaction::Head& head, std::int64_t n = 10) {
    const PathEntry entry = path.chained(head.key, 1, n);
    path.source.verifiable[fileIdOf(head.key, entry.name)].head = head;
}

TEST(PathAnalysisTest, AnEmptyListingGivesAnEmptyAnalysis) {
    PathFixture path;
    EXPECT_EQ(path.analyse(), PathAnalysis{});
}

TEST(PathAnalysisTest, TheChainFollowsClaimsAndSkipsOnesInsideABatchTaken) {
    PathFixture path;
    const PathEntry one = path.chained(machine, 1, 10);
    path.claim(machine, 5, Batch::name(5, 8, pathfake::writerKey));
    const PathEntry two = path.chained(machine, 11, 20);
    const PathAnalysis analysis = path.analyse();

    EXPECT_EQ(heldFirsts(analysis, machine), (std::vector<std::int64_t>{1, 11}));
    EXPECT_FALSE(analysis.stops.contains(machine));
    EXPECT_EQ(analysis.chain.claims().size(), 3u);
    EXPECT_EQ(analysis.chain.claims().at(claimCacheKey(machine, 5)),
              Batch::name(5, 8, pathfake::writerKey));
    EXPECT_EQ(analysis.chain.batches(),
              (std::set<std::string>{fileIdOf(machine, one.name), fileIdOf(machine, two.name)}));
    EXPECT_EQ(linkFirsts(analysis, machine), (std::vector<std::int64_t>{1, 11}));
    EXPECT_EQ(analysis.lengths.at(fileIdOf(machine, one.name)), 100);
    // Each claim is read from the path once, though the analysis asks up to three times.
    for (const auto& [id, reads] : path.source.claimReads) EXPECT_EQ(reads, 1) << id;
}

// A Mac whose snapshot covers only part of a batch sends the rest again under a claim at the
// seq after the cover, while the first batch still stands: the later claim runs past what the
// chain holds, so it continues the chain, and a head folding both batches agrees with it.
TEST(PathAnalysisTest, AClaimThatRunsPastABatchTakenContinuesTheChain) {
    PathFixture path;
    const PathEntry first = path.chained(machine, 6, 147);
    const PathEntry rest = path.chained(machine, 147, 152);
    const PathEntry next = path.chained(machine, 153, 160);
    const PathAnalysis analysis = path.analyse();

    EXPECT_EQ(heldFirsts(analysis, machine), (std::vector<std::int64_t>{6, 147, 153}));
    EXPECT_FALSE(analysis.stops.contains(machine));
    EXPECT_EQ(analysis.chain.batches(),
              (std::set<std::string>{fileIdOf(machine, first.name), fileIdOf(machine, rest.name),
                                     fileIdOf(machine, next.name)}));
    Compaction::Head head = headOf(machine, 1781308800000, {{machine, 147}});
    head.folded[machine] = {first.name, rest.name};
    EXPECT_FALSE(analysis.chain.contradicts(head));
}

TEST(PathAnalysisTest, WhatStopsAClaimChain) {
    struct Case {
        std::string what;
        std::function<void(PathFixture&)> fill;
        std::optional<std::int64_t> stop;
        std::size_t unreadable;
        std::size_t claimsRead;
    };
    const std::vector<Case> cases = {
        {"a claim present only as a placeholder",
         [](PathFixture& p) { p.listing.claimPlaceholders[machine].insert(11); }, 11, 0, 1},
        {"a claim present both ways is followed",
         [](PathFixture& p) {
             p.listing.claimPlaceholders[machine].insert(11);
             p.chained(machine, 11, 20);
         },
         std::nullopt, 0, 2},
        {"an unreadable claim",
         [](PathFixture& p) {
             p.batch(machine, 11, 20);
             p.listing.claims[machine].insert(11);
         },
         11, 1, 1},
        {"a locked claim",
         [](PathFixture& p) {
             p.listing.claims[machine].insert(11);
             p.source.claimFiles[claimCacheKey(machine, 11)] = PathClaimRead::locked();
         },
         11, 0, 1},
        {"a claim naming no batch name", [](PathFixture& p) { p.claim(machine, 11, "notes.txt"); },
         11, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathFixture path;
        path.chained(machine, 1, 10);
        c.fill(path);
        const PathAnalysis analysis = path.analyse();
        if (c.stop) {
            EXPECT_EQ(analysis.stops.at(machine), *c.stop);
            EXPECT_EQ(heldFirsts(analysis, machine), (std::vector<std::int64_t>{1}));
        } else {
            EXPECT_FALSE(analysis.stops.contains(machine));
        }
        EXPECT_EQ(analysis.unreadableClaims.size(), c.unreadable);
        EXPECT_EQ(analysis.chain.claims().size(), c.claimsRead);
    }
}

TEST(PathAnalysisTest, ASnapshotKeyIsVerifiedFromSeqOne) {
    const Compaction::Head head = headOf(makerA, 1'000, {{machine, 40}});
    struct Case {
        std::string what;
        bool secondEndsGroup;
        std::int64_t secondFirst;
        bool secondPlaceholder;
        std::optional<std::int64_t> reach;
        bool candidate;
    };
    const std::vector<Case> cases = {
        {"1–40 and 41–90 closing its group", true, 41, false, 90, true},
        {"41–90 not closing its group", false, 41, false, 90, false},
        {"the claim at 41 naming a batch from 42", true, 42, false, 40, false},
        {"41–90 only a placeholder", true, 41, true, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathFixture path;
        const PathEntry first = path.chained(head.key, 1, 40, true, false);
        path.source.verifiable[fileIdOf(head.key, first.name)].head = head;
        if (c.secondPlaceholder) {
            path.claim(head.key, path.placeholder(head.key, 41, 90));
        } else {
            const PathEntry second =
                path.batch(head.key, c.secondFirst, 90, true, c.secondEndsGroup);
            path.claim(head.key, 41, second.name);
        }
        const PathAnalysis analysis = path.analyse();
        EXPECT_EQ(analysis.snapshotReach.contains(head.key)
                      ? std::optional<std::int64_t>(analysis.snapshotReach.at(head.key))
                      : std::nullopt,
                  c.reach);
        EXPECT_EQ(analysis.snapshot.has_value(), c.candidate);
        if (c.candidate)
            EXPECT_EQ(analysis.covers, (std::map<std::string, std::int64_t>{{machine, 40}}));
    }
}

TEST(PathAnalysisTest, APlaceholderOnTheChainIsHeldAndLinkedButNotRead) {
    PathFixture path;
    path.chained(machine, 1, 10);
    const PathEntry waiting = path.placeholder(machine, 11, 20);
    path.claim(machine, waiting, 77);
    const PathAnalysis analysis = path.analyse();
    EXPECT_TRUE(analysis.chain.batches().contains(fileIdOf(machine, waiting.name)));
    EXPECT_TRUE(analysis.chain.listed().contains(fileIdOf(machine, waiting.name)));
    EXPECT_EQ(analysis.lengths.at(fileIdOf(machine, waiting.name)), 77);
    ASSERT_EQ(analysis.links.at(machine).size(), 2u);
    EXPECT_TRUE(analysis.links.at(machine)[1].placeholder);
    EXPECT_TRUE(path.source.batchReads.empty());
}

TEST(PathAnalysisTest, TheBestOfSeveralWholeSnapshots) {
    struct Case {
        std::string what;
        std::vector<Compaction::Head> heads;
        std::size_t best;
    };
    const std::vector<Case> cases = {
        {"equal covers: the later cut",
         {headOf(makerA, 2'000, {{machine, 10}}), headOf(makerB, 1'000, {{machine, 10}})},
         0},
        {"equal covers and cuts: the maker that sorts first",
         {headOf(makerB, 1'000, {{machine, 10}}), headOf(makerA, 1'000, {{machine, 10}})},
         1},
        {"one covers all of the other, whatever the cuts",
         {headOf(makerA, 1'000, {{machine, 20}, {other, 5}}),
          headOf(makerB, 2'000, {{machine, 10}})},
         0},
        {"neither covers the other: the later cut",
         {headOf(makerA, 1'000, {{machine, 20}}), headOf(makerB, 2'000, {{other, 10}})},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathFixture path;
        for (const Compaction::Head& head : c.heads) wholeSnapshot(path, head);
        const PathAnalysis analysis = path.analyse();
        ASSERT_TRUE(analysis.snapshot.has_value());
        EXPECT_EQ(*analysis.snapshot, c.heads[c.best]);
    }
}

TEST(PathAnalysisTest, CoversMergeTheSpellingsOfOneMachine) {
    PathFixture path;
    std::string lower = machine;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(ch)); });
    wholeSnapshot(path, headOf(makerA, 1'000, {{lower, 100}, {machine, 60}, {"laptop", -4}}));
    const PathAnalysis analysis = path.analyse();
    EXPECT_EQ(analysis.covers,
              (std::map<std::string, std::int64_t>{{machine, 100}, {"LAPTOP", 0}}));
}

TEST(PathAnalysisTest, AMachinesWalkStartsAtTheBatchHoldingTheFirstSeqNotCovered) {
    PathFixture path;
    wholeSnapshot(path, headOf(makerA, 1'000, {{machine, 100}}));
    path.chained(machine, 1, 60);
    path.chained(machine, 61, 150);
    const PathAnalysis analysis = path.analyse();
    EXPECT_EQ(linkFirsts(analysis, machine), (std::vector<std::int64_t>{61}));
}

TEST(PathAnalysisTest, AClaimWhoseBatchIsMissingIsReportedWithTheClaimFilesStamp) {
    PathFixture path;
    path.chained(machine, 1, 41);
    path.claim(machine, 42, Batch::name(42, 50, pathfake::writerKey));
    path.source.stamps[fileIdOf(machine, claimName(42))] = {.size = 120, .modified = 1.5e9};
    const PathAnalysis analysis = path.analyse();
    ASSERT_EQ(analysis.claimsWithoutBatch.size(), 1u);
    const Skipped& missing = analysis.claimsWithoutBatch[0];
    EXPECT_EQ(missing.name, std::string(17, '0') + "42.claim");
    EXPECT_EQ(missing, (Skipped{.name = std::string(17, '0') + "42.claim",
                                .key = machine,
                                .why = Skipped::Why::partial,
                                .first = 42,
                                .size = 120,
                                .claimLength = 100,
                                .isClaim = true,
                                .modified = 1.5e9}));
    // Covered by a snapshot, it is no longer reported.
    PathFixture covered;
    wholeSnapshot(covered, headOf(makerA, 1'000, {{machine, 50}}));
    covered.claim(machine, 42, Batch::name(42, 50, pathfake::writerKey));
    EXPECT_TRUE(covered.analyse().claimsWithoutBatch.empty());
}

// A claim that names a batch the path does not hold stands for the one batch at its seq that
// reads whole and was written after the claim file: its owner, or a Mac that forgot the owner
// and sends the owner's numbers under its own name, placed the claim again, and a sync client
// kept the old copy. So it does for a batch dated before it once the claim has waited the
// hour for its batch by this Mac's clock, the owner's clock having gone back between the two,
// where that batch reaches further than the claim's: one that does not is what the claim was
// placed to replace, the claim's own batch still to come from whoever placed it. In every
// other case it stays a claim whose batch is missing, and the chain stops there.
TEST(PathAnalysisTest, AClaimWhoseBatchIsGoneStandsForTheNewerBatchAtItsSeq) {
    const std::string otherWriter = "CCCCCCCC-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    constexpr double claimWritten = 1000;
    struct Case {
        const char* name;
        double batchWritten;
        std::string writer;
        bool verifies;
        bool twoAtTheSeq;
        std::optional<double> now;
        bool followed;
        std::int64_t newerLast = 9;  // the claim names 5–6
    };
    const std::optional<double> soon = claimWritten + 60;
    const std::optional<double> anHourOn = claimWritten + PathAnalysis::claimWaits;
    const std::vector<Case> cases = {
        {"the newer batch of its writer", 2000, pathfake::writerKey, true, false, soon, true},
        {"a batch written before the claim", 500, pathfake::writerKey, true, false, soon, false},
        {"the newer batch of another writer", 2000, otherWriter, true, false, soon, true},
        {"another writer's batch written before the claim", 500, otherWriter, true, false, soon,
         false},
        {"a batch that does not read", 2000, pathfake::writerKey, false, false, soon, false},
        {"two batches at that seq", 2000, pathfake::writerKey, true, true, soon, false},
        {"a batch dated before a claim that waited the hour", 500, pathfake::writerKey, true,
         false, anHourOn, true},
        {"a batch dated before a claim a second short of the hour", 500, pathfake::writerKey,
         true, false, *anHourOn - 1, false},
        {"a batch dated before the claim, and no clock", 500, pathfake::writerKey, true, false,
         std::nullopt, false},
        {"two batches at the seq of a claim that waited the hour", 500, pathfake::writerKey,
         true, true, anHourOn, false},
        {"an unread batch at the seq of a claim that waited the hour", 500, pathfake::writerKey,
         false, false, anHourOn, false},
        {"another writer's batch as long as the claim's, dated before a claim that waited the "
         "hour",
         500, otherWriter, true, false, anHourOn, false, 6},
        {"a shorter batch dated before a claim that waited the hour", 500, pathfake::writerKey,
         true, false, anHourOn, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathFixture path;
        path.source.clock = c.now;
        path.chained(machine, 1, 4);
        const std::string gone = Batch::name(5, 6, pathfake::writerKey);
        path.claim(machine, 5, gone);
        const PathEntry newer{Batch::name(5, c.newerLast, c.writer), 5, c.newerLast, c.writer};
        path.listing.batches[machine].push_back(newer);
        path.listing.byName[machine][newer.name] = newer;
        if (c.verifies) {
            path.source.verifiable[fileIdOf(machine, newer.name)] = PathVerified{.size = 321};
        }
        if (c.twoAtTheSeq) path.batch(machine, 5, 7);
        path.source.stamps[fileIdOf(machine, claimName(5))] = {.size = 120,
                                                               .modified = claimWritten};
        path.source.stamps[fileIdOf(machine, newer.name)] = {.size = 321,
                                                             .modified = c.batchWritten};
        const PathAnalysis analysis = path.analyse();
        const std::string claimId = claimCacheKey(machine, 5);
        if (c.followed) {
            EXPECT_EQ(analysis.chain.claims().at(claimId), newer.name);
            EXPECT_TRUE(analysis.chain.batches().contains(fileIdOf(machine, newer.name)));
            EXPECT_EQ(analysis.oldClaims,
                      (std::vector<PathOldClaim>{{machine, 5, gone, newer.name}}));
            EXPECT_TRUE(analysis.claimsWithoutBatch.empty());
            ASSERT_EQ(analysis.links.at(machine).size(), 2u);
            EXPECT_EQ(analysis.links.at(machine)[1].entry, newer);
            EXPECT_EQ(analysis.links.at(machine)[1].length, 321);
        } else {
            EXPECT_EQ(analysis.chain.claims().at(claimId), gone);
            EXPECT_TRUE(analysis.oldClaims.empty());
            ASSERT_EQ(analysis.claimsWithoutBatch.size(), 1u);
            EXPECT_EQ(analysis.claimsWithoutBatch[0].first, 5);
            EXPECT_EQ(analysis.claimsWithoutBatch[0].claimLength, 100);
            EXPECT_EQ(analysis.links.at(machine).size(), 1u);
        }
    }
}

// An old copy may name a batch that still stands: its owner, its claim lost, sent those
// numbers again with more in one longer batch. Where no claim follows the named batch, the
// chain would stop there for good; it takes the newer batch at that seq instead, when that
// one is the only other batch of its writer there, reads whole, was written after the claim
// and reaches further. A claim the chain goes on from stays as it is, and so does one whose
// batch is here, however long ago it was written: it waits for nothing.
TEST(PathAnalysisTest, AnOldClaimWhoseBatchStandsGivesWayWhereTheChainWouldStop) {
    struct Case {
        const char* name;
        std::int64_t newerLast;
        double batchWritten;
        bool claimFollows;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"a longer newer batch where the chain stops", 9, 2000, false, true},
        {"a claim follows the named batch", 9, 2000, true, false},
        {"the newer batch reaches no further", 5, 2000, false, false},
        {"the other batch was written before the claim", 9, 500, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathFixture path;
        path.source.clock = 1000 + 10 * PathAnalysis::claimWaits;
        path.chained(machine, 1, 4);
        const PathEntry named = path.batch(machine, 5, 6);
        path.claim(machine, named);
        const PathEntry newer = path.batch(machine, 5, c.newerLast);
        if (c.claimFollows) path.chained(machine, 7, 8);
        path.source.stamps[fileIdOf(machine, claimName(5))] = {.size = 120, .modified = 1000};
        path.source.stamps[fileIdOf(machine, named.name)] = {.size = 100, .modified = 1001};
        path.source.stamps[fileIdOf(machine, newer.name)] = {.size = 100,
                                                             .modified = c.batchWritten};
        const PathAnalysis analysis = path.analyse();
        const std::string claimId = claimCacheKey(machine, 5);
        if (c.followed) {
            EXPECT_EQ(analysis.chain.claims().at(claimId), newer.name);
            EXPECT_EQ(analysis.oldClaims,
                      (std::vector<PathOldClaim>{{machine, 5, named.name, newer.name, true}}));
            EXPECT_EQ(linkFirsts(analysis, machine), (std::vector<std::int64_t>{1, 5}));
            EXPECT_EQ(analysis.links.at(machine)[1].entry, newer);
        } else {
            EXPECT_EQ(analysis.chain.claims().at(claimId), named.name);
            EXPECT_TRUE(analysis.oldClaims.empty());
            EXPECT_EQ(analysis.links.at(machine)[1].entry, named);
        }
    }
}

// Past where a key's chain runs, a batch at a seq where the key holds no claim of any kind
// waits for its claim: one whose claim is only a placeholder, cannot be read or has a sync
// client's copy waits for no claim, nor does one inside the chain or under a snapshot key.
TEST(PathAnalysisTest, BatchesPastTheChainWithoutAnyClaimAreUnclaimed) {
    PathFixture path;
    path.chained(machine, 1, 4);
    path.batch(machine, 2, 3);
    const PathEntry waiting = path.batch(machine, 5, 8);
    const PathEntry later = path.batch(machine, 9, 9);
    path.source.stamps[fileIdOf(machine, waiting.name)] = {.size = 10, .modified = 7.5};

    path.chained(other, 1, 2);
    path.batch(other, 3, 4);
    path.listing.claimPlaceholders[other].insert(3);
    path.batch(other, 5, 6);
    path.listing.claims[other].insert(5);  // no claim file: it cannot be read
    path.batch(other, 7, 7);
    Skipped copied{.name = "0000000000000000007 (1).claim",
                   .key = other,
                   .why = Skipped::Why::conflictCopy,
                   .first = 7,
                   .isClaim = true};
    path.listing.copies[other].push_back(PathCopy{copied, claimName(7), true});
    path.batch(Compaction::snapshotKey(makerA, 5), 2, 3);

    const PathAnalysis analysis = path.analyse();
    EXPECT_EQ(analysis.unclaimed,
              (std::vector<PathUnclaimed>{{machine, waiting.name, 5, 8, 7.5},
                                          {machine, later.name, 9, 9, std::nullopt}}));
}

TEST(PathAnalysisTest, AWalkEndsAtTheLargestSeqAndNeverCircles) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    PathFixture path;
    path.chained(machine, 1, max, false);
    const PathAnalysis analysis = path.analyse();
    EXPECT_EQ(linkFirsts(analysis, machine), (std::vector<std::int64_t>{1}));

    // Claims whose batches end before their own seqs send the walk back to where it was.
    PathFixture circling;
    const PathEntry low = circling.batch(machine, 1, 4);
    circling.claim(machine, 5, low.name);
    const std::vector<PathLink> links =
        PathAnalysis::followLinks(machine, 5, circling.listing, circling.session, circling.source);
    EXPECT_EQ(links.size(), 1u);

    // A walk that goes forward, back, forward and back again to where it began stops there,
    // each batch taken once.
    PathFixture roundabout;
    const PathEntry early = roundabout.batch(machine, 1, 2);
    const PathEntry wide = roundabout.batch(machine, 3, 9);
    const PathEntry inside = roundabout.batch(machine, 4, 4);
    roundabout.claim(machine, 5, early.name);
    roundabout.claim(machine, 3, wide.name);
    roundabout.claim(machine, 10, inside.name);
    std::vector<std::int64_t> walked;
    for (const PathLink& link : PathAnalysis::followLinks(machine, 5, roundabout.listing,
                                                          roundabout.session, roundabout.source)) {
        walked.push_back(link.entry.first);
    }
    EXPECT_EQ(walked, (std::vector<std::int64_t>{1, 3, 4}));
}

}  // namespace
}  // namespace quib::PathAnalysisTest
