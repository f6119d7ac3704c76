/*
 * Checks which records must be settled together when changes arrive from another machine, and that
 * settling them leaves the live tables equal to a replay of the whole log. A World gives two
 * machines a shared history; B then writes, handOver passes its actions to A as changes, and
 * detectConflicts or whileReplaying runs on A. detectConflicts needs a quiet scope around it,
 * while whileReplaying is called without one. Later tests trace the SQL to fix how lookups are
 * split into statements, and the last ones check the group rules and the clock cache directly.
 */
#include "actionlog/ActionSyncDetect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "SettleFixture.hpp"
#include "TwoMacs.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/Transaction.hpp"

// Its own namespace: the test program's files share one translation unit in the unity check.
namespace quib::detection {
namespace {

using ActionSync::Change;
using ActionSync::Record;
using testing::Mac;
using testing::machineA;
using testing::machineB;
using testing::recordUuid;

// The records every case starts from, made by A and known to B.
const Uuid acme = recordUuid(1);    // company of site, shop and moved
const Uuid other = recordUuid(2);   // another company
const Uuid site = recordUuid(3);    // project of acme
const Uuid shop = recordUuid(4);    // project of acme
const Uuid away = recordUuid(5);    // project of other
const Uuid plan = recordUuid(6);    // to-do of site
const Uuid first = recordUuid(7);   // entry of site, on the to-do
const Uuid second = recordUuid(8);  // entry of site
const Uuid inShop = recordUuid(9);  // entry of shop
// Made in some cases.
const Uuid later = recordUuid(20);
const Uuid decided = recordUuid(21);
const Uuid elsewhere = recordUuid(22);
const Uuid skip = recordUuid(23);
const Uuid moved = recordUuid(24);

// The single quotes belong to the value, because it is spliced into the SQL text and not bound.
const std::string at = "'2026-03-02 10:00:00.000'";

Record company(const Uuid& id) {
    return {LoggedTable::company, id};
}
Record project(const Uuid& id) {
    return {LoggedTable::project, id};
}
Record todo(const Uuid& id) {
    return {LoggedTable::planItem, id};
}
Record entry(const Uuid& id) {
    return {LoggedTable::timeEntry, id};
}
Record decision(const Uuid& id) {
    return {LoggedTable::decision, id};
}

// Goes through Mac::write with an action kind, so the insert also lands in the machine's log. A
// bare execute would change the table outside such a group.
void addCompany(Mac& mac, const Uuid& id) {
    mac.write(ActionKind::companyCreate,
              "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
              "VALUES (?, 'Acme', '#000000', 'EUR', " +
                  at + ", " + at + ")",
              {columnValue(id)});
}

void addProject(Mac& mac, const Uuid& id, const Uuid& owner) {
    mac.write(ActionKind::projectCreate,
              "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) "
              "VALUES (?, ?, 'Site', 'hourly', " +
                  at + ", " + at + ")",
              {columnValue(id), columnValue(owner)});
}

// Opens no group, so a caller can put the insert in the same group as other writes, as the split
// case does. addEntry wraps it in a group of its own.
void insertEntry(Database& db, const Uuid& id, const Uuid& owner, DatabaseValue planItem) {
    db.execute(
        "INSERT INTO time_entry(id, projectId, planItemId, startedAt, endedAt, createdAt, "
        "updatedAt) VALUES (?, ?, ?, '2026-03-02 09:00:00.000', '2026-03-02 10:00:00.000', " +
            at + ", " + at + ")",
        {columnValue(id), columnValue(owner), std::move(planItem)});
}

// With the default planItem the entry has no to-do. That is why the plan is missing from expected
// sets that reach only the second entry.
void addEntry(Mac& mac, const Uuid& id, const Uuid& owner, DatabaseValue planItem = {}) {
    mac.group(ActionKind::entryAdd, [&] { insertEntry(mac.db, id, owner, std::move(planItem)); });
}

// Table and record are raw database values, not a LoggedTable and a Uuid, so cases can store
// bytes, an id as text, or text that is no id at all.
void insertDecision(Database& db, const Uuid& id, DatabaseValue table, DatabaseValue record,
                    const std::string& unit) {
    db.execute(
        "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) VALUES (?, ?, ?, ?, "
        "'both', " +
            at + ")",
        {columnValue(id), std::move(table), std::move(record), unit});
}

void addDecision(Mac& mac, const Uuid& id, DatabaseValue table, DatabaseValue record,
                 const std::string& unit) {
    mac.group(ActionKind::decisionCreate,
              [&] { insertDecision(mac.db, id, std::move(table), std::move(record), unit); });
}

// A change that moves nothing and touches no time or money. What it brings beyond the entry's own
// parents therefore comes from earlier history, such as a group or a deleted project.
void editNote(Mac& mac, const Uuid& id) {
    mac.write(ActionKind::entryEdit, "UPDATE time_entry SET note = 'looked at' WHERE id = ?",
              {columnValue(id)});
}

// A made the shared records and B received them; A knows B's machine too.
struct World {
    Mac a{machineA};
    Mac b{machineB};

