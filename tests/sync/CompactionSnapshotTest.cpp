#include "sync/CompactionSnapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FoldFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "model/Agent.hpp"
#include "services/AgentService.hpp"
#include "services/RecordBuilders.hpp"

namespace quib {
namespace {

using namespace foldfixture;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::map<std::string, DatabaseValue> fieldsOf(const ActionSync::Wire& wire) {
    return ActionLog::decodeFields(wire.fields);
}

// What every snapshot holds whatever its rows: one group under its key at the cut, seq 1
// upward without gaps, only the last action ending the group, the head first.
void expectSnapshotShape(const Compaction::Snapshot& snapshot) {
    const Compaction::Head& head = snapshot.head;
    ASSERT_FALSE(snapshot.actions.empty());
    for (std::size_t i = 0; i < snapshot.actions.size(); ++i) {
        const ActionSync::Wire& wire = snapshot.actions[i];
        EXPECT_EQ(wire.machine, head.key);
        EXPECT_EQ(wire.seq, static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(wire.atWall, head.cut);
        EXPECT_EQ(wire.atCount, -1);
        EXPECT_EQ(wire.group, "snapshot:" + head.key);
        EXPECT_EQ(wire.groupEnd, i + 1 == snapshot.actions.size()) << i;
        EXPECT_FALSE(wire.seen.has_value());
        EXPECT_FALSE(wire.background);
    }
    const ActionSync::Wire& first = snapshot.actions.front();
    EXPECT_EQ(first.kind, "snapshot.head");
    EXPECT_EQ(first.table, "snapshot_head");
    EXPECT_EQ(first.target.text(), head.key);
    EXPECT_EQ(Compaction::Head::fromWire(first), head);
}

TEST(CompactionSnapshot, AnEmptyLogGivesTheHeadAlone) {
    Mac a(keyA);
    const std::int64_t cut = todayCut();
    const Compaction::Snapshot snapshot = snapshotOf(a, cut, lower(keyA));

    expectSnapshotShape(snapshot);
    ASSERT_EQ(snapshot.actions.size(), 1u);
    EXPECT_EQ(snapshot.rows, 0);
    EXPECT_EQ(snapshot.source, 0);
    EXPECT_FALSE(snapshot.open);
    EXPECT_TRUE(snapshot.frozen.empty());
    EXPECT_EQ(snapshot.head.key, Compaction::snapshotKey(keyA, cut));
    EXPECT_EQ(snapshot.head.maker, keyA);
    EXPECT_TRUE(snapshot.head.covers.empty());
    EXPECT_TRUE(snapshot.head.folded.empty());

    const auto fields = fieldsOf(snapshot.actions[0]);
    EXPECT_TRUE(isNull(fields.at("folded")));
    EXPECT_EQ(fields.at("covers"), DatabaseValue{std::string("{}")});
    EXPECT_EQ(fields.at("cut"), DatabaseValue{cut});
}

TEST(CompactionSnapshot, CoversAndWallsHoldEachMachinesHighestFoldedAction) {
    Mac a(keyA), b(keyB, 4);
    Company acme = a.company("Acme");
    a.project(acme, "Site");
    b.company("Beta");
    deliver(b, a);
    const std::int64_t cut = todayCut();
    const Compaction::Snapshot snapshot = snapshotOf(a, cut, keyA);

    std::map<std::string, std::int64_t> covers, walls;
    for (const Row& row : a.db().query(
             "SELECT machine, MAX(seq) AS s, MAX(atWall) AS w FROM action GROUP BY machine")) {
        covers[row.text("machine")] = row.integer("s");
        walls[row.text("machine")] = row.integer("w");
    }
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_EQ(snapshot.head.covers, covers);
    EXPECT_EQ(snapshot.head.walls, walls);
    EXPECT_EQ(snapshot.source, a.count("SELECT COUNT(*) FROM action"));
    expectSnapshotShape(snapshot);

    // The rows restated are the rows the database holds: two companies (with the
    // two devices) and the project, each once, in the snapshot's table order.
    std::vector<std::string> kinds;
    for (const ActionSync::Wire& wire : snapshot.actions) kinds.push_back(wire.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"snapshot.head", "machine.snapshot",
                                               "machine.snapshot", "company.snapshot",
                                               "company.snapshot", "project.snapshot"}));
    EXPECT_EQ(snapshot.rows, 5);
}

// A time entry whose first insert in log order names its maker keeps it; a later insert of
// the same entry by another machine does not change it.
TEST(CompactionSnapshot, AnEntryTakesTheOriginOfItsFirstInsert) {
    struct Case {
        std::optional<std::string> firstOrigin;
        std::string expected;
    };
    for (const Case& c : {Case{std::nullopt, keyA}, Case{lower(keyC), keyC}}) {
        Mac a(keyA);
        Project site = a.project(a.company("Acme"), "Site");
        const Instant start = instantAt(todayCut() - 5 * dayMs);
        TimeEntry entry = a.entry(site, start, start + std::chrono::hours(1));
        a.app->write([&] {
            if (c.firstOrigin) {
                a.db().execute(
                    "UPDATE action SET origin = ? WHERE tbl = 'time_entry' AND op = 'insert'",
                    {*c.firstOrigin});
            }
            // The same insert again, later, under B.
            a.db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
                "fields, background, seen, version, groupEnd, origin, saw) SELECT ?, 1, atWall + "
                "1, atCount, kind, grp, tbl, target, op, "
                "fields, background, seen, version, groupEnd, NULL, saw FROM action "
                "WHERE tbl = 'time_entry' AND op = 'insert'",
                {keyB});
        });
        const Compaction::Snapshot snapshot = snapshotOf(a, todayCut(), keyA);
        std::optional<std::string> origin;
        int entries = 0;
        for (const ActionSync::Wire& wire : snapshot.actions) {
            if (wire.table == "time_entry") {
                ++entries;
                EXPECT_EQ(wire.target, entry.id);
                origin = wire.origin;
            } else {
                EXPECT_FALSE(wire.origin.has_value()) << wire.table;
            }
        }
        EXPECT_EQ(entries, 1);
        EXPECT_EQ(origin, c.expected) << c.firstOrigin.value_or("no origin");
    }
}

