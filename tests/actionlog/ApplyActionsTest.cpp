/*
 * Checks how logged actions are put back into tables: the order within a group, the writing of
 * single actions, and the scratch databases that replays write into. Small helpers build Act
 * values whose fields are a JSON object of SQL literals, and make() turns them into the actions
 * under test. The ordering cases need no database, while the writing cases run in a fixture that
 * holds a transaction and a quiet stretch open. Most writing cases are rolled back one by one, but
 * the Applier test lets its steps build on each other.
 */
#include "actionlog/ApplyActions.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SettleFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::Act;
using testing::idLiteral;
using testing::machineA;
using testing::quoted;
using testing::recordUuid;

// ---- applyGroup ----

const Uuid groupCompany = recordUuid(20);
const Uuid groupProject = recordUuid(21);
const Uuid groupPlan = recordUuid(22);
const Uuid groupEntry = recordUuid(23);

// A hand-made rule set: entries need their project (CASCADE) and may name a to-do
// (SET NULL); a project needs its company; a company may name a project, so that two
// inserts can each wait for the other.
Settle::Schema groupSchema() {
    // The outer key is the child table; each pair inside holds the child's referring column and
    // the parent table it points to.
    Settle::Schema schema;
    schema.cascade["time_entry"] = {{"projectId", "project"}};
    schema.cascade["project"] = {{"companyId", "company"}};
    // Closes the circle: a project waits for its company and a company for its project, which the
    // case with two mutually waiting inserts needs.
    schema.cascade["company"] = {{"ownerId", "project"}};
    schema.setNull["time_entry"] = {{"planItemId", "plan_item"}};
    return schema;
}

// Field values must already be SQL literals, such as "'n'" for a text, because the encoder only
// wraps them in JSON. The machine is fixed, so within one case the seq alone tells the actions
// apart.
Act groupAct(std::int64_t seq, std::string table, const Uuid& target, std::string op,
             std::map<std::string, std::string> fields = {}) {
    Act act{.machine = machineA, .seq = seq, .table = std::move(table), .target = target};
    act.op = std::move(op);
    act.fields = encodeFieldsJSON(fields);
    return act;
}

// One group and the order expected of it. The columns map is keyed by machine and seq, as in
// machineA + ":3". An action with no entry there counts with all its fields, and one with an empty
// set counts as having nothing to apply.
struct GroupCase {
    std::string name;
    std::vector<Act> given;
    ActionReplay::ColumnMap columns;
    std::vector<std::int64_t> order;  // seqs as applyGroup answers them
};

