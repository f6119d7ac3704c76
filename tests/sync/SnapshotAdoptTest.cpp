/*
 * Checks how a Mac takes over a snapshot, that is, a set of wires standing in for the log's
 * actions before a cut. The AdoptHeldSnapshot tests put a snapshot's wires into the Mac's held
 * store, run adoptStep, and compare the Receipt with log_seq, log_clock, snapshot_head and the
 * records. The loss tests check that an adoption which would drop this Mac's own time entries
 * throws, unless a delete explains them. The TwoMacs tests go through prepareAdoption and
 * receiveBody instead, where a preparation is made first and handed to the receive, and must still
 * fit the log by then.
 */
#include "sync/ActionSyncAdopt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "AdoptFixture.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::adopttest {
namespace {

using namespace adoptfixture;

// One day before today's cut, which leaves room for an earlier cut at day - dayMs and a later one
// at todayCut().
const std::int64_t day = todayCut() - dayMs;

// The three outcomes separate a snapshot that replaces the local one, one that brings nothing and
// is dropped from the held store, and one that conflicts and stays held.
enum class Expect { adopted, duplicate, rival };

// One pairing of a snapshot already folded into B with one waiting in its held store. Covers map a
// machine key to the highest sequence number the snapshot includes; a machine left out counts as
// not covered at all.
struct JudgeCase {
    const char* name;
    std::map<std::string, std::int64_t> localCovers;
    std::int64_t localCut;
    std::string localMaker;
    std::map<std::string, std::int64_t> heldCovers;
    std::int64_t heldCut;
    std::string heldMaker;
    Expect expect;
};

// Covers are compared first, and cut and maker decide only where covers leave it open. With equal
// covers the later cut wins, then the maker whose key sorts first. If one side covers more, it
// wins whatever its cut or maker: {M 5, N 3} replaces {M 5} although its maker sorts later, and {M
// 5, N 3} is a duplicate beside {M 5, N 4} although its cut is later. If each is ahead somewhere,
// as with {M 8, N 7} against {M 10, N 5}, a held snapshot with the later cut is a rival and one
// with the earlier cut a duplicate.
TEST(AdoptHeldSnapshot, JudgesEachHeldSnapshotAgainstTheLocalOne) {
    const std::vector<JudgeCase> cases = {
        {"the same snapshot", {{keyM, 3}}, day, keyA, {{keyM, 3}}, day, keyA, Expect::duplicate},
        {"same cut, maker first", {{keyM, 3}}, day, keyC, {{keyM, 3}}, day, keyA, Expect::adopted},
        {"same cut, maker after",
         {{keyM, 3}},
         day,
         keyA,
         {{keyM, 3}},
         day,
         keyC,
         Expect::duplicate},
        {"a later cut", {{keyM, 3}}, day - dayMs, keyA, {{keyM, 3}}, day, keyA, Expect::adopted},
        {"each ahead, later cut",
         {{keyM, 8}, {keyN, 7}},
         day - dayMs,
         keyA,
         {{keyM, 10}, {keyN, 5}},
         day,
         keyA,
         Expect::rival},
        {"each ahead, earlier cut",
         {{keyM, 8}, {keyN, 7}},
         day,
         keyA,
         {{keyM, 10}, {keyN, 5}},
         day - dayMs,
         keyA,
         Expect::duplicate},
        {"covers all of it",
         {{keyM, 5}},
         day,
         keyA,
         {{keyM, 5}, {keyN, 3}},
         day,
         keyC,
         Expect::adopted},
        {"covered by it",
         {{keyM, 5}, {keyN, 4}},
         day - dayMs,
         keyA,
         {{keyM, 5}, {keyN, 3}},
         day,
         keyA,
         Expect::duplicate},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Mac for each case, since a head folded in or a log_seq row left by one case
        // would change the judgement in the next.
        Mac b{keyB};
        // The local snapshot has to be folded in before the step runs, because the held one is
        // judged against the latest local head.
        foldIn(b, bareSnapshot(c.localCut, c.localMaker, c.localCovers));
        const Compaction::Snapshot heldSnapshot =
            bareSnapshot(c.heldCut, c.heldMaker, c.heldCovers);
        holdWires(b, heldSnapshot.actions);
        const std::string key = heldSnapshot.head.key;

        ActionSync::Receipt receipt;
        const bool adopted = adoptStep(b, receipt);

        EXPECT_EQ(adopted, c.expect == Expect::adopted);
        const auto local = b.app->read([&] { return Compaction::latestHead(b.db()); });
        // Fatal, because the switch below dereferences local. A head exists in each case, if only
        // the one folded in above.
        ASSERT_TRUE(local);
        switch (c.expect) {
            case Expect::adopted:
                EXPECT_EQ(local->key, key);
                // A bare snapshot consists of a single wire with sequence number 1, so adopting it
                // applies exactly one id, the snapshot's key followed by ":1".
                EXPECT_EQ(receipt.applied, std::vector<std::string>{key + ":1"});
                EXPECT_TRUE(receipt.rebuilt);
                EXPECT_EQ(held(b), 0);
                break;
            case Expect::duplicate:
                EXPECT_EQ(receipt.duplicates, 1);
                EXPECT_EQ(held(b), 0);
                // A dropped duplicate still leaves its key in log_seq, with its last sequence
                // number and the wall time of its cut. That row is how the Mac can tell later that
                // it has already dealt with this snapshot.
                EXPECT_EQ(b.count("SELECT lastSeq FROM log_seq WHERE machine = '" + key + "'"), 1);
                EXPECT_EQ(b.count("SELECT lastWall FROM log_seq WHERE machine = '" + key + "'"),
                          c.heldCut);
                EXPECT_FALSE(receipt.rebuilt);
                break;
            case Expect::rival:
                // A rival is reported by key and stays in the held store, and the local head
                // remains in force. Dropping it here would lose the only copy this Mac has of the
                // other side's history.
                EXPECT_EQ(receipt.rivals, std::vector<std::string>{key});
                EXPECT_EQ(held(b), 1);
                EXPECT_NE(local->key, key);
                break;
        }
    }
}

// The bound is inclusive: a wire stamped 300'000 ms past the Mac's time is adopted, one at 300'001
// ms is not. The third case takes the largest 64-bit value against a time of -5, where plain
// subtraction would overflow, so the recorded distance must stop at the maximum.
TEST(AdoptHeldSnapshot, ASnapshotTooFarAheadIsMarkedAndLeftHeld) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t atWall;
        std::int64_t nowMs;
        bool adopted;
        std::int64_t marked;  // clockAhead and log_clock's aheadMs; 0 for none
    };
    const std::int64_t now = todayCut();
    for (const Case& c : {Case{now + 300'000, now, true, 0},
                          Case{now + 300'001, now, false, 300'001}, Case{most, -5, false, most}}) {
        SCOPED_TRACE(c.atWall);
        Mac b{keyB};
        Compaction::Snapshot snapshot = bareSnapshot(day, keyA, {{keyM, 2}});
        // Only the wire's stamp moves; the cut stays at day. The refusal therefore comes from the
        // clock bound and not from the judgement of cuts and covers.
        snapshot.actions.front().atWall = c.atWall;
        holdWires(b, snapshot.actions);

        ActionSync::Receipt receipt;
        // The third argument lets the Mac adopt, and the last one replaces its clock, so the
        // distance is exact to the millisecond and does not depend on when the test runs.
        EXPECT_EQ(adoptStep(b, receipt, true, c.nowMs), c.adopted);

        const std::string machine = snapshot.head.key;
        if (c.marked == 0) {
            EXPECT_TRUE(receipt.clockAhead.empty());
            EXPECT_EQ(b.count("SELECT COUNT(*) FROM log_clock"), 0);
        } else {
            // The distance is kept in two places, in the receipt under the snapshot's key and in
            // log_clock, where it outlasts this one step.
            EXPECT_EQ(receipt.clockAhead,
                      (std::map<std::string, std::int64_t>{{machine, c.marked}}));
            EXPECT_EQ(b.count("SELECT aheadMs FROM log_clock WHERE machine = '" + machine + "'"),
                      c.marked);
            // The wire stays held, so a later step can judge it again once the clock has caught
            // up.
            EXPECT_EQ(held(b), 1);
            EXPECT_EQ(b.count("SELECT COUNT(*) FROM snapshot_head"), 0);
        }
    }
}