// The copies of agent entries that ended more than a day before the cut are frozen; an
// entry that ended exactly a day before is not.
TEST(CompactionSnapshot, TheFreezeTakesEntriesThatEndedStrictlyADayBeforeTheCut) {
    Mac a(keyA);
    Project site = a.project(a.company("Acme"), "Site");
    const RepositoryIdentity repository{"code/acme/app", "app"};
    const Instant ended = instantAt(todayCut() - 2 * dayMs);
    TimeEntry agentEntry;
    a.app->write([&] {
        Project agentProject = AgentService::project(a.db(), Agent::claude(), repository, a.now());
        AgentService::link(a.db(), repository, site.id, a.now());
        agentEntry = testing::newEntry(agentProject, ended - std::chrono::hours(2), ended,
                                       std::nullopt, std::nullopt, "session-1");
        agentEntry.agent = "claude";
        ActionScope::scope(a.db(), ActionKind::entryCreate,
                           [&] { insertRecord(a.db(), agentEntry); });
    });
    ASSERT_EQ(a.count("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 1"), 1);

    const std::int64_t endMs = ended.time_since_epoch().count();
    struct Case {
        std::int64_t cut;
        bool frozen;
    };
    for (const Case& c : {Case{endMs + dayMs, false}, Case{endMs + dayMs + 1, true}}) {
        const Compaction::Snapshot snapshot = snapshotOf(a, c.cut, keyA);
        EXPECT_EQ(snapshot.frozen,
                  c.frozen ? std::vector<Uuid>{agentEntry.id} : std::vector<Uuid>{})
            << c.cut - endMs;
        // A frozen entry's copy becomes an ordinary row of the snapshot; otherwise copies
        // never enter it.
        int entries = 0;
        for (const ActionSync::Wire& wire : snapshot.actions) {
            if (wire.table != "time_entry") continue;
            ++entries;
            if (wire.target == agentEntry.id) {
                EXPECT_EQ(fieldsOf(wire).at("copiesFrozen"), DatabaseValue{std::int64_t{c.frozen}});
            } else {
                EXPECT_EQ(fieldsOf(wire).at("copiedFromId"), columnValue(agentEntry.id));
                EXPECT_EQ(wire.origin, keyA);  // by the copy's source
            }
        }
        EXPECT_EQ(entries, c.frozen ? 2 : 1);
    }
}