// In the CASCADE case, action 1 names the project that action 3 inserts, so it is held. Action 2
// has no such tie and passes, 3 follows, 1 is released directly behind it, and 4 comes last: 2, 3,
// 1, 4. Actions that nothing holds up thus keep their log order.
TEST(ApplyGroupTest, OrdersActionsSoThatNoneWaitsForALaterInsert) {
    const std::string project = idLiteral(groupProject);
    const std::string company = idLiteral(groupCompany);
    // Once an action is held, later ones on the same record are held with it; a delete that
    // overtook its insert would leave the row in place. A circle has no valid order, so its
    // members go to the end. With nothing kept of actions 1 and 3 of the emptied case, the insert
    // in 3 no longer holds up 2.
    const std::vector<GroupCase> cases = {
        {"out of log order comes back in log order",
         {groupAct(3, "company", recordUuid(31), "update"),
          groupAct(1, "company", recordUuid(32), "update"),
          groupAct(2, "company", recordUuid(33), "update")},
         {},
         {1, 2, 3}},
        {"an insert naming a parent a later insert makes goes right after it (CASCADE)",
         {groupAct(1, "time_entry", groupEntry, "insert", {{"projectId", project}}),
          groupAct(2, "company", recordUuid(31), "update"),
          groupAct(3, "project", groupProject, "insert"),
          groupAct(4, "company", recordUuid(32), "update")},
         {},
         {2, 3, 1, 4}},
        {"the same for a SET NULL reference",
         {groupAct(1, "time_entry", groupEntry, "insert",
                   {{"planItemId", "'" + groupPlan.text() + "'"}}),
          groupAct(2, "plan_item", groupPlan, "insert"),
          groupAct(3, "company", recordUuid(31), "update")},
         {},
         {2, 1, 3}},
        {"an update waits for its record's later insert",
         {groupAct(1, "project", groupProject, "update"),
          groupAct(2, "company", recordUuid(31), "update"),
          groupAct(3, "project", groupProject, "insert"),
          groupAct(4, "company", recordUuid(32), "update")},
         {},
         {2, 3, 1, 4}},
        {"a delete of a held record keeps its place behind the same blocker",
         {groupAct(1, "time_entry", groupEntry, "insert", {{"projectId", project}}),
          groupAct(2, "time_entry", groupEntry, "update", {{"note", "'n'"}}),
          groupAct(3, "time_entry", groupEntry, "delete"),
          groupAct(4, "project", groupProject, "insert")},
         {},
         {4, 1, 2, 3}},
        {"two inserts waiting for each other come last, in log order",
         {groupAct(1, "project", groupProject, "insert", {{"companyId", company}}),
          groupAct(2, "company", groupCompany, "insert", {{"ownerId", project}}),
          groupAct(3, "company", recordUuid(31), "update")},
         {},
         {3, 1, 2}},
        {"an action settling empties stays in log order and blocks nothing",
         {groupAct(1, "project", groupProject, "update"),
          groupAct(2, "time_entry", groupEntry, "insert", {{"projectId", project}}),
          groupAct(3, "project", groupProject, "insert")},
         {{machineA + ":3", {}}, {machineA + ":1", {}}},
         {1, 2, 3}},
        {"an update waits only for references among its kept columns",
         {groupAct(1, "time_entry", groupEntry, "update",
                   {{"projectId", project}, {"note", "'n'"}}),
          groupAct(2, "project", groupProject, "insert")},
         {{machineA + ":1", {"note"}}},
         {1, 2}},
    };
    const Settle::Schema schema = groupSchema();
    for (const GroupCase& c : cases) {
        // The third argument is the hand-made schema, so these results do not depend on which
        // references the real tables have.
        std::vector<LoggedAction> ordered =
            ActionReplay::applyGroup(testing::makeAll(c.given), c.columns, schema);
        std::vector<std::int64_t> seqs;
        for (const LoggedAction& action : ordered) seqs.push_back(action.seq);
        EXPECT_EQ(seqs, c.order) << c.name;
    }
}

// ---- applyAction ----

const Uuid applyCompany = recordUuid(40);
const Uuid applyProject = recordUuid(41);
const Uuid applyEntry = recordUuid(42);
const Uuid applyDevice = recordUuid(43);

// The blob literals in these rows spell out the ids above in hexadecimal: 40 ends in 28, 41 in 29
// and 43 in 2B. If a number changes there, the literal must change with it, or the actions will
// miss their rows.
const std::string companyRow =
    "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) VALUES "
    "(X'10000000000000000000000000000028', 'Acme', '#112233', 'EUR', 'c', 'u')";
// Refers to the company of companyRow, so a setup must list that row first.
const std::string projectRow =
    "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) VALUES "
    "(X'10000000000000000000000000000029', X'10000000000000000000000000000028', 'Site', "
    "'hourly', 'c', 'u')";

// statedBy and forgottenSeq are pasted in as SQL, so callers pass NULL, 'J' in quotes or a bare 9.
// The name is put between quotes here and must not contain a single quote itself.
std::string deviceRow(const std::string& name, const std::string& statedBy,
                      const std::string& forgottenSeq) {
    return "INSERT INTO device(id, name, statedBy, forgottenSeq, createdAt, updatedAt) VALUES "
           "(X'1000000000000000000000000000002B', '" +
           name + "', " + statedBy + ", " + forgottenSeq + ", 'c', 'u')";
}