TEST(AdoptHeldSnapshot, NotAdoptingListsTheSnapshotOnceAndKeepsItHeld) {
    Mac b{keyB};
    const Compaction::Snapshot snapshot = bareSnapshot(day, keyA, {{keyM, 2}});
    holdWires(b, snapshot.actions);

    // Both steps share one receipt. A step that appended the key without looking would list it
    // twice.
    ActionSync::Receipt receipt;
    EXPECT_FALSE(adoptStep(b, receipt, false));
    EXPECT_FALSE(adoptStep(b, receipt, false));

    EXPECT_EQ(receipt.notAdopting, std::vector<std::string>{snapshot.head.key});
    EXPECT_EQ(held(b), 1);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM snapshot_head"), 0);
}

// The order matters because the later snapshot covers M up to 4 and the earlier one only up to 2.
// Taken the other way round, the earlier one would be covered already and end as a duplicate
// instead of being adopted.
TEST(AdoptHeldSnapshot, TwoAdoptableSnapshotsAreTakenLowerCutFirst) {
    Mac b{keyB};
    const Compaction::Snapshot later = bareSnapshot(day, keyA, {{keyM, 4}});
    const Compaction::Snapshot earlier = bareSnapshot(day - dayMs, keyA, {{keyM, 2}});
    // The later snapshot is held first, so that following the order of arrival would give the
    // wrong result.
    holdWires(b, later.actions);
    holdWires(b, earlier.actions);

    ActionSync::Receipt first;
    ASSERT_TRUE(adoptStep(b, first));
    EXPECT_EQ(b.app->read([&] { return Compaction::latestHead(b.db()); })->key, earlier.head.key);
    // One step adopts one snapshot and leaves the other held, which is why a caller has to run the
    // step again to reach the newest head.
    EXPECT_EQ(held(b), 1);

    ActionSync::Receipt second;
    ASSERT_TRUE(adoptStep(b, second));
    EXPECT_EQ(b.app->read([&] { return Compaction::latestHead(b.db()); })->key, later.head.key);
    EXPECT_EQ(held(b), 0);
}

