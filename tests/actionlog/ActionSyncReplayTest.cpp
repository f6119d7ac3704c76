/*
 * Replays small hand-written action logs into fresh databases and checks the rows, the open
 * questions and the quiet state that come out. syncInsert and syncLog build a log from one
 * machine, parents before children, and several tests append deletes, concurrent renames or a
 * failing action to it. scratchReplay takes just the log, while replaySettled writes into the
 * database it is given, inside the caller's transaction, and reads the tables back through a
 * callback. The last two tests compare the reduced schema of settlingScratchLike with the live one
 * it is taken from, first by replaying into it and then by its tables.
 */
#include "actionlog/ActionSyncReplay.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SettleFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/ReplayError.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::Act;
using testing::idLiteral;
using testing::machineA;
using testing::machineB;
using testing::recordUuid;

// Each record has a number of its own, so an id found in a table points back to exactly one insert
// of syncLog.
const Uuid syncCompany = recordUuid(60);
const Uuid syncProject = recordUuid(61);
const Uuid syncEntry = recordUuid(62);
const Uuid syncCopy = recordUuid(63);
const Uuid syncDevice = recordUuid(64);

// Builds one insert action. Field values are written as SQL literals, so text brings its own
// single quotes ("'Acme'"), a number does not ("1"), and ids go through idLiteral.
Act syncInsert(std::string machine, std::int64_t seq, std::string table, const Uuid& target,
               std::map<std::string, std::string> fields, std::string kind) {
    // These three are set after the caller's fields and replace any value given under the same
    // name, so the row's id cannot differ from the action's target.
    fields["id"] = idLiteral(target);
    fields["createdAt"] = "'c'";
    fields["updatedAt"] = "'u'";
    Act act{.machine = std::move(machine), .seq = seq, .table = std::move(table), .target = target};
    act.op = "insert";
    act.kind = std::move(kind);
    act.fields = encodeFieldsJSON(fields);
    return act;
}

// A device, a company, a project and an entry with a link copy of it, from one machine.
std::vector<LoggedAction> syncLog() {
    // The order matters: the project names the company, the entry names the project and the copy
    // names the entry, so each parent has a lower seq than what refers to it. The numbers run from
    // 1 to 5, and tests that add actions of machineA go on above 5.
    return testing::makeAll({
        syncInsert(machineA, 1, "device", syncDevice, {{"name", "'Mac'"}}, "machine.announce"),
        syncInsert(machineA, 2, "company", syncCompany,
                   {{"name", "'Acme'"}, {"colorHex", "'#000000'"}, {"currencyCode", "'EUR'"}},
                   "company.create"),
        syncInsert(machineA, 3, "project", syncProject,
                   {{"companyId", idLiteral(syncCompany)},
                    {"name", "'Site'"},
                    {"billingType", "'hourly'"}},
                   "project.create"),
        syncInsert(machineA, 4, "time_entry", syncEntry,
                   {{"projectId", idLiteral(syncProject)}, {"startedAt", "'s'"}}, "entry.create"),
        syncInsert(machineA, 5, "time_entry", syncCopy,
                   {{"projectId", idLiteral(syncProject)},
                    {"startedAt", "'s'"},
                    {"linkCopy", "1"},
                    {"copiedFromId", idLiteral(syncEntry)}},
                   "entry.create"),
    });
}

// Keeps the order and any duplicates of the rows, so comparing the result with a list checks the
// sorting as well as the set of ids.
std::vector<Uuid> idsOf(const std::vector<Row>& rows) {
    std::vector<Uuid> ids;
    for (const Row& row : rows) ids.push_back(row.uuid("id"));
    return ids;
}

