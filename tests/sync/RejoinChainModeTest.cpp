/*
 * Feeds hand-made folder contents to `Rejoin::readChainMode` and checks which snapshot is taken,
 * which wires go back into the log and when the read is refused. The fixture sets this Mac's
 * snapshot against a rival one with other counts; `run` joins that snapshot's log with whatever
 * extra actions a test supplies. Wall times are placed around `cut`, so one wire can be put before
 * or after it by a small offset. Results are compared as "machine:seq" ids, in order, because the
 * order is part of what is tested.
 */
#include "sync/RejoinChainMode.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AdoptFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::rejoinChainModeTest {
namespace {

using namespace adoptfixture;
using ActionSync::Wire;

const std::string keyA = "AAAAAAAA-0000-4000-8000-00000000000A";  // this Mac
const std::string keyB = "BBBBBBBB-0000-4000-8000-00000000000B";
const std::string keyC = "CCCCCCCC-0000-4000-8000-00000000000C";
// 20,000 days in milliseconds, 1,728,000,000,000. That does not fit in 32 bits, so the LL suffix
// makes the product 64 bits wide.
const std::int64_t cut = 86'400'000 * 20'000LL;
const Uuid target = *Uuid::parse("C0000000-0000-4000-8000-000000000001");

// By default a wire lies one second after the cut and closes its group; tests pass a wall or
// `groupEnd` where either matters. The field value holds the machine key.
Wire wire(const std::string& machine, std::int64_t seq, std::int64_t wall = cut + 1000,
          std::optional<bool> groupEnd = true) {
    return Wire(Wire::Values{.machine = machine,
                             .seq = seq,
                             .atWall = wall,
                             .atCount = 0,
                             .kind = "company.edit",
                             .table = "company",
                             .target = target,
                             .op = "update",
                             .fields = encodeFieldsJSON({{"name", "'" + machine + "'"}}),
                             .groupEnd = groupEnd});
}

// Every batch gets the same name, so tests tell batches apart by key and wires alone.
FetchedBatch batch(const std::string& key, std::vector<Wire> wires) {
    return FetchedBatch{.name = "b", .key = key, .batch = Batch(key, key, std::move(wires))};
}

// A snapshot of `count` wires: its head, then plain wires, the last ending the group.
std::vector<Wire> snapshotWires(const Compaction::Snapshot& snapshot, std::int64_t count) {
    std::vector<Wire> wires = snapshot.actions;
    // The head closes the group only if it stands alone. With a count of 3, seqs 1 and 2 stay open
    // and 3 closes, which is what makes the three whole.
    wires.front().groupEnd = count == 1;
    for (std::int64_t seq = 2; seq <= count; ++seq) {
        Wire extra = wire(snapshot.head.key, seq, cut - 1, seq == count);
        wires.push_back(extra);
    }
    return wires;
}

std::vector<LoggedAction> asLog(const std::vector<Wire>& wires) {
    std::vector<LoggedAction> log;
    for (const Wire& w : wires) log.push_back(w.loggedAction());
    return log;
}

std::vector<std::string> ids(const std::vector<LoggedAction>& actions) {
    std::vector<std::string> out;
    for (const LoggedAction& a : actions) out.push_back(a.id());
    return out;
}

// An empty string means the body ran through. Only `Rejoin::Failed` is caught, so an exception of
// another type still fails the test instead of passing for a refusal.
std::string refusal(const std::function<void()>& body) {
    try {
        body();
    } catch (const Rejoin::Failed& failed) {
        return failed.reason();
    }
    return "";
}

TEST(RejoinChainModeTest, WholeWires) {
    struct Case {
        const char* name;
        std::vector<Wire> wires;
        bool whole;
    };
    // Whole means seqs running from 1 without a gap and a last wire whose `groupEnd` is true. An
    // absent `groupEnd` counts as open, and in "not closed" the closed wires 1 and 2 do not make
    // up for an open 3.
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"1, 2, 3 closing",
         {wire(keyB, 1, 0, false), wire(keyB, 2, 0, false), wire(keyB, 3)},
         true},
        {"a gap", {wire(keyB, 1, 0, false), wire(keyB, 2, 0, false), wire(keyB, 4)}, false},
        {"not closed", {wire(keyB, 1), wire(keyB, 2), wire(keyB, 3, 0, false)}, false},
        {"closing absent", {wire(keyB, 1), wire(keyB, 2, 0, std::nullopt)}, false},
        {"not from 1", {wire(keyB, 2)}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Rejoin::isWhole(c.wires), c.whole) << c.name;
}