// B has an action before the cut that the covers do not include, so replacing the past would drop
// it. The step sets overtakenHere, leaves the snapshot held and touches no record.
TEST(AdoptHeldSnapshot, OwnHistoryBeyondTheCoversIsNotOvertaken) {
    Mac b{keyB};
    b.company("Beta");  // before the cut, and the snapshot covers nothing of this Mac's
    const Compaction::Snapshot snapshot = bareSnapshot(todayCut(), keyA, {{keyM, 2}});
    holdWires(b, snapshot.actions);
    const std::vector<std::string> before = records(b);

    ActionSync::Receipt receipt;
    EXPECT_FALSE(adoptStep(b, receipt));

    EXPECT_TRUE(receipt.overtakenHere);
    EXPECT_EQ(held(b), 1);
    EXPECT_EQ(records(b), before);
}

// B works after A's cut before anything of A's reached it, then receives A's actions one by
// one and only later the snapshot A folded them into: the snapshot brings B nothing new, so
// B adopts it like every other Mac instead of holding it and asking to rejoin. Without A's
// actions in B's log the snapshot does overtake B's work.
TEST(AdoptHeldSnapshot, ASnapshotOfActionsTheLogHoldsAlreadyIsAdoptedDespiteLaterOwnWork) {
    // The two runs differ only in whether B receives A's actions, so each expectation below can be
    // written in terms of that one flag.
    for (const bool received : {true, false}) {
        SCOPED_TRACE(received ? "A's actions received" : "A's actions never received");
        // A keeps the fixture's default clock and writes before today's cut, while the 0 puts B's
        // work after it.
        Mac a{keyA}, b{keyB, 0};
        a.project(a.company("Acme"), "Site");
        b.company("Beta");  // after the cut, having seen nothing of A's
        if (received) deliver(a, b);
        // The snapshot is built from A's log first and then folded into A, since the fold takes
        // the finished snapshot as its input.
        const Compaction::Snapshot snapshot = snapshotOf(a, todayCut(), keyA);
        foldGuarded(a, snapshot);
        holdWires(b, snapshot.actions);
        const std::vector<std::string> before = records(b);

        // Checked directly before the step, to tie the three answers together: ownHistoryFits, the
        // rejoin status and adoptStep have to agree on the same state.
        EXPECT_EQ(
            b.app->read([&] { return ActionSync::ownHistoryFits(b.db(), snapshot.head, keyB); }),
            received);
        const auto status = [&] {
            return b.app->read([&] { return Rejoin::status(b.db(), keyB, b.now(), nullptr); });
        };
        // The status reports a reason to rejoin as soon as the overtaking snapshot is held, before
        // any attempt to adopt it.
        EXPECT_EQ(status(), received ? std::nullopt : std::optional(Rejoin::Reason::overtaken));

        ActionSync::Receipt receipt;
        EXPECT_EQ(adoptStep(b, receipt), received);

        EXPECT_EQ(receipt.overtakenHere, !received);
        // Adopted wires leave the held store together, refused ones stay together. A snapshot is
        // never split.
        EXPECT_EQ(held(b), received ? 0 : static_cast<std::int64_t>(snapshot.actions.size()));
        // The records stay equal in both runs, though for different reasons: with A's actions
        // received the rows were there already, and without them nothing is adopted.
        EXPECT_EQ(records(b), before);
        if (received) {
            EXPECT_EQ(b.app->read([&] { return Compaction::latestHead(b.db()); }), snapshot.head);
            EXPECT_EQ(status(), std::nullopt);
        }
    }
}