// Covers two properties of the reading: rows come back sorted by id, and link copies are left out.
TEST(ActionSyncReplayTest, TableRowsGiveEveryRowByIdButNoLinkCopies) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    writeTransaction(db, [&] {
        ActionScope::quiet(db, QuietReason::replaying, [&] {
            // The ids go in as 9, 3, 7 and are expected back as 3, 7, 9, so insertion order cannot
            // pass for id order.
            for (int n : {9, 3, 7}) {
                const Uuid id = recordUuid(n);
                // The id is bound as the raw bytes of the Uuid in a blob, the form in which
                // row.uuid reads it back.
                db.execute(
                    "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                    "VALUES (?, 'C', '#000000', 'EUR', 'c', 'u')",
                    {ColumnValue(Blob(id.bytes().begin(), id.bytes().end()))});
            }
        });
    });
    EXPECT_EQ(idsOf(ActionSync::tableRows(db, LoggedTable::company)),
              (std::vector<Uuid>{recordUuid(3), recordUuid(7), recordUuid(9)}));

    // The log inserts two time entries, syncEntry and its copy syncCopy. Only the first is
    // expected, because the copy has linkCopy set to 1.
    ActionSync::Replayed replayed = ActionSync::scratchReplay(syncLog());
    EXPECT_EQ(idsOf(replayed.rows.at(LoggedTable::timeEntry)), std::vector<Uuid>{syncEntry});
}

TEST(ActionSyncReplayTest, ScratchReplayGivesEveryTableAndTheOpenQuestions) {
    std::vector<LoggedAction> log = syncLog();
    // One machine deletes the project while the other, not having seen that, renames it.
    std::vector<LoggedAction> renames = testing::makeAll({
        {.machine = machineA,
         .seq = 6,
         .target = syncProject,
         .op = "delete",
         .kind = "project.delete"},
        {.machine = machineB,
         .seq = 1,
         .target = syncProject,
         .fields = R"({"name":"'From B'"})",
         .seen = testing::seenOf(machineA, 5),
         .at = 7000},
    });
    // The rename from machineB has seen machineA up to 5. It therefore knows the project's insert
    // (3) but not its delete (6), which makes the two changes concurrent and gives the settling
    // something to ask about.
    log.insert(log.end(), renames.begin(), renames.end());

    ActionSync::Replayed replayed = ActionSync::scratchReplay(log);
    // Every logged table must have a key in the result, even one the log never touches. The
    // decision table below relies on this: at() would throw if an empty table were simply left
    // out.
    ASSERT_EQ(replayed.rows.size(), allLoggedTables.size());
    EXPECT_EQ(idsOf(replayed.rows.at(LoggedTable::device)), std::vector<Uuid>{syncDevice});
    EXPECT_EQ(idsOf(replayed.rows.at(LoggedTable::company)), std::vector<Uuid>{syncCompany});
    EXPECT_TRUE(replayed.rows.at(LoggedTable::decision).empty());

    // The expected questions are not spelled out here but worked out by settling the same log
    // directly against a fresh schema. The check that they are not empty keeps the comparison from
    // passing on two empty lists.
    Database schemaSource = SchemaTemplate::freshSchemaDatabase();
    const Settle::Outcome outcome = Settle::settle(log, Settle::Schema::read(schemaSource));
    ASSERT_FALSE(outcome.questions.empty());
    EXPECT_EQ(replayed.questions, outcome.questions);
}

// Drives replaySettled with a reader of its own to see when, and in which order, the tables are
// read back.
TEST(ActionSyncReplayTest, ReadsTheTablesBackDeviceFirstAfterTheWholeReplay) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    std::vector<LoggedTable> asked;
    // The list starts with one default question, so finding it empty at the end shows that
    // replaySettled replaces what the caller had in it instead of adding to it.
    std::vector<Settle::Question> questions{Settle::Question{}};
    ActionSync::TableRows rows = writeTransaction(db, [&] {
        return ActionSync::replaySettled(
            db, syncLog(), nullptr, questions, [&](Database& reader, LoggedTable table) {
                // Runs once for each table read. The recorded sequence is compared with
                // loggedTablesReplayOrder below, so a table read twice or skipped would show.
                asked.push_back(table);
                // Nothing is read while the replay is still quiet.
                EXPECT_EQ(reader.scalarInteger("SELECT count(*) FROM log_quiet"), 0);
                return ActionSync::tableRows(reader, table);
            });
    });
    EXPECT_EQ(asked, std::vector<LoggedTable>(loggedTablesReplayOrder.begin(),
                                              loggedTablesReplayOrder.end()));
    EXPECT_EQ(rows.size(), allLoggedTables.size());
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(idsOf(rows.at(LoggedTable::timeEntry)), std::vector<Uuid>{syncEntry});
    // Both entries are in the table, the link copy included. The returned rows hold one, since
    // tableRows filters the copy while the replay still writes it.
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM time_entry"), 2);
    // The log is handed over as a vector, and replaying it must not add actions to the database it
    // writes into.
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM action"), 0);
}

