/*
 * Checks that the action log and the tables it describes tell the same story, by dumping a
 * database as text lines and comparing them with what a replay of the log yields. The fixture
 * writes through scopes, so the log explains its rows; a test then makes a quiet change, alters a
 * logged action or passes a refresh step, and looks at the differences that follow. Replays run on
 * a scratch database, so the tests also check that the one being compared keeps its rows. A last
 * test reads actions back from hand-written rows of the log.
 */
#include "actionlog/ActionReplay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

// Puts rows in place without logging them: a quiet stretch keeps the log's triggers silent. It
// opens its own transaction, so it must not be called inside one. The statements take no bound
// values, so blobs and texts are written as SQL literals.
void quietly(Database& db, const std::vector<std::string>& statements) {
    writeTransaction(db, [&] {
        ActionScope::quiet(db, QuietReason::derived, [&] {
            for (const std::string& sql : statements) db.execute(sql);
        });
    });
}

TEST(ActionReplayDumpTest, WritesEachRowAsSQLiteQuotesItsValuesInColumnNameOrder) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    // The schema's own tables may hold rows, but the dump of a fresh database has no line.
    EXPECT_TRUE(ActionReplay::dump(db).empty());
    // The row with the higher id goes in first, yet is expected second. The two numbers differ in
    // the last of 17 digits, so a dump with fewer digits would show them as equal and hide a
    // difference. The apostrophe must come out doubled, as in the literal that went in.
    quietly(db, {"INSERT INTO device(id, name, forgottenSeq, createdAt, updatedAt) VALUES "
                 "(X'10000000000000000000000000000abc', 'it''s', 0.1, 'c', 'u')",
                 "INSERT INTO device(id, name, forgottenSeq, createdAt, updatedAt) VALUES "
                 "(X'10000000000000000000000000000001', 'two', 0.10000000000000002, 'c', 'u')"});
    // The order follows the ids, not the text of the lines: sorted as text, the line with
    // forgottenSeq=0.10000000000000001 would come first.
    const std::vector<std::string> expected = {
        "device: createdAt='c' forgottenAt=NULL forgottenSeq=0.10000000000000002 "
        "id=X'10000000000000000000000000000001' name='two' statedBy=NULL successor=NULL "
        "updatedAt='u'",
        "device: createdAt='c' forgottenAt=NULL forgottenSeq=0.10000000000000001 "
        "id=X'10000000000000000000000000000ABC' name='it''s' statedBy=NULL successor=NULL "
        "updatedAt='u'",
    };
    EXPECT_EQ(ActionReplay::dump(db), expected);
}

TEST(ActionReplayDumpTest, FollowsTheTablesParentsFirst) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    // The company is inserted first and also comes first in the alphabet, so neither order can
    // explain a dump that starts with the device.
    quietly(db, {"INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                 "VALUES (X'01', 'Acme', '#000000', 'EUR', 'c', 'u')",
                 "INSERT INTO device(id, name, createdAt, updatedAt) VALUES (X'02', 'Mac', 'c', "
                 "'u')"});
    const std::vector<std::string> lines = ActionReplay::dump(db);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("device: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("company: ")) << lines[1];
}

// A data folder whose log holds a company, its project and an entry, written in scopes.
class ReplayDifferencesTest : public ::testing::Test {
protected:
    // The members are built in the order they are declared: the folder, then the app opened in it,
    // then the reference to that app's writer. Moving a declaration would make an initialiser use
    // a member that does not exist yet.
    ReplayDifferencesTest() : app(data.open()), db(app->writer()) {
        app->write([&] {
            ActionScope::scope(db, ActionKind::companyCreate,
                               [&] { company = testing::insertCompany(db, "O'Brien & Sons"); });
        });
        app->write([&] {
            ActionScope::scope(db, ActionKind::projectCreate, [&] {
                db.execute(
                    "INSERT INTO project(id, companyId, name, billingType, rateMinor, createdAt, "
                    "updatedAt) VALUES (X'20000000000000000000000000000001', ?, 'Site', "
                    "'hourly', 9000, 'c', 'u')",
                    {testing::blobOf(company)});
            });
        });
        app->write([&] {
            ActionScope::scope(db, ActionKind::projectEdit, [&] {
                // Two columns change in one statement, so the replay has to carry both onto the
                // row that the earlier insert action made.
                db.execute("UPDATE project SET rateMinor = 9500, name = 'Site 2'");
            });
        });
    }

    testing::DataFolder data;
    std::shared_ptr<AppDatabase> app;
    Database& db;
    Uuid company;
};

TEST_F(ReplayDifferencesTest, ALogThatExplainsTheDatabaseGivesNoDifference) {
    const std::vector<std::string> lines = ActionReplay::dump(db);
    // The announced device, the company and its project.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("name='O''Brien & Sons'"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("name='Site 2'"), std::string::npos) << lines[2];
    // With no steps given, the log alone must rebuild the same lines in the same order, including
    // the edited project and the doubled apostrophe.
    EXPECT_EQ(ActionReplay::replayDump(db, {}), lines);
    EXPECT_EQ(ActionReplay::differences(db, {}), std::vector<std::string>{});
}