// checkAdoptionLoss throws when one of the Mac's own entries is no longer there and nothing
// accounts for it. A delete of the entry, its project or its company accounts for it, if the
// snapshot carries it or the log has it after the cut. A parent that is merely missing does not.
TEST(CheckAdoptionLoss, AnEntryIsExcusedOnlyByADeleteOfItOrOfItsVanishedParents) {
    Mac b{keyB};
    const Company beta = b.company("Beta");
    const Project site = b.project(beta, "Site");
    const TimeEntry kept =
        b.entry(site, b.now() - std::chrono::hours(80), b.now() - std::chrono::hours(79));
    // The head's cut is day, and the two deletes logged below are placed around it, at day - 1 and
    // day + 5.
    const Compaction::Head head = bareSnapshot(day, keyA, {}).head;
    const Uuid gone = Uuid::random(), goneProject = Uuid::random(), goneCompany = Uuid::random();
    std::int64_t seq = 0;
    // Writes the delete straight into the action table under machine M, with a sequence number
    // that counts up so that the rows do not collide. No service is involved, because the targets
    // are random ids that never had a row.
    const auto logDelete = [&](const char* table, const Uuid& target, std::int64_t atWall) {
        b.app->write([&] {
            b.db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
                "fields, background) VALUES (?, ?, ?, 0, 'x.delete', 'g', ?, ?, 'delete', '{}', 0)",
                {keyM, ++seq, atWall, std::string(table), columnValue(target)});
        });
    };
    // Fills in just the table, target and op, which are enough for a wire to say what it deletes.
    const auto deleteWire = [](const char* table, const Uuid& target) {
        ActionSync::Wire wire;
        wire.table = table;
        wire.target = target;
        wire.op = "delete";
        return wire;
    };
    logDelete("time_entry", gone, day - 1);  // before the cut: explains nothing
    // After the cut, so it belongs to the tail that outlives an adoption and can excuse an entry
    // under this company, as the last case expects.
    logDelete("company", goneCompany, day + 5);

    // own holds the ids of the entry's project and company as they were before the adoption, since
    // the entry's row can no longer be asked once it is gone.
    struct Case {
        const char* name;
        Uuid entry;
        ActionSync::OwnEntry own;
        std::vector<ActionSync::Wire> wires;
        bool lost;
    };
    // The middle cases show that a parent still present excuses nothing: with the project or the
    // company in place, nothing cascaded from it, so the entry's absence stays unexplained. Where
    // the project vanished, the check looks one level up, and the delete of goneCompany in the log
    // is enough.
    const std::vector<Case> cases = {
        {"the entry is there", kept.id, {site.id, beta.id}, {}, false},
        {"the snapshot deletes it", gone, {}, {deleteWire("time_entry", gone)}, false},
        {"a delete before the cut", gone, {}, {}, true},
        {"its project is there", gone, {site.id, beta.id}, {}, true},
        {"the snapshot deletes its project",
         gone,
         {goneProject, beta.id},
         {deleteWire("project", goneProject)},
         false},
        {"its project went without a word", gone, {goneProject, std::nullopt}, {}, true},
        {"its company is there", gone, {goneProject, beta.id}, {}, true},
        {"the log deletes its company after the cut", gone, {goneProject, goneCompany}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ActionSync::OwnEntries own{{c.entry, c.own}};
        const auto check = [&] {
            b.app->read([&] { ActionSync::checkAdoptionLoss(b.db(), head, c.wires, own); });
        };
        if (c.lost) {
            EXPECT_THROW(check(), Rejoin::Failed);
        } else {
            EXPECT_NO_THROW(check());
        }
    }
}

