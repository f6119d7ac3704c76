/*
 * Builds compaction snapshots from small action logs and checks what they hold. The tests give one
 * or two Mac fixtures some work, deliver logs between them where both matter, and fold the log up
 * to a cut with snapshotOf, or with readFolded followed by buildSnapshot. Head, counts and wires
 * are then compared with values read from the database or worked out by hand. Where two folds
 * follow one another, foldGuarded has to apply the first before the second is built, because the
 * second starts from that head. The last two tests compare whole encoded snapshots with literal
 * text, so they fix ids, computer name and times, and stamp the log before folding.
 */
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
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "services/AgentService.hpp"
#include "services/PlanItemService.hpp"
#include "services/RecordBuilders.hpp"

namespace quib {
namespace {

using namespace foldfixture;

// Lets the tests hand in machine keys in the other letter case and expect the usual spelling back.
// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Decodes the fields text of a wire into values by column name. Callers read the map with at(), so
// a column that is not there throws and fails the test instead of passing as a default value.
std::map<std::string, DatabaseValue> fieldsOf(const ActionSync::Wire& wire) {
    return ActionLog::decodeFields(wire.fields);
}

// What every snapshot holds whatever its rows: one group under its key at the cut, seq 1
// upward without gaps, only the last action ending the group, the head first.
void expectSnapshotShape(const Compaction::Snapshot& snapshot) {
    const Compaction::Head& head = snapshot.head;
    // A failed ASSERT returns from this helper alone, and the calling test carries on after it. It
    // has to stand before front() below, which is undefined on an empty vector.
    ASSERT_FALSE(snapshot.actions.empty());
    for (std::size_t i = 0; i < snapshot.actions.size(); ++i) {
        const ActionSync::Wire& wire = snapshot.actions[i];
        EXPECT_EQ(wire.machine, head.key);
        EXPECT_EQ(wire.seq, static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(wire.atWall, head.cut);
        // In an order by atWall and then atCount, as stampLog uses, -1 comes before a count of
        // zero or more at the same wall.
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
    // The head exists twice, as a struct and as the first wire's fields. Decoding the wire and
    // comparing whole heads catches a field that is written in one form but lost or changed in the
    // other.
    EXPECT_EQ(Compaction::Head::fromWire(first), head);
}

TEST(CompactionSnapshot, AnEmptyLogGivesTheHeadAlone) {
    Mac a(keyA);
    const std::int64_t cut = todayCut();
    // The key goes in lower case while the checks below want keyA as the maker and as the input of
    // snapshotKey, so this also pins that the build settles on one spelling of a key.
    const Compaction::Snapshot snapshot = snapshotOf(a, cut, lower(keyA));

    expectSnapshotShape(snapshot);
    ASSERT_EQ(snapshot.actions.size(), 1u);
    EXPECT_EQ(snapshot.rows, 0);
    // rows counts the restated rows without the head, and source counts the log actions that were
    // folded. Both are zero here because a Mac that has written nothing has an empty log, without
    // even a device row in it.
    EXPECT_EQ(snapshot.source, 0);
    EXPECT_FALSE(snapshot.open);
    EXPECT_TRUE(snapshot.frozen.empty());
    EXPECT_EQ(snapshot.head.key, Compaction::snapshotKey(keyA, cut));
    EXPECT_EQ(snapshot.head.maker, keyA);
    EXPECT_TRUE(snapshot.head.covers.empty());
    EXPECT_TRUE(snapshot.head.folded.empty());

    const auto fields = fieldsOf(snapshot.actions[0]);
    // The two empty maps are stored differently: an empty folded becomes NULL, an empty covers
    // becomes the text {}. This matches foldedJSON answering nullopt and clockJSON answering {}
    // for empty input.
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
    // The expected clocks come straight from the log by SQL, independent of the builder. The two
    // maxima are taken separately for each machine, so the highest seq and the highest wall need
    // not belong to the same action.
    for (const Row& row : a.db().query(
             "SELECT machine, MAX(seq) AS s, MAX(atWall) AS w FROM action GROUP BY machine")) {
        covers[row.text("machine")] = row.integer("s");
        walls[row.text("machine")] = row.integer("w");
    }
    // Makes sure B's work really arrived. Without it the comparisons below could pass with A alone
    // and say nothing about keeping the machines apart.
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_EQ(snapshot.head.covers, covers);
    EXPECT_EQ(snapshot.head.walls, walls);
    // The whole log lies within the cut, so source has to equal the plain count of its actions.
    EXPECT_EQ(snapshot.source, a.count("SELECT COUNT(*) FROM action"));
    expectSnapshotShape(snapshot);

    // The rows restated are the rows the database holds: two companies (with the
    // two devices) and the project, each once, in the snapshot's table order.
    std::vector<std::string> kinds;
    for (const ActionSync::Wire& wire : snapshot.actions) kinds.push_back(wire.kind);
    // In this order a row follows the rows it refers to: the project comes after the companies,
    // one of which its companyId names. The extra parentheses keep the commas inside the braces
    // from being read as macro arguments.
    EXPECT_EQ(kinds, (std::vector<std::string>{"snapshot.head", "machine.snapshot",
                                               "machine.snapshot", "company.snapshot",
                                               "company.snapshot", "project.snapshot"}));
    // Six actions less the head leave five rows: two devices, two companies and one project.
    EXPECT_EQ(snapshot.rows, 5);
}

// A time entry whose first insert in log order names its maker keeps it; a later insert of
// the same entry by another machine does not change it.
TEST(CompactionSnapshot, AnEntryTakesTheOriginOfItsFirstInsert) {
    // One way the first insert can name its maker. Without an origin the entry belongs to the
    // machine that logged the insert, so keyA is expected; with lower(keyC) stated, that origin
    // wins over the logging machine and comes back spelled as keyC.
    struct Case {
        std::optional<std::string> firstOrigin;
        std::string expected;
    };
    for (const Case& c : {Case{std::nullopt, keyA}, Case{lower(keyC), keyC}}) {
        Mac a(keyA);
        Project site = a.project(a.company("Acme"), "Site");
        const Instant start = instantAt(todayCut() - 5 * dayMs);
        TimeEntry entry = a.entry(site, start, start + std::chrono::hours(1));
        // Both statements change the action table and leave the time_entry row alone, so the
        // origin found later can come only from the log. The second statement copies A's insert to
        // machine B with seq 1, one millisecond later and with a NULL origin. A build that let the
        // last insert decide would therefore answer keyB, which neither case expects.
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
        // The log now holds two inserts of one entry. The count below shows that they still give a
        // single row, and the origin shows which of the two inserts named the maker.
        const Compaction::Snapshot snapshot = snapshotOf(a, todayCut(), keyA);
        std::optional<std::string> origin;
        int entries = 0;
        for (const ActionSync::Wire& wire : snapshot.actions) {
            if (wire.table == "time_entry") {
                ++entries;
                EXPECT_EQ(wire.target, entry.id);
                origin = wire.origin;
            } else {
                // Who made a record is stated for time entries alone; the device, company and
                // project rows and the head go without an origin.
                EXPECT_FALSE(wire.origin.has_value()) << wire.table;
            }
        }
        EXPECT_EQ(entries, 1);
        // An optional equals a plain value only when it holds one, so a missing origin fails here
        // as well as a wrong one.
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
    // The link from the repository to the site project is made before the entry is inserted. The
    // agent's entry goes into the agent's own project, and the count below confirms that one copy
    // marked linkCopy came into being beside it. Without that copy the loop would have nothing to
    // freeze.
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

    // instantAt built this instant from milliseconds, so the count gives milliseconds back and can
    // be added to dayMs and compared with a cut.
    const std::int64_t endMs = ended.time_since_epoch().count();
    struct Case {
        std::int64_t cut;
        bool frozen;
    };
    // Two cuts one millisecond apart on the same log pin the boundary. At endMs + dayMs the entry
    // ended exactly a day before the cut and stays open to change; at endMs + dayMs + 1 it ended
    // more than a day before and is frozen.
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
                // The entry's own row carries the decision as 0 or 1, so a reader of the snapshot
                // can tell a frozen entry without working out the time again.
                EXPECT_EQ(fieldsOf(wire).at("copiesFrozen"), DatabaseValue{std::int64_t{c.frozen}});
            } else {
                EXPECT_EQ(fieldsOf(wire).at("copiedFromId"), columnValue(agentEntry.id));
                EXPECT_EQ(wire.origin, keyA);  // by the copy's source
            }
        }
        // Unfrozen, the agent's entry stands alone and its copy is left out. Frozen, the entry and
        // its copy are both there, which makes two.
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
    // This cut lies two days before the second one. The companies made so far have to fall within
    // it, and the work after behind(1) has to fall after it, or the second fold would have nothing
    // new to show.
    const Compaction::Snapshot first = snapshotOf(a, firstCut, keyA);
    foldGuarded(a, first);
    // With B's actions gone from A's log, nothing but the first head still knows how far B's work
    // was folded. The expectations on B below therefore test that the head is carried on.
    ASSERT_EQ(a.count("SELECT COUNT(*) FROM action WHERE machine = '" + keyB + "'"), 0);

    a.behind(1);
    CompanyService(a.app).remove(gone.id, a.now());
    a.project(kept, "Site");
    // Read after the first fold, so the maxima cover A's newer work. The snapshot's own actions
    // stand under the snapshot's key and not under keyA, so they do not enter these numbers.
    const std::int64_t lastA =
        a.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyA + "'");
    const std::int64_t wallA =
        a.count("SELECT MAX(atWall) FROM action WHERE machine = '" + keyA + "'");

    const Compaction::Snapshot second = snapshotOf(a, todayCut(), keyA);
    expectSnapshotShape(second);
    // Two entries and no third: A moves on to its latest action, B keeps the first head's numbers
    // though it has no action left, and the first snapshot's own key is not taken for a machine
    // with work to cover.
    EXPECT_EQ(second.head.covers, (std::map<std::string, std::int64_t>{
                                      {keyA, lastA}, {keyB, first.head.covers.at(keyB)}}));
    EXPECT_EQ(second.head.walls, (std::map<std::string, std::int64_t>{
                                     {keyA, wallA}, {keyB, first.head.walls.at(keyB)}}));
    // Here source also counts the first snapshot's actions, because they are part of the log that
    // the second fold reads.
    EXPECT_EQ(second.source, a.count("SELECT COUNT(*) FROM action"));

    std::vector<ActionSync::Wire> deletes;
    for (const ActionSync::Wire& wire : second.actions) {
        if (wire.op == "delete") deletes.push_back(wire);
    }
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].target, gone.id);
    EXPECT_EQ(deletes[0].table, "company");
    EXPECT_EQ(deletes[0].kind, "company.snapshot");
    // A delete names its record by table and target and carries no columns. Its kind is the same
    // company.snapshot that an insert has, so op is what tells the two apart.
    EXPECT_EQ(deletes[0].fields, "{}");
    EXPECT_EQ(second.actions.back(), deletes[0]);  // deletes follow the row inserts
    // The two actions left out of rows are the head and the single delete. With two devices, two
    // companies and one project restated there are seven actions and five rows.
    EXPECT_EQ(second.rows, static_cast<std::int64_t>(second.actions.size()) - 2);
}