class RejoinChainModeFolder : public ::testing::Test {
protected:
    Mac mac{keyA};
    // The two heads disagree on purpose: mine covers A to 5 and B to 3, theirs A to 4 and B and C
    // to 10. `log` is built from `mine`, so it must stay declared after it.
    Compaction::Snapshot mine = bareSnapshot(cut, keyA, {{keyA, 5}, {keyB, 3}});
    Compaction::Snapshot theirs = bareSnapshot(cut, keyB, {{keyA, 4}, {keyB, 10}, {keyC, 10}});
    std::vector<LoggedAction> log = asLog(mine.actions);

    std::optional<Rejoin::ChainRead> run(const Fetched& fetched,
                                         const std::map<std::string, PathState::Behind>& behind,
                                         const std::vector<LoggedAction>& extraLog = {}) {
        // The extra actions go into a copy, so a test can call `run` repeatedly with different
        // logs.
        std::vector<LoggedAction> all = log;
        all.insert(all.end(), extraLog.begin(), extraLog.end());
        return mac.app->read([&] {
            return Rejoin::readChainMode(mac.db(), fetched, mine.head, all, {keyA}, {}, behind,
                                         mac.now());
        });
    }
};

TEST_F(RejoinChainModeFolder, TheFolderHoldsThisMacsSnapshotUnchanged) {
    Fetched fetched;
    fetched.snapshot = mine.head;
    fetched.batches = {batch(mine.head.key, mine.actions)};
    // Nothing is to be done when the folder's snapshot equals this Mac's, even though the Mac is
    // listed as behind from 3.
    EXPECT_EQ(run(fetched, {{keyA, {3, 0, {}}}}), std::nullopt);

    // The same key with one wire differing in one field: the folder's snapshot is taken.
    std::vector<Wire> changed = mine.actions;
    // The head's key stays as it was; one step in `atCount` is enough to make the two snapshots
    // rivals. The comparison must therefore cover the wires and not stop at the key.
    changed.front().atCount += 1;
    fetched.batches = {batch(mine.head.key, changed)};
    auto read = run(fetched, {{keyA, {3, 0, {}}}});
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->taken);
    EXPECT_EQ(read->taken->judgement, Compaction::Judgement::rivals);
    EXPECT_EQ(read->taken->wires, changed);
    EXPECT_EQ(read->mode.lost, mine.head);
}

TEST_F(RejoinChainModeFolder, WiresOfTheFoldersSnapshotAreSortedBeforeTheTest) {
    std::vector<Wire> wires = snapshotWires(theirs, 3);
    Fetched fetched;
    fetched.snapshot = theirs.head;
    // The wires arrive as 3, 1, 2 in three batches. Without sorting across batches they would look
    // like a gap and be refused.
    fetched.batches = {batch(theirs.head.key, {wires[2]}), batch(theirs.head.key, {wires[0]}),
                       batch(theirs.head.key, {wires[1]})};
    auto read = run(fetched, {});
    ASSERT_TRUE(read && read->taken);
    EXPECT_EQ(read->taken->wires, wires);
    EXPECT_EQ(read->taken->head, *Compaction::Head::fromWire(wires.front()));
    EXPECT_EQ(read->mode.shared, (std::set<std::string>{keyA, keyB, keyC}));
}

TEST_F(RejoinChainModeFolder, AnIncompleteFolderSnapshotHeldWholeInTheInbox) {
    std::vector<Wire> wires = snapshotWires(theirs, 2);
    // The folder offers seq 1 alone, which is open and so not whole; the inbox holds both 1 and 2,
    // and the snapshot is taken from there.
    holdWires(mac, wires);
    Fetched fetched;
    fetched.snapshot = theirs.head;
    fetched.batches = {batch(theirs.head.key, {wires[0]})};
    auto read = run(fetched, {});
    ASSERT_TRUE(read && read->taken);
    EXPECT_EQ(read->taken->wires, wires);
}