// A and B share A's company and project; B logs `count` time entries on that project before
// the cut that A never receives. A folds, and its snapshot claims to cover all of B's work.
void expectLossRefused(int count) {
    Mac a{keyA}, b{keyB};
    const Project site = a.project(a.company("Acme"), "Site");
    deliver(a, b);
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        // Each entry starts an hour before the previous one and lasts 30 minutes, so none overlap:
        // the first starts 80 hours back, the sixth 85.
        const Instant start = b.now() - std::chrono::hours(80 + i);
        ids.push_back(b.entry(site, start, start + std::chrono::minutes(30)).id.text());
    }
    // The message lists ids in text order, not in the order they were logged, so the expected list
    // is sorted before its first five are taken.
    std::sort(ids.begin(), ids.end());
    Compaction::Snapshot snapshot = snapshotOf(a, todayCut(), keyA);
    std::map<std::string, std::int64_t> covers = snapshot.head.covers;
    // A never saw B's entries, so its true covers stop short of them and the adoption would be
    // turned down as overtaking B. Raising the covers to B's last sequence number gets past that
    // check and leaves the loss check to refuse.
    covers[keyB] = b.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyB + "'");
    claimCovers(snapshot, covers);
    const std::vector<std::string> before = records(b);
    const std::int64_t actions = b.count("SELECT COUNT(*) FROM action");

    // With one entry this reads "1 entry of this Mac's: " and the id. With six it says "6 entries"
    // but names five, so the count is the only sign of the sixth.
    std::string expected = "an adoption would have lost " + std::to_string(count) +
                           (count == 1 ? " entry" : " entries") + " of this Mac's: ";
    for (std::size_t i = 0; i < ids.size() && i < 5; ++i) {
        expected += (i == 0 ? "" : ", ") + ids[i];
    }
    try {
        // The exception has to leave the write block, so that whatever the receive had stored by
        // then is undone with it. The checks after the catch look at records, actions, held wires
        // and heads for that reason.
        b.app->write([&] {
            return ActionSync::receiveBody(b.db(), snapshot.actions, b.now(), {}, true, {},
                                           std::nullopt, {});
        });
        ADD_FAILURE() << "the adoption went through";
    } catch (const Rejoin::Failed& failed) {
        EXPECT_EQ(failed.reason(), expected);
    }
    EXPECT_EQ(records(b), before);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM action"), actions);
    EXPECT_EQ(held(b), 0);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM snapshot_head"), 0);
}

