/*
 * Pins down what may be deleted from one key's files once a snapshot head covers them. Tests fill
 * a fixture's listing, then collectFor runs the collect step against one shared head, giving
 * either nothing or a plan of batches, claims and an end. Claims are worked out in a second call,
 * which takes the names of the batches deleted and reads the same listing.
 */
#include "sync/PathPruneKey.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePathSource.hpp"
#include "actionlog/Compaction.hpp"

namespace quib::PathPruneKeyTest {
namespace {

using pathfake::PathFixture;

const std::string machine = "ABCDEF11-0000-4000-8000-00000000000A";
const std::string maker = "AAAAAAAA-0000-4000-8000-00000000000A";

// Batches of the machine that end at or below 100 count as covered, and snapshot keys are compared
// with the cut of 2,000.
const Compaction::Head head{.key = Compaction::snapshotKey(maker, 2'000),
                            .cut = 2'000,
                            .maker = maker,
                            .covers = {{machine, 100}}};

std::optional<PathPruneKey> collectFor(PathFixture& path, const std::string& key,
                                       std::map<std::string, std::int64_t> refused = {},
                                       std::set<std::string> forgotten = {}) {
    // Sorts the caller's fixture in place, so a later claimsToRemove on path.listing sees the
    // sorted entries too.
    path.listing.sortEntries();
    // Covers and refused are put in canonical form here, but key and forgotten pass as given, so
    // tests must spell those in upper case.
    return PathPruneKey::collect(key, path.listing, head, canonicalKeys(head.covers),
                                 canonicalKeys(refused), forgotten, path.session, path.source);
}

TEST(PathPruneKeyTest, OnlyOlderSnapshotKeysGoWhole) {
    struct Case {
        std::string key;
        bool goes;
    };
    const std::vector<Case> cases = {
        {head.key, false},
        {Compaction::snapshotKey(maker, 1'000), true},
        {Compaction::snapshotKey(maker, 2'000), false},
        {Compaction::snapshotKey(maker, 3'000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PathFixture path;
        const PathEntry entry = path.chained(c.key, 1, 10);
        // A claim with no batch behind it: it must still go, because a snapshot key loses all its
        // claims even when no deleted names are passed.
        path.listing.claims[c.key].insert(20);
        const std::optional<PathPruneKey> prune = collectFor(path, c.key);
        ASSERT_EQ(prune.has_value(), c.goes);
        if (!prune) continue;
        EXPECT_TRUE(prune->isSnapshot);
        EXPECT_EQ(prune->batches, std::vector<std::string>{entry.name});
        EXPECT_EQ(prune->claimsToRemove({}, path.listing), (std::vector<std::int64_t>{1, 20}));
    }
}

TEST(PathPruneKeyTest, CoveredBatchesGoButForTheOneHoldingTheRefusedSeq) {
    struct Case {
        std::map<std::string, std::int64_t> refused;
        std::vector<std::int64_t> firsts;
    };
    // Refusing 60 or 100 keeps batch 51–100, as both ends count as inside it. Refusing 101 changes
    // nothing, since 101–150 lies past the cover anyway.
    const std::vector<Case> cases = {
        {{}, {1, 51}},
        {{{machine, 60}}, {1}},
        {{{machine, 100}}, {1}},
        {{{machine, 101}}, {1, 51}},
    };
    for (const Case& c : cases) {
        PathFixture path;
        std::map<std::int64_t, std::string> names;
        for (auto [first, last] : {std::pair{1, 50}, {51, 100}, {101, 150}}) {
            names[first] = path.chained(machine, first, last).name;
        }
        const std::optional<PathPruneKey> prune = collectFor(path, machine, c.refused);
        ASSERT_TRUE(prune.has_value());
        std::vector<std::string> expected;
        for (std::int64_t first : c.firsts) expected.push_back(names[first]);
        EXPECT_EQ(prune->batches, expected);
        EXPECT_EQ(prune->covered, 100);
        EXPECT_EQ(prune->end, std::nullopt);
        // Counts the uncovered batch 101–150 as well, though it is not pruned.
        EXPECT_EQ(prune->named.size(), 3u);
    }
}

TEST(PathPruneKeyTest, AForgottenMachineEndsOnePastItsVerifiedChain) {
    PathFixture path;
    path.chained(machine, 101, 150);
    path.chained(machine, 151, 200);
    EXPECT_EQ(collectFor(path, machine, {}, {machine})->end, 201);

    PathFixture bare;
    bare.listing.keys.insert(machine);
    // With no batches listed, the end falls back to one past the cover: 100 + 1.
    EXPECT_EQ(collectFor(bare, machine, {}, {machine})->end, 101);
}

TEST(PathPruneKeyTest, ClaimsGoWithTheirBatches) {
    PathFixture path;
    const PathEntry deleted = path.chained(machine, 1, 100);
    path.chained(machine, 101, 150);
    const PathEntry kept = path.chained(machine, 151, 200);
    path.claim(machine, 250, Batch::name(250, 260, pathfake::writerKey));
    path.claim(machine, 180, kept.name);       // its batch is still listed
    path.listing.claims[machine].insert(300);  // unreadable
    path.claim(machine, 400, "notes.txt");
    const std::optional<PathPruneKey> prune = collectFor(path, machine, {}, {machine});
    ASSERT_TRUE(prune.has_value());
    EXPECT_EQ(prune->end, 201);
    EXPECT_EQ(prune->batches, std::vector<std::string>{deleted.name});
    // Claim 1 goes with its deleted batch, and 250 because the batch it names is not listed. 300
    // and 400 stay, as neither can be read as naming a batch.
    EXPECT_EQ(prune->claimsToRemove({deleted.name}, path.listing),
              (std::vector<std::int64_t>{1, 250}));
}

TEST(PathPruneKeyTest, CanonicalKeysMergeSpellingsIntoTheirLargestValue) {
    const std::string upper = "ABCDEF11-0000-4000-8000-000000000001";
    const std::string lower = "abcdef11-0000-4000-8000-000000000001";
    EXPECT_EQ(canonicalKeys({{lower, 5}, {upper, 7}, {"laptop", 2}, {"gone", -3}}),
              (std::map<std::string, std::int64_t>{{upper, 7}, {"LAPTOP", 2}, {"GONE", 0}}));
    // Upper case sorts first in the map, so here the larger value comes last and above it comes
    // first: neither "first wins" nor "last wins" would pass both.
    EXPECT_EQ(canonicalKeys({{lower, 9}, {upper, 7}}),
              (std::map<std::string, std::int64_t>{{upper, 9}}));
}

}  // namespace
}  // namespace quib::PathPruneKeyTest