// Two folds in a row: the second starts its covers and walls from the first head, grows
// them only through ordinary machines' work, restates every record still there and
// deletes the one removed since.
TEST(CompactionSnapshot, ASecondFoldStartsFromTheFirstHeadAndDeletesWhatWasRemoved) {
    Mac a(keyA, 4), b(keyB, 4);
    Company kept = a.company("Kept");
    Company gone = a.company("Gone");
    b.company("Beta");
    deliver(b, a);
    const std::int64_t firstCut = todayCut() - 2 * dayMs;
    const Compaction::Snapshot first = snapshotOf(a, firstCut, keyA);
    foldGuarded(a, first);
    ASSERT_EQ(a.count("SELECT COUNT(*) FROM action WHERE machine = '" + keyB + "'"), 0);

    a.behind(1);
    CompanyService(a.app).remove(gone.id, a.now());
    a.project(kept, "Site");
    const std::int64_t lastA =
        a.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyA + "'");
    const std::int64_t wallA =
        a.count("SELECT MAX(atWall) FROM action WHERE machine = '" + keyA + "'");

    const Compaction::Snapshot second = snapshotOf(a, todayCut(), keyA);
    expectSnapshotShape(second);
    EXPECT_EQ(second.head.covers, (std::map<std::string, std::int64_t>{
                                      {keyA, lastA}, {keyB, first.head.covers.at(keyB)}}));
    EXPECT_EQ(second.head.walls, (std::map<std::string, std::int64_t>{
                                     {keyA, wallA}, {keyB, first.head.walls.at(keyB)}}));
    EXPECT_EQ(second.source, a.count("SELECT COUNT(*) FROM action"));

    std::vector<ActionSync::Wire> deletes;
    for (const ActionSync::Wire& wire : second.actions) {
        if (wire.op == "delete") deletes.push_back(wire);
    }
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].target, gone.id);
    EXPECT_EQ(deletes[0].table, "company");
    EXPECT_EQ(deletes[0].kind, "company.snapshot");
    EXPECT_EQ(deletes[0].fields, "{}");
    EXPECT_EQ(second.actions.back(), deletes[0]);  // deletes follow the row inserts
    EXPECT_EQ(second.rows, static_cast<std::int64_t>(second.actions.size()) - 2);
}