TEST(AdoptionLoss, ARefusedAdoptionNamesUpToFiveLostEntriesAndChangesNothing) {
    // One entry tests the singular wording, six the limit of five named ids.
    for (int count : {1, 6}) {
        SCOPED_TRACE(count);
        expectLossRefused(count);
    }
}

// A deletes its project while B, not yet told, logs an entry on it; the delete came first,
// so on A the entry gives way and A's snapshot deletes the project and names the entry
// nowhere. After the cut a Mac makes the project again (as a rejoin's put-back does): under
// B's adoption the project stands, so B's entry on it must come back, not refuse the
// adoption as one it would lose.
TEST(AdoptionLoss, AnOwnEntryUnderAProjectTheSnapshotDeletesButTheTailMakesAgainIsKept) {
    Mac a{keyA}, b{keyB};
    const Project site = a.project(a.company("Acme"), "Site");
    deliver(a, b);
    ProjectService(a.app).remove(site.id, a.now());
    const Instant start = b.now() - std::chrono::hours(80);
    const Uuid entry = b.entry(site, start, start + std::chrono::minutes(30)).id;
    // A must receive B's entry before the snapshot is made, so that A's covers include it while
    // its rows do not.
    deliver(b, a);
    const Compaction::Snapshot snapshot = snapshotOf(a, todayCut(), keyA);
    const auto inSnapshot = [&](const Uuid& id, const char* op) {
        return std::any_of(
            snapshot.actions.begin(), snapshot.actions.end(),
            [&](const ActionSync::Wire& wire) { return wire.target == id && wire.op == op; });
    };
    // Both are preconditions. If the snapshot kept the project or mentioned the entry, the
    // adoption would succeed without the case this test is about.
    ASSERT_TRUE(inSnapshot(site.id, "delete"));
    ASSERT_FALSE(inSnapshot(entry, "insert") || inSnapshot(entry, "delete"));

    // keyM's insert of the project as A first wrote it, after the cut and everything before.
    LoggedAction again;
    for (const LoggedAction& action : a.log()) {
        if (action.table == "project" && action.op == "insert") again = action;
    }
    // Guards against the loop finding no insert, which would leave again default-made and aimed at
    // no project.
    ASSERT_EQ(again.target, site.id);
    const auto last = [&](Mac& mac, const std::string& key) {
        return std::to_string(
            mac.count("SELECT MAX(seq) FROM action WHERE machine = '" + key + "'"));
    };
    // The copied insert gets a new identity as M's first action, so it cannot collide with the one
    // A logged. One second past the cut puts it in the tail, which the adoption replays on top of
    // the snapshot.
    again.machine = keyM;
    again.seq = 1;
    again.atWall = todayCut() + 1'000;
    again.atCount = 0;
    // States that M had seen everything A and B logged, A's delete of the project included. The
    // insert then counts as made in knowledge of that delete and not beside it. Each last number
    // is read from the machine's own log.
    again.seen = "{\"" + keyA + "\":" + last(a, keyA) + ",\"" + keyB + "\":" + last(b, keyB) + "}";
    b.app->write([&] {
        b.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, background, seen, version, groupEnd, origin, saw) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            ActionSync::Wire(again).insertArguments());
        // The action was inserted without touching the project table, so the rows are rebuilt from
        // the log before the snapshot is held.
        ActionSync::rebuildFromLog(b.db());
    });
    holdWires(b, snapshot.actions);

    ActionSync::Receipt receipt;
    bool adopted = false;
    ASSERT_NO_THROW(adopted = adoptStep(b, receipt));
    EXPECT_TRUE(adopted);
    // Just the entry is put back. The project comes from M's insert in the tail and does not count
    // as kept.
    EXPECT_EQ(receipt.keptOwn, 1);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM snapshot_head"), 1);
    EXPECT_EQ(b.db().scalarInteger("SELECT COUNT(*) FROM project WHERE id = ?",
                                   {columnValue(site.id)}),
              1);
    EXPECT_EQ(b.db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE id = ? AND projectId = ?",
                                   {columnValue(entry), columnValue(site.id)}),
              1);
    // The entry comes back as B's new insert, which the other Macs receive.
    EXPECT_EQ(b.db().scalarInteger(
                  "SELECT COUNT(*) FROM action WHERE machine = ? AND tbl = 'time_entry' AND "
                  "op = 'insert' AND target = ? AND atWall >= ?",
                  {keyB, columnValue(entry), todayCut()}),
              1);
}