// Machine M and seq 3 are fixed because the refusal messages quote them as "action M:3".
Act applyAct(std::string table, const Uuid& target, std::string op,
             std::map<std::string, std::string> fields, std::string kind = "company.edit") {
    Act act{.machine = "M", .seq = 3, .table = std::move(table), .target = target};
    act.op = std::move(op);
    act.kind = std::move(kind);
    act.fields = encodeFieldsJSON(fields);
    return act;
}

// Holds the same six columns as companyRow, so an insert made from it can create the row by itself
// as well as meet an existing one.
std::map<std::string, std::string> companyFields(const std::string& name,
                                                 const std::string& color) {
    return {{"colorHex", quoted(color)},     {"createdAt", "'c'"},   {"currencyCode", "'EUR'"},
            {"id", idLiteral(applyCompany)}, {"name", quoted(name)}, {"updatedAt", "'u'"}};
}

// A fresh schema, inside a write transaction and a quiet stretch, as the replays run.
class ApplyActionTest : public ::testing::Test {
protected:
    // The quiet stretch begins inside the transaction, so db and transaction must both be ready
    // before the constructor's body runs.
    ApplyActionTest() : db(SchemaTemplate::freshSchemaDatabase()), transaction(db) {
        existed = ActionScope::beginQuiet(db, QuietReason::replaying);
    }
    // Hands back the value that beginQuiet returned, with the same reason. The destructor's body
    // runs before the members are destroyed, so the stretch ends while the transaction and the
    // database still exist.
    ~ApplyActionTest() override { ActionScope::endQuiet(db, existed, QuietReason::replaying); }

    // Reduces the first column of the first row to a text, so that every case can state its
    // expectation as a string. A missing row gives "no row", which keeps it apart from a NULL
    // value; blobs and floating-point numbers both give "?".
    std::string text(const std::string& sql) {
        std::optional<Row> row = db.queryRow(sql);
        if (!row) return "no row";
        const ColumnValue& value = (*row)[0];
        if (isNull(value)) return "NULL";
        if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
        if (const auto* string = std::get_if<std::string>(&value)) return *string;
        return "?";
    }

    // The order of these members matters: transaction is built on db, so db must be declared first
    // and is then destroyed last.
    Database db;
    Transaction transaction;
    bool existed = false;
};

// One action against a prepared table. Absent columns mean that every field is kept, while an
// empty set means that none is; the two must not be confused.
struct ApplyCase {
    std::string name;
    std::vector<std::string> setup;
    Act action;
    std::optional<std::set<std::string>> columns;
    std::string query;
    std::string expected;
};