// One way through replaySettled: rowBefore puts the 'replaying' mark in log_quiet beforehand, as
// an outer replay would have done, and failing ends the log with an action that cannot be applied.
struct QuietCase {
    std::string name;
    bool rowBefore;
    bool failing;
};

// The mark belongs to whoever inserted it. replaySettled has to remove its own mark and leave one
// it found, both when it returns and when it throws.
TEST(ActionSyncReplayTest, TheReplayingRowIsLeftAsItWasFoundOnEveryWayOut) {
    const std::vector<QuietCase> cases = {
        {"inserted and removed", false, false},
        {"inserted and removed when an action fails", false, true},
        {"kept when it was there", true, false},
        {"kept when it was there and an action fails", true, true},
    };
    for (const QuietCase& c : cases) {
        Database db = SchemaTemplate::freshSchemaDatabase();
        std::vector<LoggedAction> log = syncLog();
        if (c.failing) {
            // The unknown op stands last in the log, so the five valid inserts come before it and
            // their rows can be checked after the error.
            Act bad{.machine = machineA, .seq = 9, .table = "company", .target = syncCompany};
            bad.op = "upsert";
            bad.fields = R"({"name":"'B'"})";
            log.push_back(bad.make());
        }
        // The transaction stays open until the end of the case, so the checks after the catch see
        // exactly what replaySettled left, before anything is rolled back.
        Transaction transaction(db);
        if (c.rowBefore) db.execute("INSERT INTO log_quiet(why) VALUES ('replaying')");
        // Taken just before the call, so the comparison at the end concerns only the scopes that
        // replaySettled itself opens and closes.
        const std::int64_t depth = ActionScope::openCount(db);
        std::vector<Settle::Question> questions;
        try {
            ActionSync::replaySettled(db, log, nullptr, questions, ActionSync::tableRows);
            // Reached only when nothing was thrown, just as the check at the start of the catch is
            // reached only after a ReplayError. Together they make each case fail if it ends the
            // wrong way.
            EXPECT_FALSE(c.failing) << c.name;
        } catch (const ReplayError& error) {
            EXPECT_TRUE(c.failing) << c.name;
            EXPECT_EQ(std::string(error.what()),
                      "action " + machineA + ":9 has an unknown change: upsert");
            // The actions before the failure are written, for the caller's transaction to keep
            // or roll back.
            EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM company"), 1) << c.name;
        }
        // Counts only marks with the reason 'replaying': 1 when the case put one there, otherwise
        // 0, whether or not the replay failed.
        EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM log_quiet WHERE why = 'replaying'"),
                  c.rowBefore ? 1 : 0)
            << c.name;
        EXPECT_EQ(ActionScope::openCount(db), depth) << c.name;
    }
}