// Which of this Mac's batch files a snapshot folds first: those holding actions above the
// last snapshot's cover and up to this one's.
TEST(CompactionSnapshot, FoldedNamesTheBatchesBetweenTheOldAndTheNewCover) {
    Mac a(keyA, 4), b(keyB, 4);
    a.company("One");
    b.company("Beta");
    // B's work has not been delivered yet, so this head has no cover for B. That is what lets B's
    // cover start from nothing in the second snapshot.
    const Compaction::Snapshot first = snapshotOf(a, todayCut() - 2 * dayMs, keyA);
    foldGuarded(a, first);
    const std::int64_t old = first.head.covers.at(keyA);
    a.behind(1);
    a.company("Two");
    a.company("Three");
    deliver(b, a);  // B's cover advances from nothing
    const std::int64_t now = a.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyA + "'");
    // Two companies were added so that at least two new actions lie above the old cover. The
    // ranges below rely on old + 1 being smaller than now; otherwise they would no longer stand
    // for separate cases.
    ASSERT_GT(now, old + 1);

    struct Case {
        Compaction::BatchRange range;
        bool folded;
    };
    // A batch counts as folded when its last seq is above the old cover and its first is not above
    // the new one. With old at 2 and now at 4, 1 to 2 is out, 2 to 3 and 3 to 4 are in, 5 to 9 is
    // out, and 4 to 7 is in because it holds action 4, even though it runs on past the cover.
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
        // The batches are filed under the lower-case key while the result is expected under keyA.
        // The names begin with rising letters, so the order of listing and the order by name agree
        // in the expected list.
        batches[lower(keyA)].push_back(c.range);
        if (c.folded) expected.push_back(c.range.name);
    }
    // An own key whose cover did not move gets no entry, even with batches.
    batches[keyC].push_back({1, 3, "f-other-key"});

    // Reading and building are two steps here. readFolded needs the database and runs inside a
    // read; buildSnapshot works on the actions and schema it returned, which lets the test pass
    // its own batches and stated keys.
    Compaction::Folded folded =
        a.app->read([&] { return Compaction::readFolded(a.db(), todayCut(), keyA); });
    // A stated key whose cover advanced without a listed batch gets an empty list.
    const std::vector<std::string> stated = {lower(keyB)};
    const Compaction::Snapshot second =
        Compaction::buildSnapshot(folded.actions, todayCut(), keyA, folded.schema, batches, stated);

    // An empty list and a missing key mean different things: keyB is there with no names because
    // its cover advanced, while keyC is absent because its cover did not.
    const std::map<std::string, std::vector<std::string>> wanted = {{keyA, expected}, {keyB, {}}};
    EXPECT_EQ(second.head.folded, wanted);
    // foldedJSON answers nullopt for an empty map, so taking its value is right only because
    // wanted has entries.
    EXPECT_EQ(fieldsOf(second.actions[0]).at("folded"),
              DatabaseValue{*Compaction::foldedJSON(wanted)});
}