TEST_F(ApplyActionTest, WritesEachActionAsTheRowItsColumnsAllow) {
    const std::string company = "SELECT name || ' ' || colorHex FROM company";
    // Joining with || yields NULL as soon as one part is NULL, so an empty statedBy is shown as a
    // hyphen.
    const std::string device = "SELECT name || ' ' || COALESCE(statedBy, '-') FROM device";
    // The id as text instead of a blob. A row stored this way must still be found by an action
    // that names the same id, and the typeof in its query shows that the id is not converted on
    // the way.
    const std::string textId = "'" + applyCompany.text() + "'";
    const std::string textCompany =
        "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) VALUES (" +
        textId + ", 'Old', '#000000', 'EUR', 'c', 'u')";
    // Shared by the announce cases, which fill gaps without overwriting. Against a device named
    // Mac with no statedBy it gives "Mac K"; against a nameless one stated by J it gives "Other
    // J".
    const std::map<std::string, std::string> announce = {{"id", idLiteral(applyDevice)},
                                                         {"name", "'Other'"},
                                                         {"statedBy", "'K'"},
                                                         {"createdAt", "'c'"},
                                                         {"updatedAt", "'u'"}};
    // The smaller number wins whatever the order of arrival: 5 over 9 stores 5, 9 over 5 keeps 5,
    // and 9 over NULL stores 9. Replaying such actions in another order therefore ends in the same
    // value.
    auto forget = [](const std::string& seq) {
        return applyAct("device", applyDevice, "update", {{"forgottenSeq", seq}}, "machine.forget");
    };
    // The last two cases differ in what a missing parent costs. An absent to-do only empties
    // planItemId and the entry stays, with quote() showing the SQL NULL as the text NULL. An
    // absent project drops the whole entry, and does so without an error, so the replay can go on.
    const std::vector<ApplyCase> cases = {
        {"an insert of a new row writes every field",
         {},
         applyAct("company", applyCompany, "insert", companyFields("New", "#FFFFFF")),
         std::nullopt,
         company,
         "New #FFFFFF"},
        {"an insert of an existing row updates its kept columns only",
         {companyRow},
         applyAct("company", applyCompany, "insert", companyFields("New", "#FFFFFF")),
         std::set<std::string>{"id", "name"},
         company,
         "New #112233"},
        {"an insert of an existing row with no kept column but id changes nothing",
         {companyRow},
         applyAct("company", applyCompany, "insert", companyFields("New", "#FFFFFF")),
         std::set<std::string>{"id"},
         company,
         "Acme #112233"},
        {"an update writes its kept columns",
         {companyRow},
         applyAct("company", applyCompany, "update", {{"name", "'B'"}, {"colorHex", "'#FF0000'"}}),
         std::set<std::string>{"colorHex"},
         company,
         "Acme #FF0000"},
        {"an update whose columns are all filtered away writes nothing",
         {companyRow},
         applyAct("company", applyCompany, "update", {{"name", "'B'"}}),
         std::set<std::string>{"colorHex"},
         company,
         "Acme #112233"},
        {"an empty column set writes nothing",
         {companyRow},
         applyAct("company", applyCompany, "delete", {}),
         std::set<std::string>{},
         company,
         "Acme #112233"},
        {"an update reaches a row keeping a text id",
         {textCompany},
         applyAct("company", applyCompany, "update", {{"name", "'Renamed'"}}),
         std::nullopt,
         "SELECT name || ' ' || typeof(id) FROM company",
         "Renamed text"},
        {"a delete reaches a row keeping a lower-case text id",
         {"INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) VALUES ('" +
          applyCompany.lowerText() + "', 'Old', '#000000', 'EUR', 'c', 'u')"},
         applyAct("company", applyCompany, "delete", {}),
         std::nullopt,
         "SELECT count(*) FROM company",
         "0"},
        {"an announce keeps a name and fills an empty stated-by",
         {deviceRow("Mac", "NULL", "NULL")},
         applyAct("device", applyDevice, "insert", announce, "machine.announce"),
         std::nullopt,
         device,
         "Mac K"},
        {"an announce fills an empty name and keeps a stated-by",
         {deviceRow("", "'J'", "NULL")},
         applyAct("device", applyDevice, "insert", announce, "machine.announce"),
         std::nullopt,
         device,
         "Other J"},
        {"an announce without the name kept changes nothing",
         {deviceRow("", "NULL", "NULL")},
         applyAct("device", applyDevice, "insert", announce, "machine.announce"),
         std::set<std::string>{"id", "statedBy"},
         device,
         " -"},
        {"an announcing update renames only a nameless device",
         {deviceRow("Mac", "NULL", "NULL")},
         applyAct("device", applyDevice, "update", {{"name", "'Other'"}}, "machine.announce"),
         std::nullopt,
         device,
         "Mac -"},
        {"forgottenSeq 5 over 9 stores 5",
         {deviceRow("Mac", "NULL", "9")},
         forget("5"),
         std::nullopt,
         "SELECT forgottenSeq FROM device",
         "5"},
        {"forgottenSeq 9 over 5 keeps 5",
         {deviceRow("Mac", "NULL", "5")},
         forget("9"),
         std::nullopt,
         "SELECT forgottenSeq FROM device",
         "5"},
        {"forgottenSeq over none stores the new value",
         {deviceRow("Mac", "NULL", "NULL")},
         forget("9"),
         std::nullopt,
         "SELECT forgottenSeq FROM device",
         "9"},
        {"a SET NULL reference to a missing parent is written NULL",
         {companyRow, projectRow},
         applyAct("time_entry", applyEntry, "insert",
                  {{"id", idLiteral(applyEntry)},
                   {"projectId", idLiteral(applyProject)},
                   {"planItemId", idLiteral(recordUuid(99))},
                   {"startedAt", "'s'"},
                   {"createdAt", "'c'"},
                   {"updatedAt", "'u'"}},
                  "entry.create"),
         std::nullopt,
         "SELECT COALESCE(quote(planItemId), 'gone') FROM time_entry",
         "NULL"},
        {"a CASCADE reference to a missing parent drops the insert silently",
         {},
         applyAct("time_entry", applyEntry, "insert",
                  {{"id", idLiteral(applyEntry)},
                   {"projectId", idLiteral(applyProject)},
                   {"startedAt", "'s'"},
                   {"createdAt", "'c'"},
                   {"updatedAt", "'u'"}},
                  "entry.create"),
         std::nullopt,
         "SELECT count(*) FROM time_entry",
         "0"},
    };
    for (const ApplyCase& c : cases) {
        // Each case writes within its own savepoint, so its rows are gone before the next one
        // while the fixture's transaction stays open.
        Savepoint savepoint(db);
        for (const std::string& sql : c.setup) db.execute(sql);
        // A null pointer stands for every column and a pointer to an empty set for none, so the
        // optional has to be unwrapped this way. The pointer refers into the case and is valid for
        // this pass of the loop.
        const std::set<std::string>* columns = c.columns ? &*c.columns : nullptr;
        EXPECT_NO_THROW(ActionReplay::applyAction(c.action.make(), db, columns)) << c.name;
        EXPECT_EQ(text(c.query), c.expected) << c.name;
        savepoint.rollback();
    }
}

