/*
 * Checks the PathSync helpers that decide what a Mac makes of its own files on the path, and how
 * wires are packed and judged. Tests with many variants loop over a table of named cases, so a
 * failure tells which one broke. keysOfA supplies the keys for those that ask what counts as
 * current, and lowerA is mixed in to show that a key matches in either letter case. BehindMap
 * values run through several tests: refusals and claims without a batch create marks, and
 * confirmedReach then stops below them. One test needs a log and opens a new PassDatabase for each
 * case; the others work on plain values.
 */
#include "sync/PathSyncOwnFiles.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PathSyncFixture.hpp"
#include "actionlog/Batch.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathWires.hpp"

namespace quib::pathSyncOwnFilesTest {
namespace {

using namespace quib::testing;
using Behind = PathState::Behind;
// The lower-case spelling of macA. Files, refusals and covers stored under it must count as macA's
// own.
const std::string lowerA = "aaaaaaaa-0000-4000-8000-00000000000a";

// The writer in the name is macA whichever key leads the id, so fileId(macB, 1, 99) is a file of
// macB's key and must not count towards macA.
std::string fileId(const std::string& key, std::int64_t first, std::int64_t last) {
    return key + "/" + Batch::name(first, last, macA);
}

// Keys of a Mac writing under macA, optionally holding a snapshot covering macA to `covered`.
PathSync::Keys keysOfA(std::optional<std::int64_t> covered = std::nullopt) {
    PathSync::Keys keys;
    keys.chain = {macA};
    keys.current = {macA};
    // An own range up to the largest seq has no end, so no case turns on a seq lying past what the
    // key owns.
    keys.own = {{macA, std::numeric_limits<std::int64_t>::max()}};
    keys.machine.keys = {macA};
    if (covered) {
        Compaction::Head head;
        head.key = snapA;
        head.maker = macA;
        // The cover is entered under lowerA on purpose: each case that sets `covered` passes only
        // if the lookup for macA ignores letter case.
        head.covers = {{lowerA, *covered}};
        keys.held = head;
    }
    return keys;
}

// Without a key the id is the bare name, which is how the merge test gets its id "z".
Skipped skippedAt(std::optional<std::string> key, std::string name,
                  Skipped::Why why = Skipped::Why::partial) {
    return Skipped{.name = std::move(name), .key = std::move(key), .why = why};
}

TEST(PathSyncOwnFilesTest, KeyAndNameOfAFileId) {
    // The id is split at its first slash: the key comes back in upper case, and later slashes stay
    // in the name. An id without a slash is all key and leaves an empty name.
    EXPECT_EQ(PathSync::keyOfId(lowerA + "/a/b"), macA);
    EXPECT_EQ(PathSync::nameOfId(lowerA + "/a/b"), "a/b");
    EXPECT_EQ(PathSync::keyOfId("loose-name"), "loose-name");
    EXPECT_EQ(PathSync::nameOfId("loose-name"), "");
}

TEST(PathSyncOwnFilesTest, FilesOfTheCurrentKeysAndTheirKeys) {
    const std::vector<Skipped> files = {skippedAt(lowerA, "1"), skippedAt(std::nullopt, "2"),
                                        skippedAt(std::string(macB), "3"),
                                        skippedAt(std::string(macA), "4")};
    // The lower-case key matches, the file without a key and macB's file drop out, and the input
    // order stays.
    const std::vector<Skipped> current = PathSync::currentKeyFiles(files, keysOfA());
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[0].name, "1");
    EXPECT_EQ(current[1].name, "4");
    // One key for each file that has one, in upper case and in file order. Repeats stay, so macA
    // appears twice; a caller wanting distinct keys must reduce the list itself.
    EXPECT_EQ(PathSync::keysOfFiles(files), (std::vector<std::string>{macA, macB, macA}));
}

TEST(PathSyncOwnFilesTest, MergingSkippedListsKeepsTheFirstOfEachIdAndSortsById) {
    const std::vector<Skipped> base = {skippedAt(std::string(macB), "n"),
                                       skippedAt(std::string(macA), "n", Skipped::Why::partial)};
    // Even with nothing to add the list is sorted: macB stands first in base, and macA comes out
    // first.
    const std::vector<Skipped> none = PathSync::mergeSkipped(base, {});
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].key, std::string(macA));

    // Entries of base win over added ones with the same id, so macA's "n" stays partial though the
    // addition says wrong. Among the additions the earlier "z" wins in the same way, leaving three
    // entries out of five.
    const std::vector<Skipped> merged = PathSync::mergeSkipped(
        base, {skippedAt(std::string(macA), "n", Skipped::Why::wrong), skippedAt(std::nullopt, "z"),
               skippedAt(std::nullopt, "z", Skipped::Why::foreign)});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].id(), std::string(macA) + "/n");
    EXPECT_EQ(merged[0].why, Skipped::Why::partial);
    EXPECT_EQ(merged[1].id(), std::string(macB) + "/n");
    EXPECT_EQ(merged[2].id(), "z");
    EXPECT_EQ(merged[2].why, Skipped::Why::partial);
}