TEST(CompactionSnapshot, AFoldedActionOnATableThatIsNotLoggedFailsTheBuild) {
    Mac a(keyA);
    a.company("Acme");
    Compaction::Folded folded =
        a.app->read([&] { return Compaction::readFolded(a.db(), todayCut(), keyA); });
    // The table of an action is held as text, so a name that is no logged table can be put in.
    // Only op and table change; the target stays, and the expected error names it.
    folded.actions.back().op = "delete";
    folded.actions.back().table = "heartbeat";
    // The error is caught by hand because its whole value is compared, the table name and the
    // wording about the record included. FAIL ends the test when nothing is thrown, and an
    // exception of another type passes the handler and fails the test too.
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
    // Keys come out sorted, whatever order they were listed in, and a slash is written with a
    // backslash before it. So {b: 2, a/x: 10} starts with a/x.
    EXPECT_EQ(Compaction::clockJSON({{"b", 2}, {"a/x", 10}}), "{\"a\\/x\":10,\"b\":2}");
    EXPECT_EQ(Compaction::foldedJSON({}), std::nullopt);
    // Both levels are sorted: E comes before K, and z, a becomes a, z. A key with an empty list
    // keeps its place as [] and is not dropped.
    EXPECT_EQ(Compaction::foldedJSON({{"K", {"z", "a"}}, {"E", {}}}),
              std::optional<std::string>("{\"E\":[],\"K\":[\"a\",\"z\"]}"));

    // The two ids differ in their first digit, so low sorts before high. Pairing high with the
    // earlier table name and low with the later one shows that the table decides first and the id
    // only within one table.
    const Uuid low = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const Uuid high = *Uuid::parse("F0000000-0000-4000-8000-000000000001");
    using R = ActionSync::Record;
    // Table names as text: "company" < "decision" < "device" < "time_entry".
    EXPECT_TRUE(
        Compaction::recordOrder(R{LoggedTable::company, high}, R{LoggedTable::decision, low}));
    EXPECT_TRUE(
        Compaction::recordOrder(R{LoggedTable::decision, high}, R{LoggedTable::device, low}));
    EXPECT_TRUE(Compaction::recordOrder(R{LoggedTable::device, low}, R{LoggedTable::device, high}));
    // A record does not come before itself. Sorting with this function needs that, since an order
    // that answers true for equal items breaks the contract of std::sort.
    EXPECT_FALSE(
        Compaction::recordOrder(R{LoggedTable::device, high}, R{LoggedTable::device, high}));
    EXPECT_FALSE(
        Compaction::recordOrder(R{LoggedTable::timeEntry, low}, R{LoggedTable::device, high}));

    const std::set<R> records = {R{LoggedTable::company, low}, R{LoggedTable::company, high},
                                 R{LoggedTable::project, low}};
    // Answers the records of the one table whose ids are not in the list given; the project in the
    // set is not reported when companies are asked about. The parentheses around R keep its comma
    // from splitting the macro's arguments.
    EXPECT_EQ(Compaction::recordsMissing(records, LoggedTable::company, {low}),
              std::vector<R>{(R{LoggedTable::company, high})});
    EXPECT_TRUE(Compaction::recordsMissing(records, LoggedTable::project, {low}).empty());
}

}  // namespace
}  // namespace quib