// The settling scratch leaves out what a replay of a few records never reads; a replay into
// it must come out as one into the whole schema: rows, link copies left out, and questions.
TEST(ActionSyncReplayTest, TheSettlingScratchReplaysAsTheWholeSchema) {
    std::vector<LoggedAction> log = syncLog();
    std::vector<LoggedAction> more = testing::makeAll({
        {.machine = machineA,
         .seq = 6,
         .table = "time_entry",
         .target = syncEntry,
         .fields = R"({"note":"'moved'"})",
         .kind = "entry.edit"},
        {.machine = machineA,
         .seq = 7,
         .target = syncProject,
         .op = "delete",
         .kind = "project.delete"},
        {.machine = machineB,
         .seq = 1,
         .target = syncProject,
         .fields = R"({"name":"'From B'"})",
         .seen = testing::seenOf(machineA, 5),
         .at = 7000},
    });
    // The additions give the comparison more than plain inserts: an edit of an entry, and a delete
    // of the project that runs concurrently with machineB's rename, so that there are questions to
    // compare.
    log.insert(log.end(), more.begin(), more.end());

    Database live = SchemaTemplate::freshSchemaDatabase();
    // Takes the database by value, so each replay owns its scratch and the database goes away with
    // the call. Rows and questions are therefore returned together as a pair.
    auto replayInto = [&](Database scratch) {
        std::vector<Settle::Question> questions;
        ActionSync::TableRows rows = writeTransaction(scratch, [&] {
            return ActionSync::replaySettled(scratch, log, nullptr, questions,
                                             ActionSync::tableRows);
        });
        return std::make_pair(rows, questions);
    };
    const auto whole = replayInto(ActionReplay::scratchDatabaseLike(live));
    Database settling = ActionReplay::settlingScratchLike(live);
    EXPECT_FALSE(settling.tableExists("action"));
    EXPECT_FALSE(settling.tableExists("heartbeat"));
    for (LoggedTable table : allLoggedTables) {
        EXPECT_TRUE(settling.tableExists(tableName(table))) << tableName(table);
    }
    // Unlike the tables, the triggers of the live schema are not carried over into the settling
    // scratch.
    EXPECT_EQ(settling.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"),
              0);
    // Unique indexes decide which inserts conflict, so the listed tables must keep all of theirs.
    // Indexes that SQLite makes by itself for a constraint have a NULL sql column, which LIKE does
    // not match, so they stay out of the count.
    const std::string uniques =
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql LIKE 'CREATE UNIQUE%' AND "
        "tbl_name IN ('device', 'company', 'project', 'plan_item', 'time_entry', "
        "'repository_link', 'link_copy_skip', 'decision', 'snapshot_head') ORDER BY name";
    EXPECT_EQ(settling.query(uniques).size(), live.query(uniques).size());
    // The plain indexes stay behind: only what decides conflicts is copied.
    const std::string plain =
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND sql NOT "
        "LIKE 'CREATE UNIQUE%'";
    // Checked on the live schema first: if it had no plain indexes, finding none in the scratch
    // would prove nothing.
    EXPECT_GT(live.scalarInteger(plain), 0);
    EXPECT_EQ(settling.scalarInteger(plain), 0);
    // The scratch is moved into the replay, so every check of its schema has to come before this
    // line.
    const auto settled = replayInto(std::move(settling));

    // With no questions in the whole-schema replay, the comparison on the next line would say
    // nothing about how conflicts are settled.
    ASSERT_FALSE(whole.second.empty());
    EXPECT_EQ(settled.second, whole.second);
    ASSERT_EQ(settled.first.size(), whole.first.size());
    for (const auto& [table, rows] : whole.first) {
        const std::vector<Row>& other = settled.first.at(table);
        ASSERT_EQ(other.size(), rows.size()) << tableName(table);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Names are compared as well as values, since two rows with equal values could still
            // differ in what their columns are called.
            EXPECT_EQ(other[i].names(), rows[i].names()) << tableName(table);
            EXPECT_EQ(other[i].values(), rows[i].values()) << tableName(table);
        }
    }
    EXPECT_FALSE(whole.first.at(LoggedTable::device).empty());
}

// A logged table may refer to tables that are not logged themselves. The scratch needs those as
// well, found by following references from parent to parent.
TEST(ActionSyncReplayTest, TheSettlingScratchHoldsEveryParentOfTheLoggedTables) {
    Database live = SchemaTemplate::freshSchemaDatabase();
    // The chain runs from company to "Owner Of" to owner_kind. The names are awkward on purpose:
    // one has a space and needs quoting, one is referred to in another case, and
    // owner_referencesless and preferences_note contain the word "references" without being a
    // reference.
    live.executeScript(
        "CREATE TABLE owner_kind (id BLOB PRIMARY KEY);"
        "CREATE TABLE \"Owner Of\" (id BLOB PRIMARY KEY, kindId BLOB REFERENCES Owner_Kind(id));"
        "CREATE TABLE owner_referencesless (id BLOB PRIMARY KEY);"
        "ALTER TABLE company ADD COLUMN ownerId BLOB REFERENCES \"Owner Of\"(id);"
        "ALTER TABLE company ADD COLUMN preferences_note TEXT");
    Database settling = ActionReplay::settlingScratchLike(live);
    EXPECT_TRUE(settling.tableExists("Owner Of"));
    // A parent's own parent, named in another case than its table.
    EXPECT_TRUE(settling.tableExists("owner_kind"));
    // Nothing refers to this table, so it stays behind although its name contains the keyword.
    EXPECT_FALSE(settling.tableExists("owner_referencesless"));
    EXPECT_EQ(settling.columnNames("company"), live.columnNames("company"));
}

}  // namespace
}  // namespace quib