TEST(PathSyncOwnFilesTest, AReceiptAddsToTheOutcome) {
    PathSync::Outcome outcome;
    outcome.received = 1;
    outcome.waiting = 9;
    outcome.notOnChain = {"K1"};
    outcome.refused = {{"X:1", ActionSync::Reason::forgotten}};
    ActionSync::Receipt receipt;
    receipt.applied = {"A:1", "A:2"};
    receipt.duplicates = 3;
    receipt.keptOwn = 2;
    receipt.waiting = 4;
    receipt.refused = {{"A:3", ActionSync::Reason::clash}};
    receipt.notOnChain = {"K2", "K1", "K2"};
    // Adding the same receipt twice tells sums from replacements. Received goes 1 + 2 + 2 = 5, and
    // refusals pile up without merging, 1 + 1 + 1 = 3. Waiting is the latest count, so 9 becomes 4
    // and stays 4. Keys not on the chain are held once each.
    PathSync::addReceipt(receipt, outcome);
    PathSync::addReceipt(receipt, outcome);
    EXPECT_EQ(outcome.received, 5);
    EXPECT_EQ(outcome.duplicates, 6);
    EXPECT_EQ(outcome.keptOwn, 4);
    EXPECT_EQ(outcome.waiting, 4);
    EXPECT_EQ(outcome.refused.size(), 3u);
    EXPECT_EQ(outcome.notOnChain, (std::vector<std::string>{"K1", "K2"}));
}

TEST(PathSyncOwnFilesTest, MarkingBehindKeepsTheLowerFrom) {
    PathSync::BehindMap behind = {{macA, Behind{30, 25, 70}}};
    // A start of 40 lies inside the mark from 30 and changes nothing. The 20 below moves the start
    // down and leaves the other two values alone; a key not yet marked gets a mark without an end.
    PathSync::markBehind(behind, macA, 40);
    EXPECT_EQ(behind.at(macA), (Behind{30, 25, 70}));
    PathSync::markBehind(behind, macA, 20);
    EXPECT_EQ(behind.at(macA), (Behind{20, 25, 70}));
    PathSync::markBehind(behind, macB, 5);
    EXPECT_EQ(behind.at(macB), (Behind{5, 0, std::nullopt}));
}

TEST(PathSyncOwnFilesTest, OnlyAClashOfACurrentKeyMarksThisMacBehind) {
    PathSync::BehindMap behind;
    // The refusals at 7 and 6 lie below the clash at 12 on purpose: if their reasons counted, the
    // mark would start lower. The clash for macB is not of a current key, and "x" is no seq, so
    // both are passed over.
    PathSync::markRefusedOwn(behind,
                             {{lowerA + ":12", ActionSync::Reason::clash},
                              {std::string(macA) + ":7", ActionSync::Reason::forgotten},
                              {std::string(macA) + ":6", ActionSync::Reason::overtaken},
                              {std::string(macB) + ":2", ActionSync::Reason::clash},
                              {std::string(macA) + ":x", ActionSync::Reason::clash}},
                             keysOfA());
    EXPECT_EQ(behind, (PathSync::BehindMap{{macA, Behind{12, 0, std::nullopt}}}));
}

