/*
 * Checks the queries that decide about held snapshots before one is adopted. Wires collected in
 * the inbox or a batch are first grouped into complete snapshots, which are then judged against
 * the local head and the clock. Further tests cover whether this Mac's own actions fit under a
 * head, which machines' actions are still needed, and which rows and parents must be kept when a
 * snapshot lacks them. Most tests build a Mac, write the state straight into its tables or through
 * the fixture, and call one function inside a read; the last ones on clocks and parents need no
 * database.
 */
#include "sync/ActionSyncSnapshots.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AdoptFixture.hpp"
#include "sync/ActionSyncOwnWork.hpp"

namespace quib::heldtest {
namespace {

using namespace adoptfixture;

// Yesterday's cut, so that a test can set another snapshot a day earlier or measure from today's
// cut.
const std::int64_t day = todayCut() - dayMs;

// A snapshot of A's company and project: a head and at least two row inserts.
Compaction::Snapshot threeWireSnapshot() {
    Mac a{keyA};
    a.project(a.company("Acme"), "Site");
    Compaction::Snapshot snapshot = snapshotOf(a, todayCut(), keyA);
    // The cases below remove wires 1, 2 and the last one and alter the second, which are different
    // wires only if there are at least three. EXPECT is used because ASSERT cannot return from a
    // function that has a result.
    EXPECT_GE(snapshot.actions.size(), 3u);
    return snapshot;
}

// Picks wires by sequence number and keeps their order; an empty set gives an empty list, which
// stands for an empty inbox or batch.
std::vector<ActionSync::Wire> bySeq(const std::vector<ActionSync::Wire>& wires,
                                    const std::set<std::int64_t>& seqs) {
    std::vector<ActionSync::Wire> picked;
    for (const ActionSync::Wire& wire : wires) {
        if (seqs.contains(wire.seq)) picked.push_back(wire);
    }
    return picked;
}

// A group counts as whole when it runs from 1 without a gap to a wire that carries groupEnd. For
// three wires, {1, 2} held plus {3} in the batch is whole, while {2, 3} and {1, 3} are not.
TEST(CompleteSnapshots, OnlyWholeReadableGroupsAreReturned) {
    const Compaction::Snapshot snapshot = threeWireSnapshot();
    const auto n = static_cast<std::int64_t>(snapshot.actions.size());
    std::set<std::int64_t> all;
    for (std::int64_t seq = 1; seq <= n; ++seq) all.insert(seq);
    std::set<std::int64_t> allButLast = all;
    allButLast.erase(n);
    std::set<std::int64_t> noFirst = all;
    noFirst.erase(1);
    std::set<std::int64_t> noSecond = all;
    noSecond.erase(2);
    const std::string key = snapshot.head.key;

    // A wires count of 0 means that no snapshot may be returned; otherwise exactly one with all n
    // wires is expected. listed holds the ids that must be reported as unreadable.
    struct Case {
        const char* name;
        std::set<std::int64_t> inbox;
        std::set<std::int64_t> batch;
        bool openEnd;     // the last wire's groupEnd absent
        bool known;       // log_seq already holds the key
        bool unreadable;  // the second wire carries a format this Mac cannot read
        std::int64_t wires;
        std::vector<std::string> listed;
    };
    // A key already in log_seq is treated differently by origin: wires arriving in a batch are
    // ignored as seen before, while wires still in the inbox are returned, because they are
    // waiting for a decision.
    const std::vector<Case> cases = {
        {"all in the batch", {}, all, false, false, false, n, {}},
        {"inbox and batch together", allButLast, {n}, false, false, false, n, {}},
        {"not starting at 1", noFirst, {}, false, false, false, 0, {}},
        {"a gap", noSecond, {}, false, false, false, 0, {}},
        {"no end yet", all, {}, true, false, false, 0, {}},
        {"a known snapshot in the batch", {}, all, false, true, false, 0, {}},
        {"a known snapshot still held", all, {}, false, true, false, n, {}},
        {"an unreadable wire", all, {}, false, false, true, 0, {key + ":2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mac b{keyB};
        // A copy, since the next two lines alter wires and the snapshot is shared by all cases.
        std::vector<ActionSync::Wire> wires = snapshot.actions;
        if (c.openEnd) wires.back().groupEnd.reset();
        // The second wire has sequence number 2, so its id is the key followed by ":2". One
        // unreadable wire holds back the whole group, but it is reported.
        if (c.unreadable) wires[1].version = 99;
        holdWires(b, bySeq(wires, c.inbox));
        if (c.known) {
            b.app->write([&] {
                b.db().execute("INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, 1, 0)",
                               {key});
            });
        }
        std::vector<std::string> unreadable;
        const auto complete = b.app->read([&] {
            return ActionSync::completeSnapshots(b.db(), bySeq(wires, c.batch), unreadable);
        });
        if (c.wires == 0) {
            EXPECT_TRUE(complete.empty());
        } else {
            ASSERT_EQ(complete.size(), 1u);
            EXPECT_EQ(complete[0].head, snapshot.head);
            // The wires come back in sequence order, also when the last one came from the batch
            // and the rest from the inbox.
            EXPECT_EQ(complete[0].wires, wires);
        }
        EXPECT_EQ(unreadable, c.listed);
    }
}

TEST(CompleteSnapshots, NewestCutFirstThenMaker) {
    Mac b{keyB};
    const Compaction::Snapshot older = bareSnapshot(day - dayMs, keyA, {{keyM, 1}});
    const Compaction::Snapshot byC = bareSnapshot(day, keyC, {{keyM, 2}});
    const Compaction::Snapshot byA = bareSnapshot(day, keyA, {{keyM, 2}});
    // Held in an order that differs from the expected one, so the result cannot simply follow
    // arrival. byA and byC share a cut and covers, which leaves the maker's key to decide.
    for (const auto* snapshot : {&older, &byC, &byA}) holdWires(b, snapshot->actions);
    std::vector<std::string> unreadable;
    const auto complete =
        b.app->read([&] { return ActionSync::completeSnapshots(b.db(), {}, unreadable); });
    ASSERT_EQ(complete.size(), 3u);
    EXPECT_EQ(complete[0].head, byA.head);
    EXPECT_EQ(complete[1].head, byC.head);
    EXPECT_EQ(complete[2].head, older.head);
}

// The held snapshot covers M to 5 and N to 3 and has the later cut. Against {M 5} it covers
// everything and is adopted; against {M 6} each side is ahead on one machine, so they are rivals;
// against {M 5, N 4} it brings nothing.
TEST(HeldSnapshots, JudgedAgainstTheLocalHeadWithinTheClockBound) {
    using Compaction::Judgement;
    struct Case {
        std::optional<std::map<std::string, std::int64_t>> local;
        Judgement judgement;
    };
    const std::map<std::string, std::int64_t> heldCovers{{keyM, 5}, {keyN, 3}};
    for (const Case& c :
         {Case{std::nullopt, Judgement::adopt},
          Case{std::map<std::string, std::int64_t>{{keyM, 5}}, Judgement::adopt},
          Case{std::map<std::string, std::int64_t>{{keyM, 6}}, Judgement::rivals},
          Case{std::map<std::string, std::int64_t>{{keyM, 5}, {keyN, 4}}, Judgement::duplicate}}) {
        Mac b{keyB};
        if (c.local) foldIn(b, bareSnapshot(day - dayMs, keyC, *c.local));
        holdWires(b, bareSnapshot(day, keyA, heldCovers).actions);
        const auto waiting =
            b.app->read([&] { return ActionSync::heldSnapshots(b.db(), b.now()); });
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_EQ(waiting[0].judgement, c.judgement);
    }

    // At exactly 300'000 ms ahead the snapshot is still judged; one millisecond more and it is
    // left out of the result altogether.
    for (std::int64_t ahead : {300'000, 300'001}) {
        Mac b{keyB};
        Compaction::Snapshot snapshot = bareSnapshot(day, keyA, heldCovers);
        // A fixed time taken from the same cut as the wire's stamp, so that the distance is
        // exactly the value of ahead.
        const Instant now = instantAt(todayCut());
        snapshot.actions.front().atWall = todayCut() + ahead;
        holdWires(b, snapshot.actions);
        const auto waiting = b.app->read([&] { return ActionSync::heldSnapshots(b.db(), now); });
        EXPECT_EQ(waiting.size(), ahead == 300'000 ? 1u : 0u);
    }
}

// Against a local head the held snapshot has to be a rival and also win, by a later cut or, at the
// same cut, by a maker that sorts first. With covers {M 5, N 3} against the local {M 6} each side
// is ahead, so the middle cases turn on cut and maker alone. {M 4} is covered by the local head
// and never qualifies.
TEST(WaitingSnapshot, ARivalQualifiesOnlyWhenItWinsByCutOrMaker) {
    struct Case {
        const char* name;
        bool local;
        std::int64_t cut;
        std::string maker;
        std::map<std::string, std::int64_t> covers;
        bool returned;
    };
    // The local snapshot: cut `day`, made by C, covering M up to 6.
    const std::vector<Case> cases = {
        {"no local head", false, day, keyA, {{keyM, 5}, {keyN, 3}}, true},
        {"same cut and maker", true, day, keyC, {{keyM, 5}, {keyN, 3}}, false},
        {"same cut, lower maker", true, day, keyA, {{keyM, 5}, {keyN, 3}}, true},
        {"an earlier cut, lower maker", true, day - dayMs, keyA, {{keyM, 5}, {keyN, 3}}, false},
        {"only a duplicate", true, day, keyA, {{keyM, 4}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mac b{keyB};
        if (c.local) foldIn(b, bareSnapshot(day, keyC, {{keyM, 6}}));
        const Compaction::Snapshot heldSnapshot = bareSnapshot(c.cut, c.maker, c.covers);
        holdWires(b, heldSnapshot.actions);
        const auto waiting =
            b.app->read([&] { return ActionSync::waitingSnapshot(b.db(), b.now()); });
        EXPECT_EQ(waiting.has_value(), c.returned);
        if (waiting) EXPECT_EQ(waiting->head, heldSnapshot.head);
    }
}

TEST(OwnHistoryFits, OwnActionsMustLieInsideTheCoversOrHaveSeenWhatTheSnapshotBrings) {
    {
        Mac b{keyB};
        const auto head = bareSnapshot(todayCut(), keyA, {{keyM, 5}}).head;
        // B has logged nothing yet, so there is no own action that could fall outside the covers.
        EXPECT_TRUE(b.app->read([&] { return ActionSync::ownHistoryFits(b.db(), head, keyB); }));
        b.company("Beta");  // before the cut, beyond what the head covers of B
        EXPECT_FALSE(b.app->read([&] { return ActionSync::ownHistoryFits(b.db(), head, keyB); }));
        // B's log holds no other machine's actions, so the highest number is B's own, and covers
        // reaching that far include the company.
        const std::int64_t last = b.count("SELECT MAX(seq) FROM action");
        const auto covering = bareSnapshot(todayCut(), keyA, {{keyM, 5}, {keyB, last}}).head;
        EXPECT_TRUE(
            b.app->read([&] { return ActionSync::ownHistoryFits(b.db(), covering, keyB); }));
    }
    // The head covers M up to 5 and B's action lies after its cut. Having seen M up to 4 leaves
    // one action the snapshot would bring in underneath B's work, so only 5 fits.
    for (std::int64_t seenOfM : {0, 4, 5}) {
        SCOPED_TRACE(seenOfM);
        Mac b{keyB, 0};  // works after the cut
        // Written before the company is logged, because the action records what B had seen at that
        // moment. For 0 there is no row for M at all.
        if (seenOfM > 0) {
            b.app->write([&] {
                b.db().execute("INSERT INTO log_seen(machine, seq) VALUES (?, ?)", {keyM, seenOfM});
            });
        }
        b.company("Beta");
        const auto head = bareSnapshot(day, keyA, {{keyM, 5}}).head;
        EXPECT_EQ(b.app->read([&] { return ActionSync::ownHistoryFits(b.db(), head, keyB); }),
                  seenOfM == 5);
    }
}

// The chain owns B without a limit and C up to 4. Covers of {B 40} or {C 4} therefore need
// nothing, but {C 5} goes past the limit and is needed in full as 5. For another machine the local
// head must reach the number: covers of M 12 are still needed over a head at 11 and no longer at
// 12.
TEST(NeededClock, OwnKeysCountUpToTheirLimitAndTheLocalHeadRaisesTheFloor) {
    MachineChain chain;
    chain.keys = {keyC, keyB};
    chain.ownTo = {{keyC, 4}};
    const std::set<std::string> keys{keyB, keyC};
    Compaction::Head local;
    local.covers = {{keyM, 11}};
    Compaction::Head higher;
    higher.covers = {{keyM, 12}};
    struct Case {
        std::map<std::string, std::int64_t> covers;
        std::optional<Compaction::Head> local;
        ActionSync::SeenMap needed;
    };
    const std::vector<Case> cases = {
        {{{keyB, 40}}, std::nullopt, {}},         {{{keyC, 4}}, std::nullopt, {}},
        {{{keyC, 5}}, std::nullopt, {{keyC, 5}}}, {{{keyM, 12}}, std::nullopt, {{keyM, 12}}},
        {{{keyM, 12}}, local, {{keyM, 12}}},      {{{keyM, 12}}, higher, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionSync::neededClock(c.covers, keys, chain, c.local), c.needed);
    }
}

TEST(SeenBeyond, OnlyAnotherMachineFurtherThanTheMapHoldsCounts) {
    // A lower-case spelling that has to be matched with keyM. The case at 7 shows it: it is beyond
    // only because the lookup finds M's 6, as a machine missing from the map, like N at 50, does
    // not count.
    const std::string lowerM = "0d000000-0000-4000-8000-00000000000d";
    const std::map<std::string, std::int64_t> have{{keyM, 6}};
    struct Case {
        std::optional<ActionSync::SeenMap> seen;
        bool beyond;
    };
    for (const Case& c :
         {Case{std::nullopt, false}, Case{ActionSync::SeenMap{{keyB, 99}}, false},
          Case{ActionSync::SeenMap{{lowerM, 7}}, true}, Case{ActionSync::SeenMap{{keyM, 6}}, false},
          Case{ActionSync::SeenMap{{keyN, 50}}, false}}) {
        EXPECT_EQ(ActionSync::seenBeyond(c.seen, "0b000000-0000-4000-8000-00000000000b", have),
                  c.beyond);
    }
    // The own machine never counts, however far it is and whichever way its key is spelled.
    EXPECT_FALSE(ActionSync::seenBeyond(ActionSync::SeenMap{{lowerM, 99}}, keyM, have));
}

TEST(ActionsSince, TheTailLeavesOutOnlyTheGivenKey) {
    Mac a{keyA, 0};
    a.company("Acme");
    const std::int64_t all = a.count("SELECT COUNT(*) FROM action");
    // Without any action the comparisons below would hold for an empty tail too.
    ASSERT_GT(all, 0);
    const auto tail =
        a.app->read([&] { return ActionSync::actionsSince(a.db(), 0, std::nullopt); });
    EXPECT_EQ(static_cast<std::int64_t>(tail.size()), all);
    EXPECT_TRUE(std::is_sorted(tail.begin(), tail.end(), ActionSync::logOrderLess));
    // All actions are A's own, so leaving out that key empties the tail. The next check starts two
    // days past today's cut, later than anything logged.
    EXPECT_TRUE(a.app->read([&] { return ActionSync::actionsSince(a.db(), 0, keyA); }).empty());
    EXPECT_TRUE(
        a.app->read([&] { return ActionSync::actionsSince(a.db(), todayCut() + 2 * dayMs, {}); })
            .empty());
}

// B's company, its project and an entry on it, all covered by a snapshot that carries or
// deletes some of them.
TEST(OwnRowsToKeep, OnlyARecordBelowAMissingUndeletedCascadeParentIsKept) {
    Mac b{keyB};
    const Company beta = b.company("Beta");
    const Project site = b.project(beta, "Site");
    const TimeEntry entry =
        b.entry(site, b.now() - std::chrono::hours(80), b.now() - std::chrono::hours(79));
    const ActionSync::Record company{LoggedTable::company, beta.id};
    const ActionSync::Record project{LoggedTable::project, site.id};
    const ActionSync::Record timeEntry{LoggedTable::timeEntry, entry.id};
    const auto wire = [](const ActionSync::Record& record, const char* op) {
        ActionSync::Wire made;
        made.table = std::string(tableName(record.table));
        made.target = record.id;
        made.op = op;
        return made;
    };
    Compaction::Head head = bareSnapshot(todayCut(), keyA, {}).head;
    // Covers reach B's last action, so all three rows count as known to the snapshot, and their
    // absence from it has to be explained.
    head.covers = {{keyB, b.count("SELECT MAX(seq) FROM action")}};
    struct Case {
        const char* name;
        std::vector<ActionSync::Wire> wires;
        std::set<ActionSync::Record> kept;
    };
    // The company has no cascade parent and is not kept in any case. When the snapshot carries it,
    // the project's parent exists and the project's absence is accepted, but the entry still hangs
    // below a missing project and is kept. A delete of the company accounts for everything
    // underneath it.
    const std::vector<Case> cases = {
        {"the snapshot lacks all three", {}, {project, timeEntry}},
        {"it carries the company", {wire(company, "insert")}, {timeEntry}},
        {"it carries the project", {wire(project, "insert")}, {}},
        {"it deletes the company", {wire(company, "delete")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ActionSync::KeepSet keep =
            b.app->read([&] { return ActionSync::ownRowsToKeep(b.db(), head, c.wires, keyB); });
        std::set<ActionSync::Record> kept;
        for (const auto& [record, row] : keep.rows) kept.insert(record);
        EXPECT_EQ(kept, c.kept);
        // Kept rows must also be listed as known and carry B as their origin, so that they can be
        // credited to the machine that made them.
        for (const ActionSync::Record& record : c.kept) {
            EXPECT_TRUE(keep.known.contains(record));
            EXPECT_EQ(keep.origins.at(record), keyB);
        }
    }
}

TEST(KeptParents, ClimbsOnlyThroughRowsSetAside) {
    const Uuid entryId = Uuid::random(), projectId = Uuid::random(), companyId = Uuid::random();
    const ActionSync::Record entry{LoggedTable::timeEntry, entryId};
    const ActionSync::Record project{LoggedTable::project, projectId};
    const ActionSync::Record company{LoggedTable::company, companyId};
    const Row entryRow({"id", "projectId"}, {columnValue(entryId), columnValue(projectId)});
    const Row projectRow({"id", "companyId"}, {columnValue(projectId), columnValue(companyId)});
    const Row companyRow({"id"}, {columnValue(companyId)});
    // Names the column through which each table hangs on its parent. The climb goes from the entry
    // by projectId to the project and from there by companyId to the company.
    const std::map<std::string, Settle::Schema::Rules> cascade{
        {"time_entry", {{"projectId", "project"}}}, {"project", {{"companyId", "company"}}}};
    const std::map<ActionSync::Record, Row> kept{{entry, entryRow}};

    const ActionSync::KeepSet both = ActionSync::keptParents(
        {{project, projectRow}, {company, companyRow}}, {{project, keyA}}, cascade, kept);
    EXPECT_EQ(both.rows.size(), 2u);
    EXPECT_TRUE(both.rows.contains(project) && both.rows.contains(company));
    // Only the project was given an origin, so the company comes back without one, though it is
    // still listed as known.
    EXPECT_EQ(both.origins, (std::map<ActionSync::Record, std::string>{{project, keyA}}));
    EXPECT_EQ(both.known, (std::set<ActionSync::Record>{project, company}));

    // The company is set aside but the project between it and the entry is not, so the climb stops
    // at the first step and does not reach it.
    EXPECT_TRUE(ActionSync::keptParents({{company, companyRow}}, {}, cascade, kept).rows.empty());
    // A parent that is already among the kept rows is not returned a second time.
    const ActionSync::KeepSet alreadyKept = ActionSync::keptParents(
        {{project, projectRow}}, {}, cascade, {{entry, entryRow}, {project, projectRow}});
    EXPECT_TRUE(alreadyKept.rows.empty());
}

}  // namespace
}  // namespace quib::heldtest