// The snapshots of a small log of two Macs, pinned byte for byte: every wire, in order, as
// it is encoded. The ids come from a seeded source and every time the log holds is set
// here, so the build answers the same bytes on every run; any change to how a snapshot is
// built that changes one of them fails here.
namespace quib::snapshotpin {

using foldfixture::dayMs;
using foldfixture::keyA;
using foldfixture::keyB;
using foldfixture::Mac;

// Days are worked out in UTC, so values such as plannedDay in the pinned text do not depend on the
// time zone of the host.
const Calendar pinCalendar = Calendar::utc();
// 2024-03-10 00:00 UTC: the first fold's cut; the second is two days later.
constexpr std::int64_t pinFirstCut = 1'710'028'800'000;
// 1710028800000 plus two days of 86400000 gives 1710201600000, the atWall of the second snapshot's
// wires. In hexadecimal that is 018E2FF57800, the last group of that snapshot's key.
constexpr std::int64_t pinSecondCut = pinFirstCut + 2 * dayMs;

Instant at(std::int64_t ms) {
    return foldfixture::instantAt(ms);
}

// The services stamp the log with the system's clock: every action not stamped yet gets a
// fixed wall, a minute after the one before, from `from` on, in log order.
void stampLog(Mac& mac, std::int64_t from) {
    struct Key {
        std::string machine;
        std::int64_t seq;
    };
    // The keys are gathered before anything is written, because the updates change atWall, the
    // very column the query filters and sorts by.
    std::vector<Key> keys;
    // A wall from the system's clock lies well after the second cut plus a day, while the fixed
    // walls and the snapshots' own walls lie at or before that cut. The filter thus leaves earlier
    // stamps alone when the function is called again for a later phase.
    for (const Row& row : mac.db().query("SELECT machine, seq FROM action WHERE atWall > ? "
                                         "ORDER BY atWall, atCount, machine, seq",
                                         {pinSecondCut + dayMs})) {
        keys.push_back({row.text("machine"), row.integer("seq")});
    }
    mac.app->write([&] {
        // In the first phase the log holds A's ten actions and then B's five. Counting from
        // 1709769600000, A's tenth gets nine minutes more, 1709770140000, and B's last gets
        // fourteen, 1709770440000; these are the walls pinned in the first head.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            mac.db().execute(
                "UPDATE action SET atWall = ? WHERE machine = ? AND seq = ?",
                {from + static_cast<std::int64_t>(i) * 60'000, keys[i].machine, keys[i].seq});
        }
    });
}

std::string encoded(const Compaction::Snapshot& snapshot) {
    std::string text;
    // A newline follows the last wire too, which is why the pinned texts close on a line of their
    // own.
    for (const ActionSync::Wire& wire : snapshot.actions) text += wire.encoded() + "\n";
    return text;
}

// Fills the edit from the entry passed in, so the note is the one difference from it. These are
// the values the entry had when the test made it, not those of the current row. The time given
// becomes the row's updatedAt.
void noteOn(Mac& mac, const TimeEntry& entry, const std::string& note, Instant now) {
    EntryEdit edit;
    edit.id = entry.id;
    edit.projectId = entry.projectId;
    edit.planItemId = entry.planItemId;
    edit.startedAt = entry.startedAt;
    edit.endedAt = entry.endedAt;
    edit.note = note;
    TimeEntryService(mac.app).update(edit, now, pinCalendar);
}

// Every write at a fixed time: the rows' own stamps come from these.
Company companyAt(Mac& mac, const std::string& name, Instant now) {
    return CompanyService(mac.app).add(name, "#336699", "USD", std::nullopt, false, true, now);
}
Project projectAt(Mac& mac, const Company& company, const std::string& name, Instant now) {
    return ProjectService(mac.app).add(company.id, name, BillingType::hourly, 9000, 0, 0,
                                       std::nullopt, std::nullopt, now);
}
TimeEntry entryAt(Mac& mac, const Project& project, std::optional<Uuid> todo, Instant start,
                  std::optional<std::string> note) {
    // Each entry lasts an hour and is written at the moment it ends, since end is passed both as
    // the end and as the time of writing. An entry started at 09:00 therefore has 10:00 as endedAt
    // and as createdAt in the pinned rows.
    const Instant end = start + std::chrono::hours(1);
    return TimeEntryService(mac.app).add(project.id, todo, start, end, std::move(note),
                                         std::nullopt, end);
}

std::string pinnedComputerName() {
    return "Desk";
}

// While one lives, every Mac announces itself under the same fixed name.
struct PinnedName {
    PinnedName() { MachineIdentity::setComputerNameSource(pinnedComputerName); }
    // The name source is set through a static call and outlives the test unless it is taken back,
    // so the destructor clears it and later tests do not see this name.
    ~PinnedName() { MachineIdentity::setComputerNameSource(nullptr); }
    // Copying is ruled out because the end of one copy would clear the name while the other still
    // counts on it.
    PinnedName(const PinnedName&) = delete;
    PinnedName& operator=(const PinnedName&) = delete;
};

// The device row a Mac's first write makes, made first at a fixed time.
void announceAt(Mac& mac, Instant now) {
    mac.app->write([&] { MachineIdentity::announceMachine(mac.db(), now); });
}

TEST(CompactionSnapshotPin, TwoFoldsOfTwoMacsWorkGiveTheSameBytes) {
    // Set up before the first write, because the rows made below take their ids from it in turn.
    // Adding, dropping or reordering a step that draws an id shifts the later ids, and the pinned
    // text then changes even if the snapshot code does not.
    Uuid::SeededSource ids(46);
    const PinnedName name;
    // Each Mac's clock is its own and later phases run later, so the log's order never
    // depends on two clock readings falling in the same millisecond.
    Mac a(keyA, 3), b(keyB, 2.5);
    auto hour = [](std::int64_t base, int hours) { return at(base + hours * 3'600'000); };
    // Four days before the first cut is 2024-03-06, so hour(day1, 9) is 09:00 UTC on that day.
    const std::int64_t day1 = pinFirstCut - 4 * dayMs;

    // Both devices are announced before other work. Their rows would otherwise be made by the
    // first service call, outside the times this test fixes.
    announceAt(a, hour(day1, 7));
    announceAt(b, hour(day1, 7));

    // Before the first cut: A's company, projects, a to-do and entries with their edits.
    const Company acme = companyAt(a, "Acme", hour(day1, 8));
    const Project site = projectAt(a, acme, "Site", hour(day1, 8));
    const Project old = projectAt(a, acme, "Old", hour(day1, 8));
    const PlanItem todo = PlanItemService(a.app).add(
        "Frame", site.id, DayKey(hour(day1, 8), pinCalendar), hour(day1, 8));
    const TimeEntry first = entryAt(a, site, todo.id, hour(day1, 9), "one");
    const TimeEntry second = entryAt(a, site, std::nullopt, hour(day1, 11), std::nullopt);
    entryAt(a, old, std::nullopt, hour(day1, 13), "old work");
    // Changes a row made earlier in the same phase. The snapshot restates rows and not their
    // history, so the pinned entry appears once, with the edited note.
    noteOn(a, first, "one, edited", hour(day1, 15));
    PlanItemService(a.app).rename(todo.id, "Frame walls", hour(day1, 15));
    // B needs A's rows before it goes on: it edits one of A's entries below, and its company Beta
    // takes sortOrder 1 after Acme.
    foldfixture::deliver(a, b);
    // B's own work, and an edit of A's entry after seeing it.
    const Project lab = projectAt(b, companyAt(b, "Beta", hour(day1, 16)), "Lab", hour(day1, 16));
    entryAt(b, lab, std::nullopt, hour(day1, 16), "lab");
    // An edit does not change who made the entry: the pinned row has B's note and the updatedAt of
    // 18:00, but its origin is still A.
    noteOn(b, second, "seen by B", hour(day1, 18));
    foldfixture::deliver(b, a);
    // Has to come after the last write of this phase and before the snapshot. Unstamped walls
    // would lie after the cut, and the head's walls would differ from run to run. A's log alone is
    // stamped, since both snapshots are built from it.
    stampLog(a, pinFirstCut - 3 * dayMs);

    const Compaction::Snapshot one = foldfixture::snapshotOf(a, pinFirstCut, keyA);
    // Puts the snapshot in place of the actions it covers, so the second fold starts from this
    // head and these rows.
    foldfixture::foldGuarded(a, one);

    // Between the cuts: a project removed with its entry, a to-do completed, a company
    // renamed, an entry removed and one added, and a note both Macs edit without seeing
    // each other's edit.
    a.behind(1.5);
    b.behind(1.25);
    // The second day starts at the first cut itself, so its hours, from 09:00 on, fall between the
    // two cuts.
    const std::int64_t day2 = pinFirstCut;
    // Removing the project takes its entry along, which is logged as well. The second snapshot
    // accordingly has a delete for the project and one for the entry noted as old work.
    ProjectService(a.app).remove(old.id, hour(day2, 9));
    // Completing the to-do also moves its planned day: the first snapshot pins 2024-03-06, the
    // second 2024-03-10, the day of completion.
    PlanItemService(a.app).setCompleted(todo.id, true, hour(day2, 9), pinCalendar);
    // update takes the new and the previous state, so the change is made on a copy and acme stays
    // as it was.
    Company renamed = acme;
    renamed.name = "Acme Works";
    CompanyService(a.app).update(renamed, acme, hour(day2, 9), pinCalendar);
    TimeEntryService(a.app).remove(second.id);
    const TimeEntry fifth = entryAt(a, site, std::nullopt, hour(day2, 10), std::nullopt);
    // Gives B the new entry so that it can edit it. A's own edit follows without another delivery,
    // and so neither Mac has seen the other's note when it writes.
    foldfixture::deliver(a, b);
    noteOn(b, fifth, "from B", hour(day2, 12));
    a.behind(1.4);
    // The pinned row keeps this note, with its updatedAt of 13:00. B's edit has the later wall in
    // the log, 1710033720000 against 1710033660000, so the wall by itself does not settle which
    // note stays.
    noteOn(a, fifth, "from A", hour(day2, 13));
    foldfixture::deliver(b, a);
    // An hour after the first cut and well before the second, so the new actions fall to the
    // second fold.
    stampLog(a, pinFirstCut + 3'600'000);

    const Compaction::Snapshot two = foldfixture::snapshotOf(a, pinSecondCut, keyA);

    // The first holds A's and B's rows and nothing to delete; the second deletes the
    // removed project and both removed entries.
    EXPECT_EQ(
        encoded(one),
        R"pin({"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"covers\":\"'{\\\"0A000000-0000-4000-8000-00000000000A\\\":10,\\\"0B000000-0000-4000-8000-00000000000B\\\":5}'\",\"createdAt\":\"'2024-03-10 00:00:00.000'\",\"cut\":\"1710028800000\",\"folded\":\"NULL\",\"id\":\"X'000000000A0040008000018E25A8C000'\",\"maker\":\"'0A000000-0000-4000-8000-00000000000A'\",\"updatedAt\":\"'2024-03-10 00:00:00.000'\",\"walls\":\"'{\\\"0A000000-0000-4000-8000-00000000000A\\\":1709770140000,\\\"0B000000-0000-4000-8000-00000000000B\\\":1709770440000}'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"snapshot.head","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":1,"table":"snapshot_head","target":"00000000-0A00-4000-8000-018E25A8C000","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"createdAt\":\"'2024-03-06 07:00:00.000'\",\"forgottenAt\":\"NULL\",\"forgottenSeq\":\"NULL\",\"id\":\"X'0A00000000004000800000000000000A'\",\"name\":\"'Desk'\",\"statedBy\":\"NULL\",\"successor\":\"NULL\",\"updatedAt\":\"'2024-03-06 07:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"machine.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":2,"table":"device","target":"0A000000-0000-4000-8000-00000000000A","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"createdAt\":\"'2024-03-06 07:00:00.000'\",\"forgottenAt\":\"NULL\",\"forgottenSeq\":\"NULL\",\"id\":\"X'0B00000000004000800000000000000B'\",\"name\":\"'Desk'\",\"statedBy\":\"NULL\",\"successor\":\"NULL\",\"updatedAt\":\"'2024-03-06 07:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"machine.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":3,"table":"device","target":"0B000000-0000-4000-8000-00000000000B","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"agent\":\"NULL\",\"archivedAt\":\"NULL\",\"colorHex\":\"'#336699'\",\"createdAt\":\"'2024-03-06 08:00:00.000'\",\"currencyCode\":\"'USD'\",\"headerValue\":\"NULL\",\"id\":\"X'80F09B3B963849179EB68AE99B74AE71'\",\"isArchived\":\"0\",\"name\":\"'Acme'\",\"sortOrder\":\"0\",\"updatedAt\":\"'2024-03-06 08:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"company.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":4,"table":"company","target":"80F09B3B-9638-4917-9EB6-8AE99B74AE71","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"agent\":\"NULL\",\"archivedAt\":\"NULL\",\"colorHex\":\"'#336699'\",\"createdAt\":\"'2024-03-06 16:00:00.000'\",\"currencyCode\":\"'USD'\",\"headerValue\":\"NULL\",\"id\":\"X'CFE7D120AD104AA792134BE53B1FE87C'\",\"isArchived\":\"0\",\"name\":\"'Beta'\",\"sortOrder\":\"1\",\"updatedAt\":\"'2024-03-06 16:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"company.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":5,"table":"company","target":"CFE7D120-AD10-4AA7-9213-4BE53B1FE87C","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"amountMinor\":\"0\",\"archivedAt\":\"NULL\",\"billingType\":\"'hourly'\",\"capReset\":\"NULL\",\"colorHex\":\"NULL\",\"companyId\":\"X'80F09B3B963849179EB68AE99B74AE71'\",\"createdAt\":\"'2024-03-06 08:00:00.000'\",\"currencyCode\":\"'USD'\",\"id\":\"X'30BF691C67254DA4A3E9193B239C9904'\",\"isArchived\":\"0\",\"name\":\"'Old'\",\"prepaidSeconds\":\"0\",\"rateMinor\":\"9000\",\"repository\":\"NULL\",\"sortOrder\":\"1\",\"updatedAt\":\"'2024-03-06 08:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"project.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":6,"table":"project","target":"30BF691C-6725-4DA4-A3E9-193B239C9904","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"amountMinor\":\"0\",\"archivedAt\":\"NULL\",\"billingType\":\"'hourly'\",\"capReset\":\"NULL\",\"colorHex\":\"NULL\",\"companyId\":\"X'80F09B3B963849179EB68AE99B74AE71'\",\"createdAt\":\"'2024-03-06 08:00:00.000'\",\"currencyCode\":\"'USD'\",\"id\":\"X'69D7041D7DE44E33B0C0D9624FAF2219'\",\"isArchived\":\"0\",\"name\":\"'Site'\",\"prepaidSeconds\":\"0\",\"rateMinor\":\"9000\",\"repository\":\"NULL\",\"sortOrder\":\"0\",\"updatedAt\":\"'2024-03-06 08:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"project.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":7,"table":"project","target":"69D7041D-7DE4-4E33-B0C0-D9624FAF2219","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"amountMinor\":\"0\",\"archivedAt\":\"NULL\",\"billingType\":\"'hourly'\",\"capReset\":\"NULL\",\"colorHex\":\"NULL\",\"companyId\":\"X'CFE7D120AD104AA792134BE53B1FE87C'\",\"createdAt\":\"'2024-03-06 16:00:00.000'\",\"currencyCode\":\"'USD'\",\"id\":\"X'716E1A58D7D54505A60B0BFCAC67BC9D'\",\"isArchived\":\"0\",\"name\":\"'Lab'\",\"prepaidSeconds\":\"0\",\"rateMinor\":\"9000\",\"repository\":\"NULL\",\"sortOrder\":\"0\",\"updatedAt\":\"'2024-03-06 16:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"project.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":8,"table":"project","target":"716E1A58-D7D5-4505-A60B-0BFCAC67BC9D","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"completedAt\":\"NULL\",\"createdAt\":\"'2024-03-06 08:00:00.000'\",\"id\":\"X'D173F509718C44D88D9BF5E21AB34CCF'\",\"plannedDay\":\"'2024-03-06'\",\"projectId\":\"X'69D7041D7DE44E33B0C0D9624FAF2219'\",\"sortOrder\":\"1\",\"title\":\"'Frame walls'\",\"updatedAt\":\"'2024-03-06 15:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"todo.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":9,"table":"plan_item","target":"D173F509-718C-44D8-8D9B-F5E21AB34CCF","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"agent\":\"NULL\",\"agentSession\":\"NULL\",\"copiedFromId\":\"NULL\",\"copiesFrozen\":\"0\",\"createdAt\":\"'2024-03-06 10:00:00.000'\",\"deviceKey\":\"NULL\",\"endedAt\":\"'2024-03-06 10:00:00.000'\",\"id\":\"X'2CDDDE98D6194471BD3C6F6EFBCF106F'\",\"linkCopy\":\"0\",\"note\":\"'one, edited'\",\"planItemId\":\"X'D173F509718C44D88D9BF5E21AB34CCF'\",\"projectId\":\"X'69D7041D7DE44E33B0C0D9624FAF2219'\",\"startZone\":\"NULL\",\"startedAt\":\"'2024-03-06 09:00:00.000'\",\"stretches\":\"NULL\",\"updatedAt\":\"'2024-03-06 15:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","origin":"0A000000-0000-4000-8000-00000000000A","seq":10,"table":"time_entry","target":"2CDDDE98-D619-4471-BD3C-6F6EFBCF106F","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"agent\":\"NULL\",\"agentSession\":\"NULL\",\"copiedFromId\":\"NULL\",\"copiesFrozen\":\"0\",\"createdAt\":\"'2024-03-06 14:00:00.000'\",\"deviceKey\":\"NULL\",\"endedAt\":\"'2024-03-06 14:00:00.000'\",\"id\":\"X'3606A7F49DA44F24B0C3774B9011277C'\",\"linkCopy\":\"0\",\"note\":\"'old work'\",\"planItemId\":\"NULL\",\"projectId\":\"X'30BF691C67254DA4A3E9193B239C9904'\",\"startZone\":\"NULL\",\"startedAt\":\"'2024-03-06 13:00:00.000'\",\"stretches\":\"NULL\",\"updatedAt\":\"'2024-03-06 14:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","origin":"0A000000-0000-4000-8000-00000000000A","seq":11,"table":"time_entry","target":"3606A7F4-9DA4-4F24-B0C3-774B9011277C","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"agent\":\"NULL\",\"agentSession\":\"NULL\",\"copiedFromId\":\"NULL\",\"copiesFrozen\":\"0\",\"createdAt\":\"'2024-03-06 12:00:00.000'\",\"deviceKey\":\"NULL\",\"endedAt\":\"'2024-03-06 12:00:00.000'\",\"id\":\"X'921692189F024C29A7C3973446EA4C02'\",\"linkCopy\":\"0\",\"note\":\"'seen by B'\",\"planItemId\":\"NULL\",\"projectId\":\"X'69D7041D7DE44E33B0C0D9624FAF2219'\",\"startZone\":\"NULL\",\"startedAt\":\"'2024-03-06 11:00:00.000'\",\"stretches\":\"NULL\",\"updatedAt\":\"'2024-03-06 18:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","origin":"0A000000-0000-4000-8000-00000000000A","seq":12,"table":"time_entry","target":"92169218-9F02-4C29-A7C3-973446EA4C02","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"agent\":\"NULL\",\"agentSession\":\"NULL\",\"copiedFromId\":\"NULL\",\"copiesFrozen\":\"0\",\"createdAt\":\"'2024-03-06 17:00:00.000'\",\"deviceKey\":\"NULL\",\"endedAt\":\"'2024-03-06 17:00:00.000'\",\"id\":\"X'E919FF5914D3483AA1C4B24EC885EC26'\",\"linkCopy\":\"0\",\"note\":\"'lab'\",\"planItemId\":\"NULL\",\"projectId\":\"X'716E1A58D7D54505A60B0BFCAC67BC9D'\",\"startZone\":\"NULL\",\"startedAt\":\"'2024-03-06 16:00:00.000'\",\"stretches\":\"NULL\",\"updatedAt\":\"'2024-03-06 17:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":true,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","origin":"0B000000-0000-4000-8000-00000000000B","seq":13,"table":"time_entry","target":"E919FF59-14D3-483A-A1C4-B24EC885EC26","version":1}
)pin");
    // Fourteen actions: the head, ten rows and three deletes. The covers grow from 10 to 17 for A,
    // whose project removal logs two actions, and from 5 to 6 for B, which made one edit. The
    // deletes come last, ordered by table name and then by id, and the final one ends the group.
    EXPECT_EQ(
        encoded(two),
        R"pin({"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"covers\":\"'{\\\"0A000000-0000-4000-8000-00000000000A\\\":17,\\\"0B000000-0000-4000-8000-00000000000B\\\":6}'\",\"createdAt\":\"'2024-03-12 00:00:00.000'\",\"cut\":\"1710201600000\",\"folded\":\"NULL\",\"id\":\"X'000000000A0040008000018E2FF57800'\",\"maker\":\"'0A000000-0000-4000-8000-00000000000A'\",\"updatedAt\":\"'2024-03-12 00:00:00.000'\",\"walls\":\"'{\\\"0A000000-0000-4000-8000-00000000000A\\\":1710033660000,\\\"0B000000-0000-4000-8000-00000000000B\\\":1710033720000}'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"snapshot.head","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","seq":1,"table":"snapshot_head","target":"00000000-0A00-4000-8000-018E2FF57800","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"createdAt\":\"'2024-03-06 07:00:00.000'\",\"forgottenAt\":\"NULL\",\"forgottenSeq\":\"NULL\",\"id\":\"X'0A00000000004000800000000000000A'\",\"name\":\"'Desk'\",\"statedBy\":\"NULL\",\"successor\":\"NULL\",\"updatedAt\":\"'2024-03-06 07:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"machine.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","seq":2,"table":"device","target":"0A000000-0000-4000-8000-00000000000A","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"createdAt\":\"'2024-03-06 07:00:00.000'\",\"forgottenAt\":\"NULL\",\"forgottenSeq\":\"NULL\",\"id\":\"X'0B00000000004000800000000000000B'\",\"name\":\"'Desk'\",\"statedBy\":\"NULL\",\"successor\":\"NULL\",\"updatedAt\":\"'2024-03-06 07:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"machine.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","seq":3,"table":"device","target":"0B000000-0000-4000-8000-00000000000B","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"agent\":\"NULL\",\"archivedAt\":\"NULL\",\"colorHex\":\"'#336699'\",\"createdAt\":\"'2024-03-06 08:00:00.000'\",\"currencyCode\":\"'USD'\",\"headerValue\":\"NULL\",\"id\":\"X'80F09B3B963849179EB68AE99B74AE71'\",\"isArchived\":\"0\",\"name\":\"'Acme Works'\",\"sortOrder\":\"0\",\"updatedAt\":\"'2024-03-10 09:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"company.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","seq":4,"table":"company","target":"80F09B3B-9638-4917-9EB6-8AE99B74AE71","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"agent\":\"NULL\",\"archivedAt\":\"NULL\",\"colorHex\":\"'#336699'\",\"createdAt\":\"'2024-03-06 16:00:00.000'\",\"currencyCode\":\"'USD'\",\"headerValue\":\"NULL\",\"id\":\"X'CFE7D120AD104AA792134BE53B1FE87C'\",\"isArchived\":\"0\",\"name\":\"'Beta'\",\"sortOrder\":\"1\",\"updatedAt\":\"'2024-03-06 16:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"company.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","seq":5,"table":"company","target":"CFE7D120-AD10-4AA7-9213-4BE53B1FE87C","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"amountMinor\":\"0\",\"archivedAt\":\"NULL\",\"billingType\":\"'hourly'\",\"capReset\":\"NULL\",\"colorHex\":\"NULL\",\"companyId\":\"X'80F09B3B963849179EB68AE99B74AE71'\",\"createdAt\":\"'2024-03-06 08:00:00.000'\",\"currencyCode\":\"'USD'\",\"id\":\"X'69D7041D7DE44E33B0C0D9624FAF2219'\",\"isArchived\":\"0\",\"name\":\"'Site'\",\"prepaidSeconds\":\"0\",\"rateMinor\":\"9000\",\"repository\":\"NULL\",\"sortOrder\":\"0\",\"updatedAt\":\"'2024-03-06 08:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"project.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","seq":6,"table":"project","target":"69D7041D-7DE4-4E33-B0C0-D9624FAF2219","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"amountMinor\":\"0\",\"archivedAt\":\"NULL\",\"billingType\":\"'hourly'\",\"capReset\":\"NULL\",\"colorHex\":\"NULL\",\"companyId\":\"X'CFE7D120AD104AA792134BE53B1FE87C'\",\"createdAt\":\"'2024-03-06 16:00:00.000'\",\"currencyCode\":\"'USD'\",\"id\":\"X'716E1A58D7D54505A60B0BFCAC67BC9D'\",\"isArchived\":\"0\",\"name\":\"'Lab'\",\"prepaidSeconds\":\"0\",\"rateMinor\":\"9000\",\"repository\":\"NULL\",\"sortOrder\":\"0\",\"updatedAt\":\"'2024-03-06 16:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"project.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","seq":7,"table":"project","target":"716E1A58-D7D5-4505-A60B-0BFCAC67BC9D","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"completedAt\":\"'2024-03-10 09:00:00.000'\",\"createdAt\":\"'2024-03-06 08:00:00.000'\",\"id\":\"X'D173F509718C44D88D9BF5E21AB34CCF'\",\"plannedDay\":\"'2024-03-10'\",\"projectId\":\"X'69D7041D7DE44E33B0C0D9624FAF2219'\",\"sortOrder\":\"1\",\"title\":\"'Frame walls'\",\"updatedAt\":\"'2024-03-10 09:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"todo.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","seq":8,"table":"plan_item","target":"D173F509-718C-44D8-8D9B-F5E21AB34CCF","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"agent\":\"NULL\",\"agentSession\":\"NULL\",\"copiedFromId\":\"NULL\",\"copiesFrozen\":\"0\",\"createdAt\":\"'2024-03-06 10:00:00.000'\",\"deviceKey\":\"NULL\",\"endedAt\":\"'2024-03-06 10:00:00.000'\",\"id\":\"X'2CDDDE98D6194471BD3C6F6EFBCF106F'\",\"linkCopy\":\"0\",\"note\":\"'one, edited'\",\"planItemId\":\"X'D173F509718C44D88D9BF5E21AB34CCF'\",\"projectId\":\"X'69D7041D7DE44E33B0C0D9624FAF2219'\",\"startZone\":\"NULL\",\"startedAt\":\"'2024-03-06 09:00:00.000'\",\"stretches\":\"NULL\",\"updatedAt\":\"'2024-03-06 15:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","origin":"0A000000-0000-4000-8000-00000000000A","seq":9,"table":"time_entry","target":"2CDDDE98-D619-4471-BD3C-6F6EFBCF106F","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"agent\":\"NULL\",\"agentSession\":\"NULL\",\"copiedFromId\":\"NULL\",\"copiesFrozen\":\"0\",\"createdAt\":\"'2024-03-10 11:00:00.000'\",\"deviceKey\":\"NULL\",\"endedAt\":\"'2024-03-10 11:00:00.000'\",\"id\":\"X'642D7D71AE474F5586601D5D63868C47'\",\"linkCopy\":\"0\",\"note\":\"'from A'\",\"planItemId\":\"NULL\",\"projectId\":\"X'69D7041D7DE44E33B0C0D9624FAF2219'\",\"startZone\":\"NULL\",\"startedAt\":\"'2024-03-10 10:00:00.000'\",\"stretches\":\"NULL\",\"updatedAt\":\"'2024-03-10 13:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","origin":"0A000000-0000-4000-8000-00000000000A","seq":10,"table":"time_entry","target":"642D7D71-AE47-4F55-8660-1D5D63868C47","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{\"agent\":\"NULL\",\"agentSession\":\"NULL\",\"copiedFromId\":\"NULL\",\"copiesFrozen\":\"0\",\"createdAt\":\"'2024-03-06 17:00:00.000'\",\"deviceKey\":\"NULL\",\"endedAt\":\"'2024-03-06 17:00:00.000'\",\"id\":\"X'E919FF5914D3483AA1C4B24EC885EC26'\",\"linkCopy\":\"0\",\"note\":\"'lab'\",\"planItemId\":\"NULL\",\"projectId\":\"X'716E1A58D7D54505A60B0BFCAC67BC9D'\",\"startZone\":\"NULL\",\"startedAt\":\"'2024-03-06 16:00:00.000'\",\"stretches\":\"NULL\",\"updatedAt\":\"'2024-03-06 17:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"insert","origin":"0B000000-0000-4000-8000-00000000000B","seq":11,"table":"time_entry","target":"E919FF59-14D3-483A-A1C4-B24EC885EC26","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"project.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"delete","seq":12,"table":"project","target":"30BF691C-6725-4DA4-A3E9-193B239C9904","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"delete","seq":13,"table":"time_entry","target":"3606A7F4-9DA4-4F24-B0C3-774B9011277C","version":1}
{"atCount":-1,"atWall":1710201600000,"background":false,"fields":"{}","group":"snapshot:00000000-0A00-4000-8000-018E2FF57800","groupEnd":true,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E2FF57800","op":"delete","seq":14,"table":"time_entry","target":"92169218-9F02-4C29-A7C3-973446EA4C02","version":1}
)pin");
}

// One Mac alone: its log names no other machine, so no question can look at who made what.
TEST(CompactionSnapshotPin, OneMacsFoldGivesTheSameBytes) {
    // The seed differs from the other test's, so the rows here have ids of their own. The same
    // rule holds: the order of the steps below decides which row gets which id.
    Uuid::SeededSource ids(47);
    const PinnedName name;
    Mac a(keyA, 3);
    auto hour = [](std::int64_t base, int hours) { return at(base + hours * 3'600'000); };
    // Two days before the cut, 2024-03-08.
    const std::int64_t day1 = pinFirstCut - 2 * dayMs;
    announceAt(a, hour(day1, 7));

    const Company acme = companyAt(a, "Acme", hour(day1, 8));
    const Project site = projectAt(a, acme, "Site", hour(day1, 8));
    const Project old = projectAt(a, acme, "Old", hour(day1, 8));
    const PlanItem todo = PlanItemService(a.app).add(
        "Frame", site.id, DayKey(hour(day1, 8), pinCalendar), hour(day1, 8));
    const TimeEntry first = entryAt(a, site, todo.id, hour(day1, 9), "one");
    const TimeEntry second = entryAt(a, site, std::nullopt, hour(day1, 11), std::nullopt);
    entryAt(a, old, std::nullopt, hour(day1, 13), "old work");
    noteOn(a, first, "one, edited", hour(day1, 15));
    noteOn(a, second, "two", hour(day1, 15));
    PlanItemService(a.app).rename(todo.id, "Frame walls", hour(day1, 16));
    PlanItemService(a.app).setCompleted(todo.id, true, hour(day1, 16), pinCalendar);
    // The project, its entry and the second entry are made and removed within one fold. They still
    // leave deletes in the snapshot, so a removal is stated even when no earlier snapshot held the
    // record.
    ProjectService(a.app).remove(old.id, hour(day1, 17));
    TimeEntryService(a.app).remove(second.id);
    // Starts the walls a day before the cut. The fifteenth and last action gets fourteen minutes
    // more, 1709943240000, which is the wall pinned in the head.
    stampLog(a, pinFirstCut - dayMs);

    const Compaction::Snapshot snapshot = foldfixture::snapshotOf(a, pinFirstCut, keyA);
    // Nine actions: the head, five rows and three deletes. The cover of 15 counts the log's
    // actions, the repeated edits included, and so is larger than the number of wires.
    EXPECT_EQ(
        encoded(snapshot),
        R"pin({"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"covers\":\"'{\\\"0A000000-0000-4000-8000-00000000000A\\\":15}'\",\"createdAt\":\"'2024-03-10 00:00:00.000'\",\"cut\":\"1710028800000\",\"folded\":\"NULL\",\"id\":\"X'000000000A0040008000018E25A8C000'\",\"maker\":\"'0A000000-0000-4000-8000-00000000000A'\",\"updatedAt\":\"'2024-03-10 00:00:00.000'\",\"walls\":\"'{\\\"0A000000-0000-4000-8000-00000000000A\\\":1709943240000}'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"snapshot.head","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":1,"table":"snapshot_head","target":"00000000-0A00-4000-8000-018E25A8C000","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"createdAt\":\"'2024-03-08 07:00:00.000'\",\"forgottenAt\":\"NULL\",\"forgottenSeq\":\"NULL\",\"id\":\"X'0A00000000004000800000000000000A'\",\"name\":\"'Desk'\",\"statedBy\":\"NULL\",\"successor\":\"NULL\",\"updatedAt\":\"'2024-03-08 07:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"machine.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":2,"table":"device","target":"0A000000-0000-4000-8000-00000000000A","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"agent\":\"NULL\",\"archivedAt\":\"NULL\",\"colorHex\":\"'#336699'\",\"createdAt\":\"'2024-03-08 08:00:00.000'\",\"currencyCode\":\"'USD'\",\"headerValue\":\"NULL\",\"id\":\"X'A878734BB647464AAECBE576C0217032'\",\"isArchived\":\"0\",\"name\":\"'Acme'\",\"sortOrder\":\"0\",\"updatedAt\":\"'2024-03-08 08:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"company.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":3,"table":"company","target":"A878734B-B647-464A-AECB-E576C0217032","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"amountMinor\":\"0\",\"archivedAt\":\"NULL\",\"billingType\":\"'hourly'\",\"capReset\":\"NULL\",\"colorHex\":\"NULL\",\"companyId\":\"X'A878734BB647464AAECBE576C0217032'\",\"createdAt\":\"'2024-03-08 08:00:00.000'\",\"currencyCode\":\"'USD'\",\"id\":\"X'D77CF72233FE4819B553EFA32675E0D3'\",\"isArchived\":\"0\",\"name\":\"'Site'\",\"prepaidSeconds\":\"0\",\"rateMinor\":\"9000\",\"repository\":\"NULL\",\"sortOrder\":\"0\",\"updatedAt\":\"'2024-03-08 08:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"project.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":4,"table":"project","target":"D77CF722-33FE-4819-B553-EFA32675E0D3","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"completedAt\":\"'2024-03-08 16:00:00.000'\",\"createdAt\":\"'2024-03-08 08:00:00.000'\",\"id\":\"X'EC22E5AA9F824945861F6E4AC3A2EA5C'\",\"plannedDay\":\"'2024-03-08'\",\"projectId\":\"X'D77CF72233FE4819B553EFA32675E0D3'\",\"sortOrder\":\"1\",\"title\":\"'Frame walls'\",\"updatedAt\":\"'2024-03-08 16:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"todo.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","seq":5,"table":"plan_item","target":"EC22E5AA-9F82-4945-861F-6E4AC3A2EA5C","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{\"agent\":\"NULL\",\"agentSession\":\"NULL\",\"copiedFromId\":\"NULL\",\"copiesFrozen\":\"0\",\"createdAt\":\"'2024-03-08 10:00:00.000'\",\"deviceKey\":\"NULL\",\"endedAt\":\"'2024-03-08 10:00:00.000'\",\"id\":\"X'F4F22EE166B04C55B2F8A224F856BBCD'\",\"linkCopy\":\"0\",\"note\":\"'one, edited'\",\"planItemId\":\"X'EC22E5AA9F824945861F6E4AC3A2EA5C'\",\"projectId\":\"X'D77CF72233FE4819B553EFA32675E0D3'\",\"startZone\":\"NULL\",\"startedAt\":\"'2024-03-08 09:00:00.000'\",\"stretches\":\"NULL\",\"updatedAt\":\"'2024-03-08 15:00:00.000'\"}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"insert","origin":"0A000000-0000-4000-8000-00000000000A","seq":6,"table":"time_entry","target":"F4F22EE1-66B0-4C55-B2F8-A224F856BBCD","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"project.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"delete","seq":7,"table":"project","target":"D5182C39-6827-4D8A-B6B2-99E96461B4CC","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":false,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"delete","seq":8,"table":"time_entry","target":"7ED84F2A-99B9-49C1-9676-53900CBB2153","version":1}
{"atCount":-1,"atWall":1710028800000,"background":false,"fields":"{}","group":"snapshot:00000000-0A00-4000-8000-018E25A8C000","groupEnd":true,"kind":"entry.snapshot","machine":"00000000-0A00-4000-8000-018E25A8C000","op":"delete","seq":9,"table":"time_entry","target":"CD884907-624E-45D4-808A-E240A9409BAB","version":1}
)pin");
}

}  // namespace quib::snapshotpin
