#include "sync/PathReaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FakePathSource.hpp"
#include "actionlog/Compaction.hpp"

namespace quib::PathReadersTest {
namespace {

using pathfake::fileIdOf;
using pathfake::PathFixture;

const std::string machine = "ABCDEF11-0000-4000-8000-00000000000A";
const std::string other = "ABCDEF22-0000-4000-8000-00000000000B";
const std::string maker = "AAAAAAAA-0000-4000-8000-00000000000A";

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

// A whole snapshot covering the given seqs, under its own key.
std::string snapshotCovering(PathFixture& path, std::map<std::string, std::int64_t> covers,
                             std::int64_t length = 10) {
    Compaction::Head head{.key = Compaction::snapshotKey(maker, 1'000),
                          .cut = 1'000,
                          .maker = maker,
                          .covers = std::move(covers)};
    const PathEntry entry = path.chained(head.key, 1, length);
    path.source.verifiable[fileIdOf(head.key, entry.name)].head = head;
    return head.key;
}

std::map<std::string, std::int64_t> positionOf(PathFixture& path) {
    const PathAnalysis analysis = path.analyse();
    return readPosition(path.listing, analysis, path.session, path.source);
}

TEST(PathReadersTest, APositionIsTheGaplessRunOfVerifiedBatchesAfterTheCover) {
    struct Case {
        std::string what;
        std::function<void(PathFixture&)> fill;
        std::optional<std::int64_t> position;
    };
    const std::vector<Case> cases = {
        {"covered to 5, the first link from 7",
         [](PathFixture& p) {
             snapshotCovering(p, {{machine, 5}});
             const PathEntry late = p.batch(machine, 7, 10);
             p.claim(machine, 6, late.name);
         },
         5},
        {"links 1–10, a placeholder 11–20, then 21–30",
         [](PathFixture& p) {
             p.chained(machine, 1, 10);
             p.claim(machine, p.placeholder(machine, 11, 20));
             p.chained(machine, 21, 30);
         },
         10},
        {"a link that does not verify ends the walk",
         [](PathFixture& p) {
             p.chained(machine, 1, 10);
             p.chained(machine, 11, 20, false);
             p.chained(machine, 21, 30);
         },
         10},
        {"no cover and no link from 1", [](PathFixture& p) { p.chained(machine, 2, 10); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathFixture path;
        c.fill(path);
        const auto position = positionOf(path);
        EXPECT_EQ(position.contains(machine) ? std::optional(position.at(machine)) : std::nullopt,
                  c.position);
    }
}

TEST(PathReadersTest, ASnapshotKeyKeepsItsVerifiedReach) {
    PathFixture path;
    const std::string key = snapshotCovering(path, {{machine, 4}}, 12);
    const auto position = positionOf(path);
    EXPECT_EQ(position, (std::map<std::string, std::int64_t>{{key, 12}}));
}

TEST(PathReadersTest, FetchReadsOnlyWhatTheCallerLacks) {
    struct Case {
        std::string what;
        std::map<std::string, std::int64_t> lacking;
        std::vector<std::int64_t> firstsRead;
    };
    const std::vector<Case> cases = {
        {"nothing held", {}, {1, 11}},
        {"a lacking seq equal to a batch's last", {{machine, 10}}, {11}},
        {"one below it", {{machine, 9}}, {1, 11}},
        {"both spellings of one key: the larger counts",
         {{lowerCase(machine), 20}, {machine, 3}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathFixture path;
        path.chained(machine, 1, 10);
        path.chained(machine, 11, 20);
        const PathAnalysis analysis = path.analyse();
        const Fetched fetched =
            readFetched(c.lacking, path.listing, analysis, path.session, path.source);
        std::vector<std::int64_t> firsts;
        for (const FetchedBatch& batch : fetched.batches) firsts.push_back(batch.batch.first);
        EXPECT_EQ(firsts, c.firstsRead);
        EXPECT_EQ(path.source.batchReads.size(), c.firstsRead.size());
        // Prefetch comes first, once, also with nothing to read.
        ASSERT_EQ(path.source.prefetches.size(), 1u);
        EXPECT_EQ(path.source.prefetches[0].size(), c.firstsRead.size());
        EXPECT_EQ(fetched.position, (std::map<std::string, std::int64_t>{{machine, 20}}));
        EXPECT_EQ(fetched.chain, analysis.chain);
    }
}

TEST(PathReadersTest, FetchOrdersBatchesByKeyThenChainAndSkipsPlaceholders) {
    PathFixture path;
    path.chained(other, 1, 5);
    path.chained(machine, 1, 10);
    path.claim(machine, path.placeholder(machine, 11, 20));
    const PathAnalysis analysis = path.analyse();
    const Fetched fetched = readFetched({}, path.listing, analysis, path.session, path.source);
    ASSERT_EQ(fetched.batches.size(), 2u);
    EXPECT_EQ(fetched.batches[0].key, machine);
    EXPECT_EQ(fetched.batches[1].key, other);
    EXPECT_EQ(fetched.wires().size(), 15u);
}

TEST(PathReadersTest, FetchReportsEachUnusableFileOnceSortedById) {
    PathFixture path;
    path.chained(machine, 1, 10);
    const PathEntry broken = path.chained(machine, 11, 20, false);
    path.source.claimFiles[claimCacheKey(machine, 11)] = PathClaimRead::claim(broken.name, 321);
    path.listing.claims[machine].insert(30);  // unreadable
    const Skipped foreign{.name = "notes.txt", .why = Skipped::Why::foreign};
    // The listing already reports the broken batch; the read reports it again.
    const Skipped listed{.name = broken.name, .key = machine, .why = Skipped::Why::dataless};
    path.listing.foreign.push_back(foreign);
    path.listing.waiting.push_back(listed);
    const Skipped copy{.name = "x (1).quibbatch", .key = other, .why = Skipped::Why::conflictCopy};
    path.listing.copies[other].push_back(PathCopy{.skipped = copy});
    path.listing.keys.insert(other);

    const PathAnalysis analysis = path.analyse();
    Fetched fetched = readFetched({}, path.listing, analysis, path.session, path.source);
    std::vector<std::string> ids;
    for (const Skipped& item : fetched.skipped) ids.push_back(item.id());
    EXPECT_EQ(ids,
              (std::vector<std::string>{fileIdOf(machine, broken.name),
                                        fileIdOf(machine, claimName(30)), copy.id(), "notes.txt"}));
    EXPECT_EQ(fetched.skipped[0], listed);

    // Without the listing's report, the read's reason comes with its claim's length.
    path.listing.waiting.clear();
    PathSession fresh;
    fetched = readFetched({}, path.listing, PathAnalysis::analyse(path.listing, fresh, path.source),
                          fresh, path.source);
    EXPECT_EQ(fetched.skipped[0].why, Skipped::Why::partial);
    EXPECT_EQ(fetched.skipped[0].claimLength, 321);
}

TEST(PathReadersTest, AFailingStorageEndsTheFetch) {
    class Failing final : public PathSource {
    public:
        pathfake::FakePathSource inner;
        PathClaimRead readClaim(const std::string& k, std::int64_t s, PathSession& x) override {
            return inner.readClaim(k, s, x);
        }
        std::optional<PathVerified> verify(const std::string& k, const PathEntry& e,
                                           PathSession& x) override {
            return inner.verify(k, e, x);
        }
        BatchRead readBatch(const std::string&, const PathEntry&, PathSession&) override {
            throw std::runtime_error("the store failed");
        }
        FileStamp stamp(const std::string& k, const std::string& n) override {
            return inner.stamp(k, n);
        }
        OwnCopy ownCopy(const std::string& k, const PathCopy& c) override {
            return inner.ownCopy(k, c);
        }
        void prefetch(const Items&, PathSession&) override {}
        bool prefetchesOwn() const override { return false; }
    };
    PathFixture path;
    path.chained(machine, 1, 10);
    Failing failing;
    failing.inner = path.source;
    PathSession session;
    const PathAnalysis analysis = PathAnalysis::analyse(path.listing, session, failing);
    EXPECT_THROW(readFetched({}, path.listing, analysis, session, failing), std::runtime_error);
}

TEST(FetchedTest, EmptyOnlyWhenNothingIsHeldOrWaitingForData) {
    Fetched empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.wires().empty());
    Fetched foreignOnly;
    foreignOnly.skipped.push_back({.name = "notes.txt", .why = Skipped::Why::foreign});
    EXPECT_TRUE(foreignOnly.isEmpty());
    Fetched placeholder;
    placeholder.skipped.push_back({.name = "b", .why = Skipped::Why::dataless});
    EXPECT_FALSE(placeholder.isEmpty());
    Fetched withFirst;
    withFirst.skipped.push_back({.name = "b", .why = Skipped::Why::wrong, .first = 1});
    EXPECT_FALSE(withFirst.isEmpty());
    Fetched claimed;
    claimed.chain.editClaims()["K/0000000000000000001"] = "b";
    EXPECT_FALSE(claimed.isEmpty());
}

TEST(PathChainTest, ClaimIdsAndWhetherTheChainContradictsAHead) {
    EXPECT_EQ(PathChain::claimId("k", std::string(18, '0')), std::nullopt);
    EXPECT_EQ(PathChain::claimId("k", std::string(18, '0') + "a"), std::nullopt);
    EXPECT_EQ(PathChain::claimId(lowerCase(machine), std::string(18, '0') + "5.claim"),
              machine + "/" + std::string(18, '0') + "5");

    const std::string onChain = Batch::name(1, 10, pathfake::writerKey);
    const std::string offChain = Batch::name(11, 20, pathfake::writerKey);
    PathChain chain;
    chain.editListed() = {fileIdOf(machine, onChain), fileIdOf(machine, offChain)};
    chain.editBatches() = {fileIdOf(machine, onChain)};
    chain.editClaims()[machine + "/" + onChain.substr(0, 19)] = onChain;
    auto folding = [](std::string name) {
        Compaction::Head head;
        head.folded[lowerCase(machine)] = {std::move(name)};
        return head;
    };
    EXPECT_FALSE(chain.contradicts(folding(onChain)));
    EXPECT_TRUE(chain.contradicts(folding(offChain)));
    EXPECT_FALSE(chain.contradicts(folding(Batch::name(30, 40, pathfake::writerKey))));
    EXPECT_TRUE(chain.contradicts(folding(Batch::name(1, 12, pathfake::writerKey))));
}

// A path made anew where the laptop answered for a forgotten machine's first numbers, and a
// head folded on the old path, where the studio had sent them or the machine itself had: the
// same numbers under two Macs' names are one batch, and a copy agrees with the machine's own
// batches, whatever range its sender's log gave it. Another range of two copies, or a copy
// folded where the path holds the machine's own batch, still differs.
TEST(PathChainTest, AnotherMacsCopyOfAForgottenMachinesNumbersAgreesWithAHeadThatFoldedThem) {
    const std::string gone = "41BA112A-0042-4711-90EA-5463AA5C6524";
    const std::string studio = "FF4DCE58-742C-4317-B730-FEDBB6B98395";
    const std::string laptop = "96666014-EDC0-4B87-85E1-E0F0F7D04261";
    const std::string copy = Batch::name(1, 65, laptop);

    struct Case {
        const char* name;
        std::string claimed;  // the path's batch at the folded batch's first seq
        std::string folded;
        bool contradicts;
    };
    const std::vector<Case> cases = {
        {"the same batch", copy, copy, false},
        {"the same range sent by another Mac", copy, Batch::name(1, 65, studio), false},
        {"another range", copy, Batch::name(1, 64, studio), true},
        {"the machine's own batch", copy, Batch::name(1, 65, gone), false},
        {"the machine's own batch of another range", copy, Batch::name(1, 40, gone), false},
        {"a copy against the machine's own batch", Batch::name(1, 65, gone), copy, true},
        {"a name of another form", copy, copy.substr(0, 39) + "-notes", true},
    };
    for (const Case& c : cases) {
        PathChain chain;
        chain.editClaims()[*PathChain::claimId(gone, c.claimed)] = c.claimed;
        chain.editListed() = {fileIdOf(gone, c.claimed)};
        chain.editBatches() = {fileIdOf(gone, c.claimed)};
        Compaction::Head head;
        head.folded[gone] = {c.folded};
        EXPECT_EQ(chain.contradicts(head), c.contradicts) << c.name;
    }
}

// The machine's own batch a head folded, still listed but off the chain: its claim was lost,
// and another Mac that forgot the machine sent those numbers under its own name, whose claim
// now stands at that seq. The copy stands for the batch, so the head still agrees; any other
// batch claimed there, or none, leaves the folded batch off the chain for nothing.
TEST(PathChainTest, AFoldedBatchLeftBesideACopyClaimedInItsPlaceAgreesWithTheHead) {
    const std::string gone = "41BA112A-0042-4711-90EA-5463AA5C6524";
    const std::string laptop = "96666014-EDC0-4B87-85E1-E0F0F7D04261";
    const std::string own = Batch::name(31, 32, gone);
    struct Case {
        const char* name;
        std::optional<std::string> claimed;  // the batch the claim at seq 31 names
        bool contradicts;
    };
    const std::vector<Case> cases = {
        {"a copy under another Mac's name", Batch::name(31, 32, laptop), false},
        {"another batch of the machine's own", Batch::name(31, 33, gone), true},
        {"no claim at its seq", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathChain chain;
        chain.editListed() = {fileIdOf(gone, own)};
        if (c.claimed) {
            chain.editClaims()[*PathChain::claimId(gone, *c.claimed)] = *c.claimed;
            chain.editListed().insert(fileIdOf(gone, *c.claimed));
            chain.editBatches() = {fileIdOf(gone, *c.claimed)};
        }
        Compaction::Head head;
        head.folded[gone] = {own};
        EXPECT_EQ(chain.contradicts(head), c.contradicts);
    }
}

// A sync client keeps an old copy of a claim placed again: it names the machine's own batch at
// that seq, which still stands, while the head folded both that batch and the copy claimed
// there since. The chain follows a file the head folded, so the head still agrees with it; a
// claim naming a file the head did not fold still differs.
TEST(PathChainTest, AClaimNamingAnotherFileTheHeadFoldedAtItsSeqAgreesWithTheHead) {
    const std::string gone = "41BA112A-0042-4711-90EA-5463AA5C6524";
    const std::string laptop = "96666014-EDC0-4B87-85E1-E0F0F7D04261";
    const std::string own = Batch::name(44, 44, gone);
    const std::string copy = Batch::name(44, 44, laptop);
    struct Case {
        const char* name;
        std::vector<std::string> folded;
        bool contradicts;
    };
    const std::vector<Case> cases = {
        {"both files folded", {copy, own}, false},
        {"only the copy folded", {copy}, true},
        {"the copy and another batch folded", {copy, Batch::name(44, 45, gone)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathChain chain;
        chain.editClaims()[*PathChain::claimId(gone, own)] = own;
        chain.editListed() = {fileIdOf(gone, own), fileIdOf(gone, copy)};
        chain.editBatches() = {fileIdOf(gone, own)};
        Compaction::Head head;
        head.folded[gone] = c.folded;
        EXPECT_EQ(chain.contradicts(head), c.contradicts);
    }
}

// A batch the head folded can lie off the chain with nothing there telling another story of
// its seqs: a sync client brought the prune's removal of its claim before that of the batch,
// or its claim still names it while the chain stops at a broken claim below. The head stays
// in view; a claim below that reaches into the batch, or a head that does not cover a batch
// left without its claim, still differs, unless a Mac that forgot the machine claimed a copy
// of its numbers right past the cover: that copy goes on from where the head stops.
TEST(PathChainTest, AFoldedBatchOffTheChainOnlyForAGapAgreesWithTheHead) {
    const std::string writer = "1B5FC106-4E8A-4C85-90EE-F85904E28400";
    const std::string laptop = "96666014-EDC0-4B87-85E1-E0F0F7D04261";
    const std::string folded = Batch::name(31, 35, writer);
    const auto named = [&](std::int64_t first, std::int64_t last) {
        return Batch::name(first, last, writer);
    };
    const auto copied = [&](std::int64_t first, std::int64_t last) {
        return Batch::name(first, last, laptop);
    };
    struct Case {
        const char* name;
        std::int64_t covers;              // how far the head holds the machine
        std::vector<std::string> claims;  // the batches the machine's claims name
        std::vector<std::string> chain;   // those of them on the chain
        bool contradicts;
    };
    const std::vector<Case> cases = {
        {"its claim pruned, the head covering it", 35, {}, {}, false},
        {"its claim pruned, the head covering less", 34, {}, {}, true},
        {"its claim pruned, a claim below ending before it",
         35,
         {named(28, 30)},
         {named(28, 30)},
         false},
        {"its claim pruned, a claim below reaching into it",
         35,
         {named(30, 36)},
         {named(30, 36)},
         true},
        {"its claim pruned, a claim above reaching into it",
         35,
         {named(33, 40)},
         {named(33, 40)},
         true},
        {"its claim pruned, the chain reaching over it past a shorter claim",
         35,
         {named(20, 40), named(25, 26)},
         {named(20, 40)},
         true},
        {"its claim naming it, the chain stopping below", 34, {named(20, 30), folded}, {}, false},
        {"its claim naming it, a claim below reaching into it",
         35,
         {named(29, 32), folded},
         {named(29, 32)},
         true},
        {"its claim lost, a copy claimed right past the head covering less",
         33,
         {copied(34, 40)},
         {copied(34, 40)},
         false},
        {"its claim lost, a copy claimed past a gap after the cover",
         33,
         {copied(35, 40)},
         {copied(35, 40)},
         true},
        {"its claim lost, a copy claimed inside the cover", 33, {copied(33, 40)}, {}, true},
        {"its claim lost, its own batch claimed right past the cover",
         33,
         {named(34, 40)},
         {named(34, 40)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathChain chain;
        chain.editListed() = {fileIdOf(writer, folded)};
        for (const std::string& claimed : c.claims) {
            chain.editClaims()[*PathChain::claimId(writer, claimed)] = claimed;
            chain.editListed().insert(fileIdOf(writer, claimed));
        }
        for (const std::string& held : c.chain) chain.editBatches().insert(fileIdOf(writer, held));
        Compaction::Head head;
        head.covers[writer] = c.covers;
        head.folded[writer] = {folded};
        EXPECT_EQ(chain.contradicts(head), c.contradicts);
    }
}

}  // namespace
}  // namespace quib::PathReadersTest