    // The order matters: companies come before their projects, and those before the to-do and
    // entries that name them. B receives everything before it announces itself, and the way back
    // to A comes last so that it carries the announcement.
    World() {
        addCompany(a, acme);
        addCompany(a, other);
        addProject(a, site, acme);
        addProject(a, shop, acme);
        addProject(a, away, other);
        a.write(ActionKind::todoCreate,
                "INSERT INTO plan_item(id, projectId, title, plannedDay, createdAt, updatedAt) "
                "VALUES (?, ?, 'Plan', '2026-03-02', " +
                    at + ", " + at + ")",
                {columnValue(plan), columnValue(site)});
        addEntry(a, first, site, columnValue(plan));
        addEntry(a, second, site);
        addEntry(a, inShop, shop);
        testing::receive(a, b);
        writeTransaction(b.db, [&] { MachineIdentity::announceMachine(b.db, systemNow()); });
        testing::receive(b, a);
    }
};

using testing::liveValues;
using testing::TableValues;
using testing::valuesOf;

// The yardstick for the live tables: replays every logged action from nothing. The ORDER BY is the
// order of the log across machines: wall time, then count, then machine and seq to break ties.
TableValues rebuiltValues(Database& db) {
    std::vector<LoggedAction> all;
    for (const Row& row : db.query("SELECT * FROM action ORDER BY atWall, atCount, machine, seq")) {
        all.push_back(LoggedAction::fromRow(row));
    }
    return valuesOf(ActionSync::scratchReplay(all).rows);
}

// The quiet scope with the reason "replaying" keeps the settling writes out of the log, which the
// callers check by counting actions. It is opened inside the write transaction, so both end
// together with the detection's result in hand.
std::set<Record> detect(Database& db, const std::vector<Change>& changes) {
    return writeTransaction(db, [&] {
        return ActionScope::quiet(db, QuietReason::replaying,
                                  [&] { return ActionSync::detectConflicts(db, changes); });
    });
}

// One row of the table test. Both callbacks get a fresh World or its machine B, so a case can't
// see what another one wrote.
struct DetectCase {
    const char* name;
    // Writes before the changes looked at, received as they are made.
    std::function<void(World&)> before;
    // B's groups whose actions A then settles.
    std::function<void(Mac&)> edit;
    // The exact set, not a minimum: a record brought needlessly fails the case just as a missing
    // one does.
    std::set<Record> expected;
};

TEST(ActionSyncDetectTest, TheRecordsSettledTogetherFollowFromTheChanges) {
    const std::vector<DetectCase> cases = {
        {"a rename brings the company and the decisions naming the project, no entries",
         [](World& w) {
             // Both decisions hang somewhere below the site, but only the one naming the project
             // itself is expected. The other names the first entry, and a rename does not go down
             // to entries.
             addDecision(w.a, decided, std::string("project"), columnValue(site), "name");
             addDecision(w.a, elsewhere, std::string("time_entry"), columnValue(first), "time");
             testing::receive(w.a, w.b);
         },
         [](Mac& b) {
             b.write(ActionKind::projectEdit, "UPDATE project SET name = 'Renamed' WHERE id = ?",
                     {columnValue(site)});
         },
         {project(site), company(acme), decision(decided)}},
        {"a move brings both projects and what hangs on the entry",
         [](World& w) {
             // The skip names the first entry as its source, so it comes along with that entry.
             w.a.write(ActionKind::copySkip,
                       "INSERT INTO link_copy_skip(id, sourceId, projectId, createdAt) VALUES "
                       "(?, ?, ?, " +
                           at + ")",
                       {columnValue(skip), columnValue(first), columnValue(shop)});
             testing::receive(w.a, w.b);
         },
         [](Mac& b) {
             // The entry was under site and goes to shop, so the project it left counts as well as
             // the one it enters. Both belong to acme, which appears once, and the plan comes
             // through the entry's planItemId.
             b.write(ActionKind::entryEdit, "UPDATE time_entry SET projectId = ? WHERE id = ?",
                     {columnValue(shop), columnValue(first)});
         },
         {entry(first), project(site), project(shop), company(acme), todo(plan),
          Record{LoggedTable::linkCopySkip, skip}}},
        {"a company delete brings its whole tree, and what B never saw, wave by wave",
         [](World& w) {
             // These two are not sent to B, so B's delete can't mention them. A must find them in
             // its own log: the company leads to shop, shop to the later entry, and that entry to
             // the decision about it. The company "other" and its project stay out.
             addEntry(w.a, later, shop);
             addDecision(w.a, decided, std::string("time_entry"), columnValue(later), "time");
         },
         [](Mac& b) {
             b.write(ActionKind::companyDelete, "DELETE FROM company WHERE id = ?",
                     {columnValue(acme)});
         },
         {company(acme), project(site), project(shop), todo(plan), entry(first), entry(second),
          entry(inShop), entry(later), decision(decided)}},
        {"a project deleted long ago still brings its children",
         [](World& w) {
             // The edit that follows touches only inShop, whose project is already deleted in A's
             // log. A deleted project brings its entries, so the later one comes too. Compare the
             // plain stop below, where the living site does not bring its other entry.
             w.a.write(ActionKind::projectDelete, "DELETE FROM project WHERE id = ?",
                       {columnValue(shop)});
             // B had not seen the delete when it timed the project once more.
             addEntry(w.b, later, shop);
             testing::receive(w.b, w.a);
         },
         [](Mac& b) { editNote(b, inShop); },
         {entry(inShop), project(shop), company(acme), entry(later)}},
        {"a split brings its whole group",
         [](World& w) {
             // The split updates the first entry and inserts the later one in a single group.
             // Afterwards only the later entry is edited, so the first is reached through the
             // group, and the plan in turn through the first.
             w.b.group(ActionKind::entrySplit, [&] {
                 w.b.db.execute(
                     "UPDATE time_entry SET endedAt = '2026-03-02 09:30:00.000' WHERE id = ?",
                     {columnValue(first)});
                 insertEntry(w.b.db, later, site, {});
             });
             testing::receive(w.b, w.a);
         },
         [](Mac& b) { editNote(b, later); },
         {entry(later), entry(first), project(site), company(acme), todo(plan)}},
        {"a plain stop does not bring its group",
         [](World& w) {
             // Both entries are stopped in one group, yet editing the second brings neither the
             // first nor its plan. A stop treats each entry on its own.
             w.b.group(ActionKind::entryStop, [&] {
                 for (const Uuid& id : {first, second}) {
                     w.b.db.execute(
                         "UPDATE time_entry SET endedAt = '2026-03-02 10:30:00.000' WHERE id = ?",
                         {columnValue(id)});
                 }
             });
             testing::receive(w.b, w.a);
         },
         [](Mac& b) { editNote(b, second); },
         {entry(second), project(site), company(acme)}},
        {"a stop whose group holds a decision brings the group",
         [](World& w) {
             // Without this setting the decision would take its kind from the stop's group. Groups
             // with decisions are looked up by the action's kind, so the decision has to be logged
             // as a decision.create within the stop.
             ScopeSettings settings;
             settings.kinds[LoggedTable::decision] = ActionKind::decisionCreate;
             w.b.group(
                 ActionKind::entryStop,
                 [&] {
                     // The stop touches only the second entry, and the decision in the same group
                     // is about the first. Editing the second must therefore reach the decision
                     // through the group, then the first entry through the decision, and the plan
                     // through that entry.
                     w.b.db.execute(
                         "UPDATE time_entry SET endedAt = '2026-03-02 10:30:00.000' WHERE id = ?",
                         {columnValue(second)});
                     insertDecision(w.b.db, decided, std::string("time_entry"), columnValue(first),
                                    "time");
                 },
                 settings);
             testing::receive(w.b, w.a);
         },
         [](Mac& b) { editNote(b, second); },
         {entry(second), project(site), company(acme), decision(decided), entry(first),
          todo(plan)}},
        {"an overlap decision brings the other entry",
         [](World&) {},
         [](Mac& b) {
             // The decision names one entry in its record and the other in its unit, after the
             // "overlap:" prefix. Both must come, and the first brings the plan.
             addDecision(b, decided, std::string("time_entry"), columnValue(first),
                         "overlap:" + second.lowerText());
         },
         {decision(decided), entry(first), entry(second), project(site), company(acme),
          todo(plan)}},
        {"an overlap unit naming no id brings only the decided entry",
         [](World&) {},
         [](Mac& b) {
             // The trailing "x" makes the rest of the unit no valid id. The unit is then ignored
             // without an error, and the record still brings the first entry with its parents.
             addDecision(b, decided, std::string("time_entry"), columnValue(first),
                         "overlap:" + second.text() + "x");
         },
         {decision(decided), entry(first), project(site), company(acme), todo(plan)}},
        {"a decision on a table outside the log or on no id brings nothing else",
         [](World&) {},
         [](Mac& b) {
             // The first decision has a real id but a table that is not in the log; the second has
             // a logged table but a record that is no id. Neither leads to the first entry, so
             // just the two decisions are left.
             addDecision(b, decided, std::string("log_confusion"), columnValue(first), "time");
             addDecision(b, elsewhere, std::string("time_entry"), std::string("first entry"),
                         "time");
         },
         {decision(decided), decision(elsewhere)}},
        {"a decision naming its table in bytes and its record in text brings the record",
         [](World&) {},
         [](Mac& b) {
             // The table name is stored as a blob and the id as lower-case text, unlike what
             // columnValue and a string would give. The decision must still lead to the second
             // entry, which has no to-do, so no plan is expected.
             const std::string table = "time_entry";
             addDecision(b, decided, Blob(table.begin(), table.end()),
                         std::string(second.lowerText()), "time");
         },
         {decision(decided), entry(second), project(site), company(acme)}},
        {"a currency change brings every project ever placed under the company",
         [](World& w) {
             // The project starts under acme and is then moved to the other company. A currency
             // change on acme still has to reach it through its earlier placing, and its present
             // company follows as its parent.
             addProject(w.a, moved, acme);
             w.a.write(ActionKind::projectEdit, "UPDATE project SET companyId = ? WHERE id = ?",
                       {columnValue(other), columnValue(moved)});
             testing::receive(w.a, w.b);
         },
         [](Mac& b) {
             b.write(ActionKind::companyEdit,
                     "UPDATE company SET currencyCode = 'USD' WHERE id = ?", {columnValue(acme)});
         },
         {company(acme), project(site), project(shop), project(moved), company(other)}},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new World for each case, since settling and the case's own writes change both
        // machines.
        World world;
        c.before(world);
        c.edit(world.b);
        // Only B's new actions become changes. The order before, edit, handOver keeps what a case
        // sets up apart from what A is asked to settle.
        const std::vector<Change> changes = testing::handOver(world.b, world.a);
        // Counted after the handover, so a difference later can only come from actions the
        // settling itself logged.
        const std::int64_t actionsBefore = world.a.db.scalarInteger("SELECT COUNT(*) FROM action");
        EXPECT_EQ(detect(world.a.db, changes), c.expected);
        // The settled records now stand as the whole log says, and nothing was logged.
        EXPECT_EQ(liveValues(world.a.db), rebuiltValues(world.a.db));
        EXPECT_EQ(world.a.db.scalarInteger("SELECT COUNT(*) FROM action"), actionsBefore);
    }
}

// Unlike detectConflicts in the helper above, whileReplaying is called with no quiet scope around
// it and must leave none open. This is checked inside the still open transaction, so the end of
// the transaction can't be what cleared it.
TEST(ActionSyncDetectTest, WhileReplayingSettlesTheChangesAndAnswersTheCount) {
    World world;
    world.b.write(ActionKind::projectEdit, "UPDATE project SET name = 'Renamed' WHERE id = ?",
                  {columnValue(site)});
    const std::vector<Change> changes = testing::handOver(world.b, world.a);
    std::int64_t settled = 0;
    writeTransaction(world.a.db, [&] {
        settled = ActionSync::whileReplaying(world.a.db, changes);
        EXPECT_EQ(world.a.db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
        EXPECT_EQ(ActionScope::openCount(world.a.db), 0);
    });
    EXPECT_EQ(settled, 2);  // the project and its company
    EXPECT_EQ(world.a.db.scalar("SELECT name FROM project WHERE id = ?", {columnValue(site)}),
              DatabaseValue{std::string("Renamed")});
}

// The lookup of entries by project names its index, and SQLite refuses a statement whose INDEXED
// BY index does not exist. The failure must not reach the caller: the whole log is replayed
// instead, and the result has to be as complete as after a normal settling.
TEST(ActionSyncDetectTest, AMissingParentIndexEndsInARebuildOfTheWholeLog) {
    World world;
    world.b.write(ActionKind::projectDelete, "DELETE FROM project WHERE id = ?",
                  {columnValue(shop)});
    const std::vector<Change> changes = testing::handOver(world.b, world.a);
    std::int64_t settled = 0;
    std::int64_t rows = 0;
    writeTransaction(world.a.db, [&] {
        // The deleted project's entries are looked up through this index.
        world.a.db.execute("DROP INDEX action_parent_time_entry_projectId");
        settled = ActionSync::whileReplaying(world.a.db, changes);
        // Counted after the rebuild, over all logged tables. The answer of whileReplaying then has
        // to be every row that stands, not just the few records around the deleted project.
        for (LoggedTable table : loggedTablesReplayOrder) {
            rows +=
                world.a.db.scalarInteger("SELECT COUNT(*) FROM " + std::string(tableName(table)));
        }
        EXPECT_EQ(world.a.db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
        EXPECT_EQ(ActionScope::openCount(world.a.db), 0);
    });
    EXPECT_EQ(settled, rows);
    // The rebuild must carry B's delete as well, so it has to work from a log that already holds
    // the received action.
    EXPECT_EQ(
        world.a.db.scalarInteger("SELECT COUNT(*) FROM project WHERE id = ?", {columnValue(shop)}),
        0);
    EXPECT_EQ(liveValues(world.a.db), rebuiltValues(world.a.db));
}

TEST(ActionSyncDetectTest, AConcurrentEditOfOneTimeBecomesAnOpenTimeQuestion) {
    World world;
    // Neither machine has seen the other's write when it sets the same endedAt, 10:10 on A and
    // 10:20 on B. That makes the edits concurrent; a receive between them would make the second an
    // ordinary later edit.
    world.a.write(ActionKind::entryEdit,
                  "UPDATE time_entry SET endedAt = '2026-03-02 10:10:00.000' WHERE id = ?",
                  {columnValue(second)});
    world.b.write(ActionKind::entryEdit,
                  "UPDATE time_entry SET endedAt = '2026-03-02 10:20:00.000' WHERE id = ?",
                  {columnValue(second)});
    testing::receive(world.b, world.a);
    // A lambda and not a stored result, so each use asks the database again. The closedBy
    // condition limits it to questions still open.
    const auto open = [&] {
        return world.a.db.query(
            "SELECT kind, unit FROM log_confusion WHERE tbl = 'time_entry' AND record = ? AND "
            "closedBy IS NULL",
            {columnValue(second)});
    };
    ASSERT_EQ(open().size(), 1u);
    EXPECT_EQ(open()[0].text("kind"), "time");
    EXPECT_EQ(liveValues(world.a.db), rebuiltValues(world.a.db));
}

TEST(ActionSyncDetectTest, AnEmptyChangeListReadsAndWritesNothing) {
    World world;
    const TableValues rows = liveValues(world.a.db);
    // Both results start with values the calls must not return, a company and -1, so the checks
    // below fail if either call leaves them unassigned.
    std::set<Record> found{company(acme)};
    std::int64_t settled = -1;
    writeTransaction(world.a.db, [&] {
        // The trace starts inside the transaction, so the statement that opened it is not recorded
        // and the expected list can be truly empty.
        testing::StatementTrace trace(world.a.db);
        found = ActionSync::detectConflicts(world.a.db, {});
        settled = ActionSync::whileReplaying(world.a.db, {});
        EXPECT_EQ(trace.statements(), std::vector<std::string>{});
    });
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(settled, 0);
    EXPECT_EQ(liveValues(world.a.db), rows);
}

TEST(ActionSyncDetectTest, AChangeOnATableOutsideTheLogFailsAndChangesNothing) {
    // Names must match exactly: "heartbeat" and "action" are tables outside the log, "Company"
    // differs only in case, and the last one would alter the SQL if it were spliced in unchecked.
    for (const std::string table : {"heartbeat", "action", "Company", "company; --"}) {
        SCOPED_TRACE(table);
        World world;
        world.b.write(ActionKind::projectEdit, "UPDATE project SET name = 'Renamed' WHERE id = ?",
                      {columnValue(site)});
        std::vector<Change> changes = testing::handOver(world.b, world.a);
        // The bad change comes after a valid rename. If tables were checked one by one while
        // settling, the rename would already be applied when the error is thrown.
        changes.push_back(Change{table, first, "update", "{}"});
        const TableValues rows = liveValues(world.a.db);
        writeTransaction(world.a.db, [&] {
            // The error is caught inside the transaction, so the checks below see what the call
            // itself left behind and not the effect of a rollback.
            try {
                ActionSync::whileReplaying(world.a.db, changes);
                ADD_FAILURE() << "no error";
            } catch (const ReplayError& error) {
                EXPECT_EQ(error.kind(), ReplayError::Kind::unknownTable);
                EXPECT_EQ(error.payload(), table);
            }
            EXPECT_EQ(liveValues(world.a.db), rows);
            EXPECT_EQ(world.a.db.scalarInteger("SELECT COUNT(*) FROM log_confusion"), 0);
            EXPECT_EQ(world.a.db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
            EXPECT_EQ(ActionScope::openCount(world.a.db), 0);
        });
    }
}

// One group for all the inserts, each still logged as an action of its own. The large cases need
// hundreds of projects.
void addProjects(Mac& mac, const std::vector<Uuid>& ids, const Uuid& owner) {
    mac.group(ActionKind::projectCreate, [&] {
        for (const Uuid& id : ids) {
            mac.db.execute(
                "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) "
                "VALUES (?, ?, 'Site', 'hourly', " +
                    at + ", " + at + ")",
                {columnValue(id), columnValue(owner)});
        }
    });
}

// Turns a machine's own logged actions past seq into changes, so a single machine can be tested
// without a second one to hand them over.
std::vector<Change> changesAfter(Mac& mac, std::int64_t seq) {
    std::vector<Change> changes;
    for (const LoggedAction& action : mac.ownActionsAfter(seq)) {
        changes.push_back(Change::of(action));
    }
    return changes;
}

// What a detection settles together, and the marks of each statement it ran that starts
// with `lookup`.
struct Traced {
    std::set<Record> found;
    std::vector<std::size_t> marks;
};

// Runs the detection as detect does, but also records its statements. The marks are the question
// marks in each statement's text, which equals the number of bound values as long as the SQL has
// no question mark elsewhere. Statements keep the order in which they ran.
Traced detectTraced(Mac& mac, const std::vector<Change>& changes, const std::string& lookup) {
    Traced traced;
    writeTransaction(mac.db, [&] {
        testing::StatementTrace trace(mac.db);
        ActionScope::quiet(mac.db, QuietReason::replaying,
                           [&] { traced.found = ActionSync::detectConflicts(mac.db, changes); });
        for (const std::string& sql : trace.starting(lookup)) {
            traced.marks.push_back(
                static_cast<std::size_t>(std::count(sql.begin(), sql.end(), '?')));
        }
    });
    return traced;
}

TEST(ActionSyncDetectTest, ChildLookupsNameTheirIndexAndBindAtMost900Forms) {
    // 301 projects of one company: deleting it looks their entries up in two statements.
    Mac a(machineA);
    addCompany(a, acme);
    std::vector<Uuid> projects;
    for (int i = 0; i < 301; ++i) projects.push_back(Uuid::random());
    addProjects(a, projects, acme);
    // Taken before the delete, so the changes hold what the delete logged and not the creation of
    // the company and projects.
    const std::int64_t seq = a.db.scalarInteger("SELECT MAX(seq) FROM action");
    a.write(ActionKind::companyDelete, "DELETE FROM company WHERE id = ?", {columnValue(acme)});
    // The prefix includes INDEXED BY, so a lookup that left the index to the query planner would
    // not be counted and the marks would come out empty.
    const Traced traced = detectTraced(
        a, changesAfter(a, seq),
        "SELECT DISTINCT target FROM action INDEXED BY action_parent_time_entry_projectId");
    EXPECT_EQ(traced.found.size(), 302u);
    // Each id is bound in three spellings, so 301 projects need 903 values: 900 in the first
    // statement and 3 for the last project in the second. The 302 records found are the projects
    // and their company.
    EXPECT_EQ(traced.marks, (std::vector<std::size_t>{900, 3}));
}

TEST(ActionSyncDetectTest, DecisionLookupsAskForAWholeFrontierAt900FormsAStatement) {
    // 301 new projects, two of them decided about: the first and the last the frontier
    // reaches, whose forms fall in the first and the second statement.
    Mac a(machineA);
    addCompany(a, acme);
    std::vector<Uuid> projects;
    for (int i = 0; i < 301; ++i) projects.push_back(Uuid::random());
    // Sorted so that front and back are also the ends of the order in which the ids are asked for.
    // That puts the two decisions in different statements.
    std::sort(projects.begin(), projects.end());
    const std::int64_t seq = a.db.scalarInteger("SELECT MAX(seq) FROM action");
    addProjects(a, projects, acme);
    // Collected before the decisions are added. They are therefore not among the changes, and only
    // the lookup can find them.
    const std::vector<Change> changes = changesAfter(a, seq);
    addDecision(a, decided, std::string("project"), columnValue(projects.front()), "name");
    addDecision(a, elsewhere, std::string("project"), columnValue(projects.back()), "name");
    const Traced traced =
        detectTraced(a, changes, "SELECT DISTINCT target FROM action WHERE tbl = 'decision'");
    EXPECT_TRUE(traced.found.contains(decision(decided)));
    EXPECT_TRUE(traced.found.contains(decision(elsewhere)));
    EXPECT_TRUE(traced.found.contains(company(acme)));
    // 301 projects, their company and the two decisions.
    EXPECT_EQ(traced.found.size(), 304u);
    // The company's forms and the projects' in one frontier: the last project's go second.
    EXPECT_EQ(traced.marks, (std::vector<std::size_t>{900, 6}));
}

TEST(ActionSyncDetectTest, WhichActionsSpanTheirGroup) {
    struct Case {
        std::string kind;
        std::string table;
        std::string op;
        std::string fields;
        bool spans;
    };
    // Deletes span their group unless their kind is a baseline or a snapshot. Other operations go
    // by kind, as with split, trim or unlink. An edit of a company spans only when its fields hold
    // currencyCode: creating a company with a currency does not, nor does a project edit with the
    // same field.
    const std::vector<Case> cases = {
        {"entry.delete", "time_entry", "delete", "{}", true},
        {"company.delete", "project", "delete", "{}", true},
        {"entry.baseline", "time_entry", "delete", "{}", false},
        {"entry.snapshot", "time_entry", "delete", "{}", false},
        {"snapshot.head", "snapshot_head", "delete", "{}", false},
        {"entry.split", "time_entry", "insert", "{}", true},
        {"entry.trim", "time_entry", "update", "{}", true},
        {"entry.unlink", "time_entry", "update", "{}", true},
        {"skip.create", "link_copy_skip", "insert", "{}", true},
        {"project.rescale", "project", "update", "{}", true},
        {"decision.create", "decision", "insert", "{}", true},
        {"entry.stop", "time_entry", "update", "{}", false},
        {"entry.edit", "time_entry", "update", R"({"projectId":"X'00'"})", false},
        {"company.edit", "company", "update", R"({"currencyCode":"'USD'"})", true},
        {"company.edit", "company", "update", R"({"name":"'New'"})", false},
        {"company.create", "company", "insert", R"({"currencyCode":"'USD'"})", false},
        {"project.edit", "project", "update", R"({"currencyCode":"'USD'"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.table + " " + c.op + " " + c.fields);
        // Only the four fields of the case are set, so the answer can depend on nothing else about
        // the action.
        LoggedAction action;
        action.kind = c.kind;
        action.table = c.table;
        action.op = c.op;
        action.fields = c.fields;
        EXPECT_EQ(ActionSync::spansGroup(action), c.spans);
    }
}

// The list is longer than one statement takes, and the only group with a decision comes last.
// Stopping after the first 900 groups would find nothing.
TEST(ActionSyncDetectTest, GroupsWithDecisionsAsksAt900GroupsAStatement) {
    Mac a(machineA);
    addDecision(a, decided, std::string("time_entry"), columnValue(first), "time");
    a.write(ActionKind::companyCreate,
            "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
            "VALUES (?, 'Acme', '#000000', 'EUR', " +
                at + ", " + at + ")",
            {columnValue(acme)});
    // Each target has a single action here, so the scalar is unambiguous. The group is stored as
    // text, which the std::get below relies on.
    auto groupOf = [&](const Uuid& target) {
        return a.db.scalar("SELECT grp FROM action WHERE target = ?", {columnValue(target)});
    };
    const std::string withDecision = std::get<std::string>(groupOf(decided));
    const std::string without = std::get<std::string>(groupOf(acme));
    std::vector<std::string> groups;
    for (int i = 0; i < 1000; ++i) groups.push_back("nothing " + std::to_string(i));
    // A real group, but one that holds no decision. It must be left out because of the kind asked
    // for, not because it is missing from the log like the thousand made-up names.
    groups.push_back(without);
    groups.push_back(withDecision);  // the 1,002nd: asked in the second statement
    std::set<std::string> found;
    std::vector<std::string> asked;
    writeTransaction(a.db, [&] {
        testing::StatementTrace trace(a.db);
        found = ActionSync::groupsWithDecisions(a.db, groups);
        asked = trace.starting("SELECT DISTINCT grp FROM action WHERE kind = ?");
    });
    EXPECT_EQ(found, (std::set<std::string>{withDecision}));
    ASSERT_EQ(asked.size(), 2u);
    // One mark is for the kind and the rest are groups: 1,002 groups split into 900 and 102,
    // giving 901 and 103 marks.
    EXPECT_EQ(std::count(asked[0].begin(), asked[0].end(), '?'), 901);
    EXPECT_EQ(std::count(asked[1].begin(), asked[1].end(), '?'), 103);
    EXPECT_TRUE(ActionSync::groupsWithDecisions(a.db, {}).empty());
}

// Actions of one machine at the given walls, straight into the log.
void putWalls(Database& db, const std::vector<std::int64_t>& walls) {
    writeTransaction(db, [&] {
        // Goes on from the highest seq in the log, or from 0 when it is empty, so the first action
        // gets seq 1 and repeated calls don't reuse a number.
        std::int64_t seq = db.scalarInteger("SELECT COALESCE(MAX(seq), 0) FROM action");
        for (std::int64_t wall : walls) {
            testing::Act act{.machine = machineA, .seq = ++seq, .target = site};
            act.at = wall;
            testing::putAction(db, act.make());
        }
    });
}

// An action that is not put into the log. The cache test uses it only for its wall time, so the
// fixed seq does no harm.
LoggedAction actionAt(std::int64_t wall) {
    testing::Act act{.machine = machineA, .seq = 1, .target = site};
    act.at = wall;
    return act.make();
}

// The cache holds the clocks read from some wall time on, together with that wall. It serves any
// list whose earliest action is not older than the wall, and reads again for an older one. The
// steps build on each other: each relies on the cache the one before left.
TEST(ActionSyncDetectTest, CachedClocksAreReadAgainOnlyForOlderActions) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    putWalls(db, {1000, 2000, 3000, 4000});
    ActionSync::ClockCache cache;

    // No actions: empty clocks, the cache as it was.
    EXPECT_EQ(ActionSync::cachedClocks(db, {}, cache)->rowCount(), 0u);
    EXPECT_FALSE(cache.wall.has_value());

    // A miss reads from the earliest action on and keeps what it read.
    auto fromThird = ActionSync::cachedClocks(db, {actionAt(4000), actionAt(3000)}, cache);
    EXPECT_EQ(fromThird->rowCount(), 2u);
    EXPECT_EQ(cache.wall, 3000);
    EXPECT_EQ(cache.clocks, fromThird);

    // A hit for actions no older: the same clocks, no statement.
    {
        testing::StatementTrace trace(db);
        // Comparing with the earlier result checks that the clocks are shared and not rebuilt. The
        // second call sits exactly on the cached wall, which still counts as a hit.
        EXPECT_EQ(ActionSync::cachedClocks(db, {actionAt(3500)}, cache), fromThird);
        EXPECT_EQ(ActionSync::cachedClocks(db, {actionAt(3000)}, cache), fromThird);
        EXPECT_TRUE(trace.statements().empty());
    }

    // An older action reads again from its wall.
    auto fromSecond = ActionSync::cachedClocks(db, {actionAt(2000)}, cache);
    EXPECT_EQ(fromSecond->rowCount(), 3u);
    EXPECT_EQ(cache.wall, 2000);
    EXPECT_EQ(cache.clocks, fromSecond);

    // A failing read throws and keeps the cache: a seq that is no integer stops the read.
    writeTransaction(db, [&] {
        // The row sits at 1500, before the cached wall of 2000, so the clocks already held are not
        // affected. A read from 1000 on does meet it and stops at its text seq.
        db.execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
            "VALUES (?, 'x', 1500, 0, 'project.edit', 'project', ?, 'update', '{}')",
            {machineA, columnValue(site)});
    });
    EXPECT_THROW(ActionSync::cachedClocks(db, {actionAt(1000)}, cache), DatabaseError);
    // Wall and clocks must both still be the old ones. A wall moved to 1000 beside clocks read
    // from 2000 on would make later calls take incomplete clocks for a hit.
    EXPECT_EQ(cache.wall, 2000);
    EXPECT_EQ(cache.clocks, fromSecond);
}

}  // namespace
}  // namespace quib::detection