// Which of this Mac's batch files a snapshot folds first: those holding actions above the
// last snapshot's cover and up to this one's.
TEST(CompactionSnapshot, FoldedNamesTheBatchesBetweenTheOldAndTheNewCover) {
    Mac a(keyA, 4), b(keyB, 4);
    a.company("One");
    b.company("Beta");
    const Compaction::Snapshot first = snapshotOf(a, todayCut() - 2 * dayMs, keyA);
    foldGuarded(a, first);
    const std::int64_t old = first.head.covers.at(keyA);
    a.behind(1);
    a.company("Two");
    a.company("Three");
    deliver(b, a);  // B's cover advances from nothing
    const std::int64_t now = a.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyA + "'");
    ASSERT_GT(now, old + 1);

    struct Case {
        Compaction::BatchRange range;
        bool folded;
    };
    const std::vector<Case> cases = {
        {{1, old, "a-ends-at-the-old-cover"}, false},
        {{old, old + 1, "b-straddles-the-old-cover"}, true},
        {{old + 1, now, "c-new"}, true},
        {{now + 1, now + 5, "d-beyond-the-new-cover"}, false},
        {{now, now + 3, "e-reaches-the-new-cover"}, true},
    };
    Compaction::Batches batches;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        batches[lower(keyA)].push_back(c.range);
        if (c.folded) expected.push_back(c.range.name);
    }
    // An own key whose cover did not move gets no entry, even with batches.
    batches[keyC].push_back({1, 3, "f-other-key"});

    Compaction::Folded folded =
        a.app->read([&] { return Compaction::readFolded(a.db(), todayCut(), keyA); });
    // A stated key whose cover advanced without a listed batch gets an empty list.
    const std::vector<std::string> stated = {lower(keyB)};
    const Compaction::Snapshot second =
        Compaction::buildSnapshot(folded.actions, todayCut(), keyA, folded.schema, batches, stated);

    const std::map<std::string, std::vector<std::string>> wanted = {{keyA, expected}, {keyB, {}}};
    EXPECT_EQ(second.head.folded, wanted);
    EXPECT_EQ(fieldsOf(second.actions[0]).at("folded"),
              DatabaseValue{*Compaction::foldedJSON(wanted)});
}

TEST(CompactionSnapshot, AFoldedActionOnATableThatIsNotLoggedFailsTheBuild) {
    Mac a(keyA);
    a.company("Acme");
    Compaction::Folded folded =
        a.app->read([&] { return Compaction::readFolded(a.db(), todayCut(), keyA); });
    folded.actions.back().op = "delete";
    folded.actions.back().table = "heartbeat";
    try {
        Compaction::buildSnapshot(folded.actions, todayCut(), keyA, folded.schema, {}, {});
        FAIL() << "no error";
    } catch (const ReplayError& error) {
        EXPECT_EQ(error,
                  ReplayError::unknownTable(
                      "heartbeat", "the one on record " + folded.actions.back().target.text()));
    }
}

TEST(CompactionSnapshot, JsonTextsAndRecordOrder) {
    EXPECT_EQ(Compaction::clockJSON({}), "{}");
    EXPECT_EQ(Compaction::clockJSON({{"b", 2}, {"a/x", 10}}), "{\"a\\/x\":10,\"b\":2}");
    EXPECT_EQ(Compaction::foldedJSON({}), std::nullopt);
    EXPECT_EQ(Compaction::foldedJSON({{"K", {"z", "a"}}, {"E", {}}}),
              std::optional<std::string>("{\"E\":[],\"K\":[\"a\",\"z\"]}"));

    const Uuid low = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const Uuid high = *Uuid::parse("F0000000-0000-4000-8000-000000000001");
    using R = ActionSync::Record;
    // Table names as text: "company" < "decision" < "device" < "time_entry".
    EXPECT_TRUE(
        Compaction::recordOrder(R{LoggedTable::company, high}, R{LoggedTable::decision, low}));
    EXPECT_TRUE(
        Compaction::recordOrder(R{LoggedTable::decision, high}, R{LoggedTable::device, low}));
    EXPECT_TRUE(Compaction::recordOrder(R{LoggedTable::device, low}, R{LoggedTable::device, high}));
    EXPECT_FALSE(
        Compaction::recordOrder(R{LoggedTable::device, high}, R{LoggedTable::device, high}));
    EXPECT_FALSE(
        Compaction::recordOrder(R{LoggedTable::timeEntry, low}, R{LoggedTable::device, high}));

    const std::set<R> records = {R{LoggedTable::company, low}, R{LoggedTable::company, high},
                                 R{LoggedTable::project, low}};
    EXPECT_EQ(Compaction::recordsMissing(records, LoggedTable::company, {low}),
              std::vector<R>{(R{LoggedTable::company, high})});
    EXPECT_TRUE(Compaction::recordsMissing(records, LoggedTable::project, {low}).empty());
}

}  // namespace
}  // namespace quib