TEST_F(RejoinChainModeFolder, RefusalsWhenTheFoldersSnapshotCannotBeRead) {
    const std::string text = "the folder's snapshot cannot be read yet";
    std::vector<Wire> wires = snapshotWires(theirs, 3);
    Fetched gap;
    gap.snapshot = theirs.head;
    gap.batches = {batch(theirs.head.key, {wires[0], wires[2]})};
    EXPECT_EQ(refusal([&] { run(gap, {}); }), text) << "a gap, nothing held";

    Fetched headless;
    headless.snapshot = theirs.head;
    std::vector<Wire> noHead = wires;
    // The seqs still run 1 to 3 and close, so the refusal comes from the first wire's kind and not
    // from a gap.
    noHead.front().kind = "company.edit";
    headless.batches = {batch(theirs.head.key, noHead)};
    EXPECT_EQ(refusal([&] { run(headless, {}); }), text) << "the first wire carries no head";

    for (Skipped::Why why : {Skipped::Why::partial, Skipped::Why::dataless, Skipped::Why::wrong}) {
        Fetched skipped;
        skipped.skipped = {Skipped{.name = "x", .key = theirs.head.key, .why = why}};
        EXPECT_EQ(refusal([&] { run(skipped, {}); }), text) << Skipped::rawValue(why);
    }
    Fetched byName;
    // Here the skipped file has no key, and its name alone ties it to the snapshot.
    byName.skipped = {
        Skipped{.name = theirs.head.key, .key = std::nullopt, .why = Skipped::Why::partial}};
    EXPECT_EQ(refusal([&] { run(byName, {}); }), text) << "named by the file";
    Fetched copy;
    copy.skipped = {
        Skipped{.name = "x", .key = theirs.head.key, .why = Skipped::Why::conflictCopy}};
    EXPECT_EQ(refusal([&] { run(copy, {}); }), "") << "a conflict copy";

    Fetched loose;
    // No snapshot is announced in `fetched`, yet wires 1 and 2 of 3 are recognised as part of one.
    // Since 2 does not close the group, the read is refused.
    loose.batches = {batch(theirs.head.key, {wires[0], wires[1]})};
    EXPECT_EQ(refusal([&] { run(loose, {}); }), text) << "a snapshot among the wires not whole";
}

TEST_F(RejoinChainModeFolder, WhatIsCollected) {
    Fetched fetched;
    fetched.snapshot = theirs.head;  // covers B and C to 10, A to 4
    fetched.batches = {
        batch(theirs.head.key, theirs.actions),
        batch(keyC, {wire(keyC, 9), wire(keyC, 10), wire(keyC, 11, cut - 5)}),
        batch(keyB, {wire(keyB, 12, cut + 7), wire(keyB, 11, cut - 1)}),
        batch(keyA, {wire(keyA, 5), wire(keyA, 6)}),
        batch("00000000-1A2B-43C4-8D5E-018BCFE56801",
              {wire("00000000-1A2B-43C4-8D5E-018BCFE56801", 1, 0)}),
    };
    // The log already holds B's 11.
    const std::vector<LoggedAction> held = {wire(keyB, 11, cut - 1).loggedAction()};
    auto read = run(fetched, {}, held);
    ASSERT_TRUE(read);
    // C 9 and 10 are covered; B 11 is in the log yet before the cut; A is this Mac's own.
    EXPECT_EQ(ids(read->mode.writeBack), (std::vector<std::string>{keyC + ":11", keyB + ":12"}));
    // `window` takes uncovered wires from before the cut whether or not the log has them, so B's
    // 11 is here but not in `writeBack`. B's 12 lies after the cut and is absent.
    EXPECT_EQ(ids(read->mode.window), (std::vector<std::string>{keyC + ":11", keyB + ":11"}));

    // Behind on this Mac's key from 6: its 6 goes back, its 5 the log holds below the from;
    // B's 11 goes back now that the log lacks it.
    const std::vector<LoggedAction> own = {wire(keyA, 5).loggedAction()};
    read = run(fetched, {{keyA, {6, 0, {}}}}, own);
    ASSERT_TRUE(read);
    // By wall the order is cut - 5, cut - 1, cut + 7 and, for A's 6 with the default wall, cut +
    // 1000.
    EXPECT_EQ(ids(read->mode.writeBack),
              (std::vector<std::string>{keyC + ":11", keyB + ":11", keyB + ":12", keyA + ":6"}));
}

TEST_F(RejoinChainModeFolder, WithoutAFolderSnapshotEveryNumberedWireCounts) {
    Fetched fetched;
    // Fetched out of order; equal walls and counts go by machine, then seq.
    fetched.batches = {batch(keyC, {wire(keyC, 2, cut + 5), wire(keyC, 1, cut + 5)}),
                       batch(keyB, {wire(keyB, 0, cut + 5), wire(keyB, 1, cut + 5)})};
    auto read = run(fetched, {});
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->taken);
    EXPECT_EQ(ids(read->mode.writeBack),
              (std::vector<std::string>{keyB + ":1", keyC + ":1", keyC + ":2"}));
    EXPECT_TRUE(read->mode.window.empty());
    EXPECT_TRUE(read->mode.shared.empty());
}

}  // namespace
}  // namespace quib::rejoinChainModeTest