// A and B have exchanged everything; A, the lower key, folds at today's midnight, and B
// works on after the cut before A's snapshot reaches it.
class TwoMacs : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so a has to stand before acme and
    // acme before site.
    Mac a{keyA}, b{keyB};
    Company acme = a.company("Acme");
    Project site = a.project(acme, "Site");
    Compaction::Snapshot snapshot;
    Uuid lateEntry;

    void SetUp() override {
        a.entry(site, a.now() - std::chrono::hours(1), a.now());
        b.company("Beta");
        // Delivered in both directions before the snapshot is made, so its covers include B's
        // company and B already holds all of A's actions.
        deliver(a, b);
        deliver(b, a);
        snapshot = snapshotOf(a, todayCut(), keyA);
        foldGuarded(a, snapshot);
        // Moves B's clock past the cut, so the entry logged next is in no snapshot and has to
        // survive as part of B's tail.
        b.behind(0);
        lateEntry =
            b.entry(site, b.now() - std::chrono::hours(2), b.now() - std::chrono::hours(1)).id;
    }

    // Passes the snapshot's wires as an incoming batch, with adopting switched on. Without a value
    // in prepared, the receive works out the adoption itself.
    ActionSync::Receipt receive(const std::optional<ActionSync::PreparedAdoption>& prepared) {
        return b.app->write([&] {
            return ActionSync::receiveBody(b.db(), snapshot.actions, b.now(), {}, true, {},
                                           prepared, {});
        });
    }
    std::optional<ActionSync::PreparedAdoption> prepare() {
        return ActionSync::prepareAdoption(b.db(), snapshot.actions, b.now(), true, {}, keyB);
    }
    // Gives B's row of Acme another name than the snapshot's, unlogged.
    void differ() {
        // The quiet scope keeps the update out of the action log. B's log still agrees with the
        // snapshot and only the row differs, which is what makes the preparation report no match.
        b.app->write([&] {
            ActionScope::quiet(b.db(), QuietReason::replaying, [&] {
                b.db().execute("UPDATE company SET name = 'Acme here' WHERE id = ?",
                               {columnValue(acme.id)});
            });
        });
    }
};

// B holds everything the snapshot carries: it is prepared without a replay, and the
// receive takes it by switching the log's past, keeping B's later work.
TEST_F(TwoMacs, AMatchingSnapshotIsPreparedWithoutAReplayAndChangesNoRow) {
    const std::vector<std::string> before = records(b);
    const std::optional<ActionSync::PreparedAdoption> prepared = prepare();
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(prepared->matching);
    // No replayed rows, because a matching snapshot leaves nothing to rewrite and the receive only
    // has to exchange log actions.
    EXPECT_TRUE(prepared->replayed.rows.empty());
    EXPECT_EQ(prepared->head, snapshot.head);

    const ActionSync::Receipt receipt = receive(prepared);

    std::vector<std::string> ids;
    for (const ActionSync::Wire& wire : snapshot.actions) ids.push_back(wire.id());
    EXPECT_EQ(receipt.applied, ids);
    EXPECT_TRUE(receipt.rebuilt);
    EXPECT_EQ(receipt.keptOwn, 0);
    EXPECT_EQ(records(b), before);
    EXPECT_EQ(b.app->read([&] { return Compaction::latestHead(b.db()); }), snapshot.head);
    // The past has been switched as a whole: before the cut no action remains except under the
    // snapshot's key, and under that key there are as many as the snapshot has wires.
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM action WHERE atWall < " + std::to_string(todayCut()) +
                      " AND machine <> '" + snapshot.head.key + "'"),
              0);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM action WHERE machine = '" + snapshot.head.key + "'"),
              static_cast<std::int64_t>(snapshot.actions.size()));
    EXPECT_EQ(b.db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE id = ?",
                                   {columnValue(lateEntry)}),
              1);
    EXPECT_EQ(held(b), 0);
}