TEST(PathSyncOwnFilesTest, TheKeyAndSeqOfARefusal) {
    using Result = std::optional<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(PathSync::refusalKeyAndSeq("K:12"), (Result{{"K", 12}}));
    // One leading plus is accepted and dropped, and a minus gives a negative seq, so a caller that
    // needs seqs from 1 up must check the range itself.
    EXPECT_EQ(PathSync::refusalKeyAndSeq("K:+12"), (Result{{"K", 12}}));
    EXPECT_EQ(PathSync::refusalKeyAndSeq("K:-3"), (Result{{"K", -3}}));
    // The text has to be one key and one number: a second colon gives nothing, not the key "K:a"
    // with seq 1.
    EXPECT_EQ(PathSync::refusalKeyAndSeq("K:a:1"), std::nullopt);
    // Nothing after the colon, no colon, trailing letters, a space, two signs and a number too
    // large for 64 bits all give no result rather than a partial or clipped one.
    for (const char* id : {"K:", "K", "K:1x", "K: 1", "K:+-1", "K:99999999999999999999"}) {
        EXPECT_EQ(PathSync::refusalKeyAndSeq(id), std::nullopt) << id;
    }
}

// Of this Mac's own files only a claim whose batch is gone, at a seq the log lacks, tells
// that this Mac once sent what its log no longer holds. A file that cannot be read whole,
// listed now or gone since, tells nothing; a mark known at the start stands unless such
// files alone made it.
TEST(PathSyncOwnFilesTest, OnlyABatchlessClaimPastTheLogMarksTheKeyBehind) {
    const Instant since{};
    // `start` holds the marks known when the pass began, and `before` those this pass has already
    // made. A case without `expected` must end with no mark at all.
    struct Case {
        const char* name;
        std::int64_t logTo;  // the log holds macA 1..logTo
        std::vector<Skipped> damagedNow = {};
        std::vector<Skipped> skippedNow = {};
        std::vector<std::string> unverified = {};  // as the last pass stored them
        PathSync::BehindMap start = {};
        PathSync::BehindMap before = {};
        std::optional<std::int64_t> covered = std::nullopt;
        PathSync::BehindMap expected = {};
    };
    // A batch that cannot be read whole, though its name still tells the range and the writer.
    auto damaged = [](const std::string& key, std::int64_t first, std::int64_t last) {
        return Skipped{.name = Batch::name(first, last, macA),
                       .key = key,
                       .why = Skipped::Why::partial,
                       .first = first,
                       .last = last,
                       .writer = macA};
    };
    // A claim names just the seq it starts at. The list it is put in decides its meaning: under
    // skippedNow it stands for a claim whose batch is gone, under damagedNow for one that could
    // not be read.
    auto claim = [](const std::string& key, std::int64_t first) {
        return Skipped{.name = claimName(first),
                       .key = key,
                       .why = Skipped::Why::partial,
                       .first = first,
                       .isClaim = true};
    };
    // With the log at 7, a batchless claim at 8 gives Behind{8, 0, 8}; with the log at 8 or a
    // cover to 10 it gives nothing. Inside a mark from 5, a claim at 8 sets the end even though
    // the log reaches 9. Start and pass marks join to the lower start and the higher end: 70 to 90
    // with 80 to 85 gives 70 to 90. A start mark of 41 to 60 goes when unverified files account
    // for exactly that range, but stays if it reaches 70 or begins at 30.
    const std::vector<Case> cases = {
        {.name = "a damaged batch on the path past a log put back to an older copy",
         .logTo = 7,
         .damagedNow = {damaged(lowerA, 8, 9)}},
        {.name = "an unreadable claim past the log", .logTo = 7, .damagedNow = {claim(macA, 8)}},
        {.name = "a file unverified before, gone now, holding what the log lacks",
         .logTo = 40,
         .unverified = {fileId(macA, 41, 60)}},
        {.name = "an own claim past the log whose batch is gone",
         .logTo = 7,
         .skippedNow = {claim(lowerA, 8)},
         .expected = {{macA, Behind{8, 0, 8}}}},
        {.name = "an own claim whose seq the log holds (a send that died before its batch)",
         .logTo = 8,
         .skippedNow = {claim(macA, 8)}},
        {.name = "an own claim the held snapshot covers",
         .logTo = 0,
         .skippedNow = {claim(macA, 8)},
         .covered = 10},
        {.name = "another Mac's claim", .logTo = 7, .skippedNow = {claim(macB, 8)}},
        {.name = "a claim within a mark of this pass",
         .logTo = 9,
         .skippedNow = {claim(macA, 8)},
         .before = {{macA, Behind{5, 0, std::nullopt}}},
         .expected = {{macA, Behind{5, 0, 8}}}},
        {.name = "a lost range known at the start is kept",
         .logTo = 60,
         .start = {{macA, Behind{70, 3, 90}}, {macB, Behind{5, 0, 9}}},
         .before = {{macA, Behind{80, 0, 85}}},
         .expected = {{macA, Behind{70, 0, 90}}}},
        {.name = "a mark at the start that unreadable files alone made is not",
         .logTo = 40,
         .unverified = {fileId(macA, 41, 50), std::string(macA) + "/" + claimName(51),
                        fileId(lowerA, 52, 60)},
         .start = {{macA, Behind{41, 3, 60}}}},
        {.name = "a mark at the start reaching past the unreadable files is kept",
         .logTo = 40,
         .unverified = {fileId(macA, 41, 60)},
         .start = {{macA, Behind{41, 3, 70}}},
         .expected = {{macA, Behind{41, 0, 70}}}},
        {.name = "a mark at the start from below the unreadable files is kept",
         .logTo = 40,
         .unverified = {fileId(macA, 41, 60)},
         .start = {{macA, Behind{30, 3, 60}}},
         .expected = {{macA, Behind{30, 0, 60}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case keeps one case's log from hiding what the next should find
        // missing.
        PassDatabase p;
        p.actions(macA, 1, c.logTo);
        std::map<std::string, Instant> unverified;
        for (const std::string& id : c.unverified) unverified[id] = since;
        OwnListing listing;
        // What cannot be read whole goes in as unverified, apart from the skipped claims. Mixing
        // the two lists would turn a damaged file into evidence of a lost send.
        listing.unverified = c.damagedNow;
        listing.skipped = c.skippedNow;
        // The map is changed in place, so it has to hold this pass's earlier marks before the
        // call.
        PathSync::BehindMap behind = c.before;
        PathSync::behindFromOwnFiles(behind, c.start, unverified, listing, keysOfA(c.covered),
                                     p.app());
        EXPECT_EQ(behind, c.expected);
    }
}

TEST(PathSyncOwnFilesTest, ConfirmedReachOfTheCurrentKeys) {
    // For macA the files join up from 1 to 20 across both spellings of the key, then miss 21 to 24
    // before 25 to 30. macB's long file must not fill that gap.
    const std::set<std::string> checked = {fileId(macA, 1, 10), fileId(lowerA, 11, 20),
                                           fileId(macA, 25, 30), fileId(macB, 1, 99)};
    using Reach = std::map<std::string, std::int64_t>;
    struct Case {
        const char* name;
        PathSync::BehindMap behind;
        std::set<std::string> unverifiedKeys;
        std::optional<std::int64_t> covered;
        Reach expected;
    };
    // The reach is the lower of the gapless end and the seq before the mark: behind from 15 gives
    // 14, while behind from 25 would allow 24 but the gap holds it at 20. A cover to 24 closes the
    // gap and gives 30. A key neither behind nor unverified is left out of the result, not given
    // as 0.
    const std::vector<Case> cases = {
        {"unverified, not behind: the gapless end", {}, {macA}, std::nullopt, {{macA, 20}}},
        {"unverified and behind from 15",
         {{macA, Behind{15, 0, std::nullopt}}},
         {macA},
         std::nullopt,
         {{macA, 14}}},
        {"behind from 15 alone",
         {{macA, Behind{15, 0, std::nullopt}}},
         {},
         std::nullopt,
         {{macA, 14}}},
        {"behind from 25 and unverified: no further than the gap",
         {{lowerA, Behind{25, 0, 30}}},
         {macA},
         std::nullopt,
         {{macA, 20}}},
        {"neither behind nor unverified", {}, {}, std::nullopt, {}},
        {"the snapshot's cover bridges the gap", {}, {macA}, 24, {{macA, 30}}},
        {"another Mac behind gives nothing",
         {{macB, Behind{1, 0, std::nullopt}}},
         {macB},
         std::nullopt,
         {}},
    };
    // The pass asks with its kept stamps by file id, the status with their ids alone.
    std::map<std::string, PathState::Stamp> stamps;
    // Empty stamps will do, since the reach depends on the ids and not on what is stored beside
    // them.
    for (const std::string& id : checked) stamps[id] = PathState::Stamp{};
    for (const Case& c : cases) {
        EXPECT_EQ(PathSync::confirmedReach(keysOfA(c.covered), checked, c.behind, c.unverifiedKeys),
                  c.expected)
            << c.name;
        EXPECT_EQ(PathSync::confirmedReach(keysOfA(c.covered), stamps, c.behind, c.unverifiedKeys),
                  c.expected)
            << c.name;
    }
}

// groupEnd can be true, false or absent, and absent must count as not ending the group.
ActionSync::Wire snapshotWire(const std::string& key, std::int64_t seq,
                              std::optional<bool> groupEnd) {
    return ActionSync::Wire(ActionSync::Wire::Values{.machine = key,
                                                     .seq = seq,
                                                     .kind = "snapshot.row",
                                                     .table = "company",
                                                     .target = passTarget(key, seq),
                                                     .op = "insert",
                                                     .fields = "{}",
                                                     .groupEnd = groupEnd});
}

TEST(PathSyncOwnFilesTest, SnapshotsAreWholeWhenEveryOneRunsFromOneAndEndsItsGroup) {
    using Wires = std::vector<ActionSync::Wire>;
    // This wire has the snapshot kind but macA's key, and the cases holding it are still whole:
    // the key, not the kind, makes a wire part of a snapshot. Otherwise its lone seq 7 would fail
    // them.
    const ActionSync::Wire plain = snapshotWire(macA, 7, std::nullopt);
    struct Case {
        const char* name;
        Wires wires;
        bool whole;
    };
    // Order does not matter, but the seqs must run from 1 without a gap or repeat, and the last
    // must end the group. One broken snapshot spoils the answer for the whole list, even beside a
    // whole one.
    const std::vector<Case> cases = {
        {"no snapshot", {plain}, true},
        {"1, 2, 3 ending the group, out of order",
         {snapshotWire(snapA, 3, true), plain, snapshotWire(snapA, 1, std::nullopt),
          snapshotWire(snapA, 2, false)},
         true},
        {"1, 2, 4",
         {snapshotWire(snapA, 1, false), snapshotWire(snapA, 2, false),
          snapshotWire(snapA, 4, true)},
         false},
        {"starting at 2", {snapshotWire(snapA, 2, true)}, false},
        {"the last not ending the group",
         {snapshotWire(snapA, 1, false), snapshotWire(snapA, 2, false)},
         false},
        {"the end absent", {snapshotWire(snapA, 1, std::nullopt)}, false},
        {"one of two snapshots broken",
         {snapshotWire(snapA, 1, true), snapshotWire(snapB, 1, false),
          snapshotWire(snapB, 2, false)},
         false},
        {"a seq twice", {snapshotWire(snapA, 1, false), snapshotWire(snapA, 1, true)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionSync::PathWires::borrowing(c.wires).snapshotsWhole(), c.whole) << c.name;
        // Worked out as the wires come in, written out or not.
        for (const std::size_t keptUpTo : {std::size_t{0}, c.wires.size()}) {
            // The wires are copied because this form takes its list over, and the case is used
            // again. Keeping none and keeping them all are the two ends of the limit, and the
            // answer must be the same at both.
            EXPECT_EQ(ActionSync::PathWires(Wires(c.wires), keptUpTo).snapshotsWhole(), c.whole)
                << c.name;
        }
    }
}

TEST(PathSyncOwnFilesTest, ABatchBudgetLeavesRoomForASnapshotsFirstWireOnWholeRecords) {
    const std::vector<ActionSync::Wire> snapshot = {snapshotWire(snapA, 1, false),
                                                    snapshotWire(snapA, 2, true)};
    const auto first = static_cast<std::int64_t>(snapshot.front().encoded().size());
    // With a size of 0 the reduced and the full budget would be equal, and the checks below would
    // prove nothing.
    ASSERT_GT(first, 0);
    const std::vector<ActionSync::Wire> later = {snapshotWire(snapA, 2, true)};
    // Room is set aside just when the key is a snapshot's, the wires include its seq 1 and the
    // flag is set. Each check below drops one of these conditions and expects the full 900'000;
    // the last also shows that an empty list is accepted.
    EXPECT_EQ(PathSync::batchBudget(snapA, snapshot, true), 900'000 - first);
    EXPECT_EQ(PathSync::batchBudget(snapA, snapshot, false), 900'000);
    EXPECT_EQ(PathSync::batchBudget(snapA, later, true), 900'000);
    EXPECT_EQ(PathSync::batchBudget(macA, {snapshotWire(macA, 1, false)}, true), 900'000);
    EXPECT_EQ(PathSync::batchBudget(snapA, {}, true), 900'000);
}

}  // namespace
}  // namespace quib::pathSyncOwnFilesTest