// Sorted by name, so that two readings of the same schema give the same text. Indexes that SQLite
// makes for constraints have no SQL and add an empty line.
std::string schemaText(Database& db) {
    std::string text;
    for (const Row& row : db.query("SELECT sql FROM sqlite_master ORDER BY name")) {
        text += row.optionalText("sql").value_or("") + "\n";
    }
    return text;
}

struct RefusalCase {
    std::string name;
    Act action;
    bool nothingKept;  // settling kept no column of it
    std::string message;
};

// Puts a text in place of the encoded fields, for forms that a map cannot yield: broken JSON, a
// repeated name or an escape. It works on a copy, so the act passed in stays as it was.
Act withFields(Act act, std::string fields) {
    act.fields = std::move(fields);
    return act;
}

TEST_F(ApplyActionTest, RefusesWhatItCannotWriteBeforeAnyStatement) {
    // The row is written before the authorizer is installed, so this insert does not count as one
    // of the writes watched for below.
    db.execute(companyRow);
    // Pasted into a statement as a column name, this would close the quoted identifier and begin a
    // second statement. It has to be turned away for not being a column, before any SQL is built
    // from it.
    const std::string hostile = "x\");DROP TABLE company;--";
    const std::string hostileFields = encodeFieldsJSON({{hostile, "1"}});
    // The unknown table is tried twice because its check must come before the shortcut for an
    // action with nothing to apply. Otherwise a log naming a table that Quib does not hold would
    // pass unnoticed whenever settling had emptied the action.
    const std::vector<RefusalCase> cases = {
        {"a table the log does not hold", applyAct("x", applyCompany, "update", {}), false,
         "action M:3 names a table Quib does not log: x"},
        {"a table the log does not hold, even with nothing to apply",
         applyAct("x", applyCompany, "update", {}), true,
         "action M:3 names a table Quib does not log: x"},
        {"an unknown change", applyAct("company", applyCompany, "upsert", {{"name", "'B'"}}), false,
         "action M:3 has an unknown change: upsert"},
        {"a field that is no column of the table",
         applyAct("company", applyCompany, "insert", {{hostile, "1"}}), false,
         "an action's fields are not readable: " + hostileFields},
        {"a field that is no column, in an update",
         applyAct("company", applyCompany, "update", {{"nam", "'B'"}}), false,
         "an action's fields are not readable: {\"nam\":\"'B'\"}"},
        {"fields that are no JSON",
         withFields(applyAct("company", applyCompany, "update", {}), "{oops"), false,
         "an action's fields are not readable: {oops"},
        {"a value that is no literal", applyAct("company", applyCompany, "update", {{"name", "B"}}),
         false, "an action holds a value Quib cannot read: B"},
    };
    const std::string schemaBefore = schemaText(db);
    // Every statement that would change company passes the authorizer as it is prepared.
    int companyWrites = 0;
    // SQLite takes a plain function pointer here, so the lambda captures nothing and reaches the
    // counter through the user-data pointer. It answers SQLITE_OK throughout: statements are
    // counted, not blocked, so a wrong one would show in the count and in the row.
    sqlite3_set_authorizer(
        db.handle(),
        [](void* count, int code, const char* table, const char*, const char*, const char*) {
            const bool write = code == SQLITE_INSERT || code == SQLITE_UPDATE ||
                               code == SQLITE_DELETE || code == SQLITE_DROP_TABLE;
            // For some action codes SQLite passes a null name, so the pointer is tested before it
            // becomes a string_view.
            if (write && table != nullptr && std::string_view(table) == "company") {
                ++*static_cast<int*>(count);
            }
            return SQLITE_OK;
        },
        &companyWrites);
    const std::set<std::string> emptySet;
    for (const RefusalCase& c : cases) {
        const std::set<std::string>* columns = c.nothingKept ? &emptySet : nullptr;
        try {
            ActionReplay::applyAction(c.action.make(), db, columns);
            // Reached only when apply returned normally. Other exception types are not caught here
            // and would end the test.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ReplayError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
    // Removed before the checks below and before companyWrites goes out of scope, since the
    // connection outlives this function's locals and would keep the pointer to it.
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
    // Zero means that no write to company was even prepared, which is stricter than finding the
    // row unchanged: a statement that was prepared and then failed would show up here.
    EXPECT_EQ(companyWrites, 0);
    EXPECT_EQ(schemaText(db), schemaBefore);
    EXPECT_EQ(text("SELECT name || ' ' || colorHex FROM company"), "Acme #112233");
}

// One Applier serves a whole replay and keeps a statement per shape of action: actions
// that share their fields but not their kept columns, or whose texts take the other
// reader, must still each be written as they alone say.
TEST_F(ApplyActionTest, OneApplierWritesEachActionOfAReplayByItsOwnFieldsAndColumns) {
    const std::string company = "SELECT name || ' ' || colorHex FROM company";
    ActionReplay::Applier applier(db);
    // Declared outside the steps because they hold only a pointer to it; it has to live until the
    // loop is done.
    const std::set<std::string> nameOnly{"id", "name"};
    // Here expected is the row after this step and all those before it, so the steps cannot be
    // reordered or removed one at a time.
    struct Step {
        std::string name;
        Act action;
        const std::set<std::string>* columns;
        std::string expected;
    };
    const std::vector<Step> steps = {
        {"an insert writes every field",
         applyAct("company", applyCompany, "insert", companyFields("New", "#FFFFFF")), nullptr,
         "New #FFFFFF"},
        {"the same fields with only the name kept",
         applyAct("company", applyCompany, "insert", companyFields("Kept", "#000000")), &nameOnly,
         "Kept #FFFFFF"},
        {"the same fields again with every column kept",
         applyAct("company", applyCompany, "insert", companyFields("All", "#123456")), nullptr,
         "All #123456"},
        {"a repeated name keeps its last value",
         withFields(applyAct("company", applyCompany, "update", {}),
                    R"({"name":"'First'","colorHex":"'#ABCDEF'","name":"'Last'"})"),
         nullptr, "Last #ABCDEF"},
        {"a text with an escape takes the library's reader",
         withFields(applyAct("company", applyCompany, "update", {}),
                    R"({"name":"'Caf\u00e9'","colorHex":"'#0F0F0F'"})"),
         nullptr, "Caf\xC3\xA9 #0F0F0F"},
        {"the plain form of the same fields after it",
         applyAct("company", applyCompany, "update", {{"name", "'Plain'"}, {"colorHex", "'#1'"}}),
         nullptr, "Plain #1"},
    };
    // No savepoint here, unlike the table of single cases: a statement kept from one step must
    // work on the row as the step before left it.
    for (const Step& step : steps) {
        EXPECT_NO_THROW(applier.apply(step.action.make(), step.columns)) << step.name;
        EXPECT_EQ(text(company), step.expected) << step.name;
    }
}

TEST(ScratchDatabaseTest, HoldsTheFullSchemaWithoutLoggingTriggersAndEachCopyStandsAlone) {
    // The type is part of the key, which separates objects of different kinds and lets the loop
    // below recognise triggers by their prefix.
    auto schemaOf = [](Database& db) {
        std::map<std::string, std::string> found;
        for (const Row& row :
             db.query("SELECT type || ' ' || name AS name, sql FROM sqlite_master")) {
            found[row.text("name")] = row.optionalText("sql").value_or("");
        }
        return found;
    };
    Database full = SchemaTemplate::freshSchemaDatabase();
    std::map<std::string, std::string> expected;
    std::size_t triggersLeftOut = 0;
    for (const auto& [name, sql] : schemaOf(full)) {
        // Selects by the ending of the name, so a trigger that serves another purpose stays in the
        // expected schema and must be present in the scratch copy too.
        const bool logging = name.starts_with("trigger ") &&
                             (name.ends_with("_log_insert") || name.ends_with("_log_update") ||
                              name.ends_with("_log_delete") || name.ends_with("_sync_insert") ||
                              name.ends_with("_sync_update") || name.ends_with("_sync_delete"));
        if (logging) {
            ++triggersLeftOut;
        } else {
            expected.emplace(name, sql);
        }
    }
    // Guards the comparison: if the endings matched nothing, expected would be the full schema and
    // the test would no longer show that anything is left out.
    ASSERT_GT(triggersLeftOut, 0u);

    Database first = ActionReplay::scratchDatabase();
    EXPECT_EQ(schemaOf(first), expected);
    // Foreign keys are a setting of the connection and not part of the schema, so comparing
    // sqlite_master would not reveal that a copy came without them.
    EXPECT_EQ(first.scalarInteger("PRAGMA foreign_keys"), 1);
    // A replay changes its copy (rows, deferred indexes); the next copy starts clean.
    ActionReplay::deferPlainIndexes(first);
    first.execute("CREATE TABLE kept_apart(x)");
    // Makes sure that the first copy really was changed; without that, a matching second copy
    // would not show that the two are separate.
    ASSERT_NE(schemaOf(first), expected);
    Database second = ActionReplay::scratchDatabase();
    EXPECT_EQ(schemaOf(second), expected);
    // The copy kept in a temporary file holds the same, its pages in memory bounded.
    Database inFile = ActionReplay::scratchDatabaseInFile();
    EXPECT_EQ(schemaOf(inFile), expected);
    EXPECT_EQ(inFile.scalarInteger("PRAGMA foreign_keys"), 1);
    // A negative cache_size is counted in KiB and not in pages, so this is a limit of 32 MiB
    // whatever the page size.
    EXPECT_EQ(inFile.scalarInteger("PRAGMA cache_size"), -32768);
}

TEST(DeferPlainIndexesTest, KeepsWhatConstraintsNeedAndGivesBackTheRest) {
    Database db = ActionReplay::scratchDatabase();
    // Reads the indexes of the listed tables afresh at each call, so the same lambda gives the
    // state before, during and after the deferral.
    auto indexes = [&] {
        std::map<std::string, std::string> found;
        for (const Row& row : db.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                       "AND tbl_name IN ('company', 'project', 'plan_item', "
                                       "'time_entry', 'device', 'decision', 'snapshot_head', "
                                       "'repository_link', 'link_copy_skip')")) {
            found[row.text("name")] = row.optionalText("sql").value_or("");
        }
        return found;
    };
    const std::map<std::string, std::string> before = indexes();
    const std::vector<std::string> deferred = ActionReplay::deferPlainIndexes(db);
    const std::map<std::string, std::string> during = indexes();

    // Unique ones decide conflicts; a foreign key's child column keeps its one index.
    for (const char* kept : {"index_time_entry_on_projectId", "time_entry_on_planItemId",
                             "index_project_on_companyId", "index_plan_item_on_projectId"}) {
        EXPECT_TRUE(during.contains(kept)) << kept;
    }
    for (const auto& [name, sql] : before) {
        // An index without SQL was made by SQLite for a PRIMARY KEY or UNIQUE constraint and
        // cannot be dropped on its own. Together with the explicit unique ones, these still have
        // to catch duplicates while rows are written.
        if (sql.empty() || sql.starts_with("CREATE UNIQUE")) {
            EXPECT_TRUE(during.contains(name)) << name;
        }
    }
    for (const char* dropped : {"time_entry_on_startedAt", "time_entry_on_endedAt",
                                "time_entry_on_copiedFromId", "time_entry_totals"}) {
        EXPECT_FALSE(during.contains(dropped)) << dropped;
    }
    // One statement is handed back for each index dropped. As before and during cover only the
    // listed tables, an index deferred on a table outside the list would break this equality.
    EXPECT_EQ(deferred.size(), before.size() - during.size());

    // The returned statements are all a caller has for rebuilding the indexes, so they must be
    // kept until the rows are in. Comparing names and SQL shows that they restore the same
    // definitions.
    for (const std::string& sql : deferred) db.executeScript(sql);
    EXPECT_EQ(indexes(), before);
}

TEST(ApplyActionsTest, AScratchMadeLikeALiveDatabaseIsTheScratchOfItsSchema) {
    // Takes in the names of the applied migrations besides the schema objects, so a scratch with
    // the right tables but other migration records would not pass as equal.
    auto objects = [](Database& db) {
        std::vector<std::vector<DatabaseValue>> rows;
        for (const Row& row :
             db.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name")) {
            rows.push_back(row.values());
        }
        for (const Row& row : db.query("SELECT name FROM schema_migration ORDER BY name")) {
            rows.push_back(row.values());
        }
        return rows;
    };
    Database live = SchemaTemplate::freshSchemaDatabase();
    Database plain = ActionReplay::scratchDatabase();
    Database like = ActionReplay::scratchDatabaseLike(live);
    EXPECT_EQ(objects(like), objects(plain));
    // Checked directly, because the comparison above would also hold if both scratch databases
    // carried the same triggers.
    EXPECT_EQ(like.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 0);

    // Another schema gets its own, and the first one's comes back after it.
    Database other = SchemaTemplate::freshSchemaDatabase();
    other.executeScript("CREATE TABLE extra (id INTEGER PRIMARY KEY)");
    Database otherLike = ActionReplay::scratchDatabaseLike(other);
    EXPECT_TRUE(otherLike.tableExists("extra"));
    // Asks for the first schema again after a different one. A scratch kept from the previous call
    // and handed out without comparing schemas would still contain the extra table.
    Database again = ActionReplay::scratchDatabaseLike(live);
    EXPECT_FALSE(again.tableExists("extra"));
    EXPECT_EQ(objects(again), objects(plain));
}

TEST(SeenEntriesTest, GivesEveryEntryWithItsKeyInCanonicalForm) {
    // One key is a lower-case UUID, one is already upper case and one is no UUID at all. The first
    // must be raised to upper case, while "memory" has to stay exactly as it is.
    const ActionSync::SeenMap seen = {{"aaaaaaaa-0000-4000-8000-000000000001", 4},
                                      {"memory", 2},
                                      {"BBBBBBBB-0000-4000-8000-000000000002", 7}};
    ActionSync::SeenPairs pairs = ActionReplay::seenEntries(seen);
    // Sorted so that the test does not depend on the order in which the entries are given.
    // Upper-case letters sort before lower-case ones, which puts "memory" last.
    std::sort(pairs.begin(), pairs.end());
    const ActionSync::SeenPairs expected = {{"AAAAAAAA-0000-4000-8000-000000000001", 4},
                                            {"BBBBBBBB-0000-4000-8000-000000000002", 7},
                                            {"memory", 2}};
    EXPECT_EQ(pairs, expected);
}

}  // namespace
}  // namespace quib