// A row of B's that the snapshot holds otherwise: the snapshot is prepared, and the prepared
// receive rewrites the row to the snapshot's.
TEST_F(TwoMacs, ASnapshotThatDiffersIsPreparedAndItsReceiveRewritesTheRow) {
    differ();
    const std::optional<ActionSync::PreparedAdoption> prepared = prepare();
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(prepared->matching);
    EXPECT_EQ(prepared->head, snapshot.head);
    EXPECT_FALSE(prepared->held);

    const ActionSync::Receipt receipt = receive(prepared);

    EXPECT_TRUE(receipt.rebuilt);
    EXPECT_EQ(b.app->read([&] { return Compaction::latestHead(b.db()); }), snapshot.head);
    // Finds the snapshot's name again after differ() had set it to 'Acme here', while the late
    // entry checked next shows that the rewrite did not cost B its newer work.
    EXPECT_EQ(b.db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Acme'"), 1);
    EXPECT_EQ(b.db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE id = ?",
                                   {columnValue(lateEntry)}),
              1);
    EXPECT_EQ(held(b), 0);
}

TEST_F(TwoMacs, AnUnpreparedReceiveAdoptsTheSnapshotByItself) {
    const std::vector<std::string> before = records(b);
    const ActionSync::Receipt receipt = receive(std::nullopt);
    EXPECT_TRUE(receipt.rebuilt);
    EXPECT_EQ(records(b), before);
    EXPECT_EQ(b.app->read([&] { return Compaction::latestHead(b.db()); }), snapshot.head);
}

// A preparation describes the log as it was when made. Here B logs a company in between, so the
// receive must not apply it: the wires wait, no head is set and the records stay, Gamma included.
// With no preparation at all, the receive adopts by itself.
TEST_F(TwoMacs, APreparationMadeStaleByALaterActionAdoptsNothing) {
    differ();
    const std::optional<ActionSync::PreparedAdoption> prepared = prepare();
    ASSERT_TRUE(prepared);
    b.company("Gamma");  // after the preparation: the tail no longer matches
    const std::vector<std::string> before = records(b);

    const ActionSync::Receipt receipt = receive(prepared);

    EXPECT_FALSE(receipt.rebuilt);
    EXPECT_EQ(receipt.waiting, static_cast<std::int64_t>(snapshot.actions.size()));
    EXPECT_EQ(records(b), before);
    EXPECT_FALSE(b.app->read([&] { return Compaction::latestHead(b.db()); }));
}

TEST_F(TwoMacs, NothingIsPreparedWhenNotAdoptingOrWhenTheSnapshotIsTooFarAhead) {
    EXPECT_FALSE(ActionSync::prepareAdoption(b.db(), snapshot.actions, b.now(), false, {}, keyB));
    // Thirty days back on the clock puts the snapshot's wires far beyond the allowed 300'000 ms.
    const Instant longAgo = b.now() - std::chrono::hours(24 * 30);
    EXPECT_FALSE(ActionSync::prepareAdoption(b.db(), snapshot.actions, longAgo, true, {}, keyB));
    // Adopting is on and the clock is right, so it is the callback answering true for the head
    // that prevents the preparation.
    EXPECT_FALSE(ActionSync::prepareAdoption(
        b.db(), snapshot.actions, b.now(), true, [](const Compaction::Head&) { return true; },
        keyB));
}

}  // namespace
}  // namespace quib::adopttest