TEST_F(ReplayDifferencesTest, AQuietChangeBehindTheLogGivesOneLineOfEachSide) {
    // Taken before the quiet change, this dump is what the log can still explain, so it supplies
    // the line expected from the replay.
    const std::vector<std::string> before = ActionReplay::dump(db);
    app->write([&] {
        ActionScope::quiet(db, QuietReason::derived,
                           [&] { db.execute("UPDATE company SET name = 'Behind'"); });
    });
    const std::vector<std::string> lines = ActionReplay::differences(db, {});
    // A row that differs gives two lines, the database's version before the replay's. The device
    // and the project match on both sides and are left out.
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> after = ActionReplay::dump(db);
    std::string changed;
    std::string original;
    for (const std::string& line : after) {
        if (line.starts_with("company: ")) changed = line;
    }
    for (const std::string& line : before) {
        if (line.starts_with("company: ")) original = line;
    }
    EXPECT_NE(changed.find("name='Behind'"), std::string::npos);
    EXPECT_EQ(lines[0], "database: " + changed);
    EXPECT_EQ(lines[1], "replay: " + original);
}

TEST_F(ReplayDifferencesTest, TheGivenRefreshStepRunsOnTheScratchDatabaseOnly) {
    int refreshes = 0;
    DataSteps steps;
    steps.refreshLinkCopies = [&](Database& scratch) {
        ++refreshes;
        // The step runs on the scratch database, inside the quiet stretch.
        EXPECT_NE(&scratch, &db);
        EXPECT_EQ(scratch.scalarInteger("SELECT count(*) FROM log_quiet WHERE why = 'replaying'"),
                  1);
        // The replay loses its project while the database keeps it, so the difference has a
        // database line and no replay line to go with it.
        scratch.execute("DELETE FROM project");
    };
    const std::vector<std::string> lines = ActionReplay::differences(db, steps);
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("database: project: ")) << lines[0];
    // Had the step run on the compared database, its DELETE would have emptied this table.
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM project"), 1);
}

TEST_F(ReplayDifferencesTest, AnActionTheReplayCannotApplyEndsItWithItsSentence) {
    const std::int64_t actionsBefore = db.scalarInteger("SELECT count(*) FROM action");
    // The log's own table is not a logged one, so this write needs no scope to pass the guard.
    app->write([&] { db.execute("UPDATE action SET tbl = 'x' WHERE kind = 'project.edit'"); });
    const std::optional<Row> changed =
        db.queryRow("SELECT machine, seq FROM action WHERE tbl = 'x'");
    ASSERT_TRUE(changed);
    const std::string id = changed->text("machine") + ":" + std::to_string(changed->integer("seq"));
    try {
        ActionReplay::differences(db, {});
        ADD_FAILURE() << "no error";
    } catch (const ReplayError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "action " + id + " names a table Quib does not log: x");
    }
    // The error left the log as long as it was and no quiet stretch open on this database.
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM action"), actionsBefore);
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM log_quiet"), 0);
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

TEST(ActionLogReadTest, ReadsEveryColumnAndRefusesARowThatHoldsNoAction) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    const Uuid target = Uuid::random();
    // The target is stored here as lower-case text and in the next row as a blob; both must read
    // back as the same id. This row also fills the optional columns, which the next one leaves
    // out.
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
        "background, seen, version, groupEnd, origin, saw) VALUES ('M', 2, 5, 1, 'project.edit', "
        "NULL, 'project', ?, 'update', '{}', 1, '{\"M\":1}', 2, 1, 'o', NULL)",
        {ColumnValue(target.lowerText())});
    // Inserted second but read first: both rows have atWall 5, and its atCount 0 sorts before the
    // other's 1. Its missing groupEnd must read as no value, not as false.
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields) "
        "VALUES ('M', 1, 5, 0, 'project.create', 'G', 'project', ?, 'insert', '{}')",
        {testing::blobOf(target)});
    const std::vector<LoggedAction> actions = ActionLog::actions(db, std::nullopt, std::nullopt);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].seq, 1);
    EXPECT_EQ(actions[0].group, std::optional<std::string>("G"));
    EXPECT_EQ(actions[0].target, target);
    EXPECT_FALSE(actions[0].groupEnd.has_value());
    const LoggedAction& second = actions[1];
    EXPECT_EQ(second.machine, "M");
    EXPECT_EQ(second.atWall, 5);
    EXPECT_EQ(second.atCount, 1);
    EXPECT_EQ(second.kind, "project.edit");
    EXPECT_EQ(second.group, std::nullopt);
    EXPECT_EQ(second.target, target);
    EXPECT_EQ(second.op, "update");
    EXPECT_TRUE(second.background);
    EXPECT_EQ(second.seen, std::optional<std::string>("{\"M\":1}"));
    EXPECT_EQ(second.version, 2);
    EXPECT_EQ(second.groupEnd, std::optional<bool>(true));
    EXPECT_EQ(second.origin, std::optional<std::string>("o"));
    EXPECT_EQ(second.saw, std::nullopt);

    // A target that is neither a blob nor the text of an id makes the whole read throw, although
    // the two good rows are still there.
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
        "VALUES ('M', 3, 6, 0, 'project.edit', 'project', 'no id', 'update', '{}')");
    EXPECT_THROW(ActionLog::actions(db, std::nullopt, std::nullopt), DatabaseError);
}

}  // namespace
}  // namespace quib
