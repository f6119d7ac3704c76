/*
 * Checks the writes that turn one set of table rows into another, by looking at both the resulting
 * rows and the statements issued. allRows reads the starting point without link copies, withValue
 * alters single cells of a target, and rewriteTraced runs the rewrite under the replaying mark
 * while a tracer collects the SQL. Writes go table by table in replay order, and stale rows are
 * deleted afterwards, children before parents. The later tests build on this with link copies,
 * rows unknown to the log, and redoDerived, which also replaces the stored questions and may read
 * its target from rows or from a scratch database. Link copies are dropped along the way and left
 * for the caller to make again.
 */
#include "actionlog/ActionSyncRows.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "SettleFixture.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::putCompany;
using testing::putEntry;
using testing::putProject;
using testing::recordUuid;
using testing::StatementTrace;

// One id for each row of rowsDatabase. rowsCopy is the one that tableRows and currentRows leave
// out.
const Uuid rowsCompany = recordUuid(80);
const Uuid rowsProject = recordUuid(81);
const Uuid rowsEntry = recordUuid(82);
const Uuid rowsCopy = recordUuid(83);

// A company with a project and an entry, and a link copy of the entry.
Database rowsDatabase() {
    Database db = SchemaTemplate::freshSchemaDatabase();
    // Parents are written first. The helpers add no actions, which is why later tests can expect
    // an empty log.
    writeTransaction(db, [&] {
        putCompany(db, rowsCompany);
        putProject(db, rowsProject, rowsCompany);
        putEntry(db, rowsEntry, rowsProject);
        // The last argument makes this row a link copy, so the time_entry table holds two rows
        // while allRows reports one.
        putEntry(db, rowsCopy, rowsProject, true);
    });
    return db;
}

// Every logged table gets a key, with an empty list where it has no rows. Copying the result and
// changing parts of it therefore gives a complete target.
ActionSync::TableRows allRows(Database& db) {
    ActionSync::TableRows rows;
    for (LoggedTable table : loggedTablesReplayOrder)
        rows[table] = ActionSync::tableRows(db, table);
    return rows;
}

// The row with one column's value replaced.
Row withValue(const Row& row, const std::string& column, DatabaseValue value) {
    std::vector<DatabaseValue> values = row.values();
    for (std::size_t i = 0; i < row.size(); ++i) {
        // A column name that the row does not have leaves all values as they were, so a misspelt
        // name makes a test compare two equal rows.
        if (row.names()[i] == column) values[i] = std::move(value);
    }
    return Row(row.names(), values);
}

// Rewrites in a quiet "replaying" stretch, as the merge does, while the tracer listens.
std::vector<std::string> rewriteTraced(Database& db, const ActionSync::TableRows& from,
                                       const ActionSync::TableRows& to) {
    std::vector<std::string> statements;
    writeTransaction(db, [&] {
        ActionScope::quiet(db, QuietReason::replaying, [&] {
            // Opened inside the quiet stretch and gone before it ends, so the writes that set and
            // clear the mark are not among the statements.
            StatementTrace trace(db);
            ActionSync::rewriteRows(db, from, to);
            // Has to be copied out here, because the trace ends with this block.
            statements = trace.statements();
        });
    });
    return statements;
}

// Rows that have not changed must cost no write at all, not even an update to the same values.
TEST(ActionSyncRowsTest, EqualRowsIssueNoStatement) {
    Database db = rowsDatabase();
    ActionSync::TableRows current = allRows(db);
    ActionSync::TableRows target = current;
    // A real holding the same whole number as the stored integer is equal too.
    Row& project = target[LoggedTable::project].front();
    // The stored rateMinor is the integer 0 and the target holds the real 0.0. Comparing by type
    // as well as by number would cause a needless update here.
    project = withValue(project, "rateMinor", 0.0);
    EXPECT_TRUE(rewriteTraced(db, current, target).empty());
}

TEST(ActionSyncRowsTest, AChangedRowIsUpdatedInEveryColumnAndANewOneInserted) {
    Database db = rowsDatabase();
    ActionSync::TableRows current = allRows(db);
    ActionSync::TableRows target = current;
    Row& project = target[LoggedTable::project].front();
    project = withValue(project, "name", std::string("Renamed"));
    const Uuid second = recordUuid(84);
    // Starts from the existing company, so all its other columns are filled, and gives it a new
    // id. An id missing from the current rows is what makes the row an insert.
    Row newCompany = withValue(target[LoggedTable::company].front(), "id", columnValue(second));
    target[LoggedTable::company].push_back(newCompany);

    auto statements = rewriteTraced(db, current, target);
    // The insert is expected first although the project was changed first here: statements follow
    // the table order, and company comes before project.
    ASSERT_EQ(statements.size(), 2u);
    std::string insert = "INSERT INTO company (";
    std::string update = "UPDATE project SET ";
    // Builds the expected column list from the row itself, each name in double quotes and a comma
    // before all but the first, so added schema columns need no change here.
    for (std::size_t i = 0; i < newCompany.size(); ++i) {
        insert += (i ? ", \"" : "\"") + newCompany.names()[i] + "\"";
    }
    for (std::size_t i = 0; i < project.size(); ++i) {
        update += (i ? ", \"" : "\"") + project.names()[i] + "\" = ?";
    }
    // rfind with position 0 can match only at the very start, so this is a starts-with test. The
    // rest of the placeholders is left open.
    EXPECT_EQ(statements[0].rfind(insert + ") VALUES (?", 0), 0u) << statements[0];
    // The whole statement is compared: all columns are set, including those that did not change
    // and the id itself.
    EXPECT_EQ(statements[1], update + " WHERE id = ?");
    EXPECT_EQ(db.scalar("SELECT name FROM project"), DatabaseValue(std::string("Renamed")));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 2);
}

TEST(ActionSyncRowsTest, StaleRowsGoAfterEveryWriteChildrenFirst) {
    Database db = rowsDatabase();
    ActionSync::TableRows current = allRows(db);
    // The entry and the project go, the company is renamed, and a device is new.
    ActionSync::TableRows target;
    // The target names just two tables. Those left out, time_entry and project among them, count
    // as empty, so their rows are stale.
    target[LoggedTable::company] = {
        withValue(current[LoggedTable::company].front(), "name", std::string("Other"))};
    // This row has four columns, fewer than a full read of a table might give: an insert names the
    // columns that its row brings.
    target[LoggedTable::device] = {
        Row({"id", "name", "createdAt", "updatedAt"},
            {columnValue(recordUuid(85)), std::string("Mac"), std::string("c"), std::string("u")})};

    auto statements = rewriteTraced(db, current, target);
    // Insert device, update company, then the two deletes. Deleting the entry before its project
    // means that no row loses its parent while it still refers to it.
    ASSERT_EQ(statements.size(), 4u);
    EXPECT_EQ(statements[0].rfind("INSERT INTO device ", 0), 0u);
    EXPECT_EQ(statements[1].rfind("UPDATE company ", 0), 0u);
    EXPECT_EQ(statements[2], "DELETE FROM time_entry WHERE id = ?");
    EXPECT_EQ(statements[3], "DELETE FROM project WHERE id = ?");
    // The link copy was never among the current rows; it went with its project.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM project"), 0);
}

// A missing key means the same as an empty list: the table's current rows are deleted, not left
// alone.
TEST(ActionSyncRowsTest, ATableMissingFromTheTargetIsEmptied) {
    Database db = rowsDatabase();
    ActionSync::TableRows current = allRows(db);
    ActionSync::TableRows target = current;
    target.erase(LoggedTable::timeEntry);
    auto statements = rewriteTraced(db, current, target);
    EXPECT_EQ(statements, std::vector<std::string>{"DELETE FROM time_entry WHERE id = ?"});
    // Limited to ordinary entries because the link copy was not in current, and so the rewrite
    // issues no delete for it.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 0"), 0);
}

// Long id lists are split so that one statement never gets more than 500 parameters. The 1,001 ids
// here give chunks of 500, 500 and 1.
TEST(ActionSyncRowsTest, CurrentRowsAreReadFiveHundredIdsAtATimeWithoutLinkCopies) {
    Database db = rowsDatabase();
    std::vector<Uuid> ids;
    for (int n = 0; n < 1001; ++n) {
        Uuid::Bytes bytes{};
        bytes[0] = 0x20;
        // The number is stored in the last two bytes, high byte first: n = 1000 becomes 3 and 232.
        // This keeps the ids distinct and in the order of n.
        bytes[14] = static_cast<std::uint8_t>(n >> 8);
        bytes[15] = static_cast<std::uint8_t>(n);
        ids.emplace_back(bytes);
    }
    // Index 3 falls in the first chunk, 999 is the last of the second, and 1000 is alone in the
    // third. Each chunk thus holds one id that exists in the table.
    ids[999] = rowsEntry;
    ids[1000] = rowsCopy;
    ids[3] = rowsEntry;
    StatementTrace trace(db);
    auto rows = ActionSync::currentRows(db, LoggedTable::timeEntry, ids);
    ASSERT_EQ(trace.statements().size(), 3u);
    // The last chunk has one placeholder, not a list padded to 500, and the condition on linkCopy
    // is part of the query itself.
    EXPECT_EQ(trace.statements()[2],
              "SELECT * FROM time_entry WHERE id IN (?) AND linkCopy = 0 ORDER BY id");
    // The entry in the first chunk, then in the second; the copy never.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].uuid("id"), rowsEntry);
    EXPECT_EQ(rows[1].uuid("id"), rowsEntry);

    trace.clear();
    // An empty list must not reach SQL at all, so the trace is cleared first and has to stay
    // empty.
    EXPECT_TRUE(ActionSync::currentRows(db, LoggedTable::company, {}).empty());
    EXPECT_TRUE(trace.statements().empty());
}

TEST(ActionSyncRowsTest, DroppingLinkCopiesDeletesOnlyCopiesOfTheListedEntries) {
    const Uuid otherCopy = recordUuid(86);
    // The ids are those touched by a merge, by table. copiesLeft is how many of the two link
    // copies remain, and deletes counts the statements issued, not the rows removed.
    struct Case {
        std::string name;
        std::map<LoggedTable, std::vector<Uuid>> ids;
        std::int64_t copiesLeft;
        std::size_t deletes;
    };
    // 1,000 times an id that no row has, then rowsCopy at the end. The copy is found only if the
    // third chunk is run too.
    std::vector<Uuid> many(1001, recordUuid(99));
    many.back() = rowsCopy;
    // An ordinary entry costs one delete that matches nothing, because the statement asks for
    // linkCopy = 1. Without a time_entry key there is no delete, and 1,001 ids take three, of 500,
    // 500 and 1.
    const std::vector<Case> cases{
        {"no entry list", {{LoggedTable::project, {rowsProject}}}, 2, 0},
        {"an ordinary entry", {{LoggedTable::timeEntry, {rowsEntry}}}, 2, 1},
        {"one copy", {{LoggedTable::timeEntry, {rowsEntry, rowsCopy}}}, 1, 1},
        {"1,001 ids", {{LoggedTable::timeEntry, many}}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = rowsDatabase();
        // A second copy that no case lists. It must survive all of them, so a delete of all copies
        // would be noticed.
        writeTransaction(db, [&] { testing::putEntry(db, otherCopy, rowsProject, true); });
        // Both row sets cover the project table alone, so the rewrite that goes with the drop has
        // exactly one row to change.
        ActionSync::TableRows before{
            {LoggedTable::project, ActionSync::tableRows(db, LoggedTable::project)}};
        ActionSync::TableRows settled = before;
        Row& project = settled[LoggedTable::project].front();
        project = withValue(project, "name", std::string("Settled"));
        std::size_t deletes = 0;
        writeTransaction(db, [&] {
            ActionScope::quiet(db, QuietReason::replaying, [&] {
                StatementTrace trace(db);
                // Deletes the listed copies and writes the difference between before and settled.
                // It runs here under a mark and a scope that the test set up, as nothing of it may
                // be logged.
                ActionSync::dropLinkCopies(c.ids, db, before, settled);
                deletes =
                    trace.starting("DELETE FROM time_entry WHERE linkCopy = 1 AND id IN").size();
            });
        });
        EXPECT_EQ(deletes, c.deletes);
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 1"),
                  c.copiesLeft);
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 0"), 1);
        // The row changes are written either way, and nothing of it is logged.
        EXPECT_EQ(db.scalar("SELECT name FROM project"), DatabaseValue(std::string("Settled")));
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 0);
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    }
}

// Questions made here differ only in id and kind. They share the record rowsEntry and the unit
// "time", and tests change the record where they need another one.
Settle::Question rowsQuestion(int n, Settle::Kind kind) {
    Settle::Question question;
    question.id = recordUuid(n);
    question.kind = kind;
    question.table = "time_entry";
    question.record = rowsEntry;
    question.unit = "time";
    return question;
}

TEST(ActionSyncRowsTest, DroppingRowsOffTheLogKeepsTheRecordsItNamesAndDropsTheRest) {
    // The log names the first company, its project and its entry; a second company with a
    // project and an entry of its own stands only in the tables, as a merge leaves this Mac's
    // rows of records the adopted log never heard of.
    const Uuid second = recordUuid(87);
    const Uuid secondProject = recordUuid(88);
    const Uuid secondEntry = recordUuid(89);
    Database db = rowsDatabase();
    writeTransaction(db, [&] {
        putCompany(db, second, "Second");
        putProject(db, secondProject, second);
        putEntry(db, secondEntry, secondProject);
        std::int64_t seq = 0;
        // What counts is that an action names the table and the target. The fields are an empty
        // object and the kind is the same for all three, so neither can decide what is kept.
        for (const auto& [table, id] : {std::pair{"company", rowsCompany},
                                        std::pair{"project", rowsProject},
                                        std::pair{"time_entry", rowsEntry}}) {
            LoggedAction action;
            action.machine = "M";
            action.seq = ++seq;
            action.atWall = seq;
            action.kind = "entry.create";
            action.table = table;
            action.target = id;
            action.op = "insert";
            action.fields = "{}";
            testing::putAction(db, action);
        }
        Settle::Question named = rowsQuestion(1, Settle::Kind::money);
        Settle::Question dropped = rowsQuestion(2, Settle::Kind::money);
        // Moves this question to an entry the log does not name, so it should disappear together
        // with that entry while the other one stays.
        dropped.record = secondEntry;
        ActionSync::recordConfusion(db, named);
        ActionSync::recordConfusion(db, dropped);
    });
    // Taken beforehand, because the log is not empty in this test and the check is that its size
    // does not change.
    const std::int64_t actions = db.scalarInteger("SELECT COUNT(*) FROM action");

    writeTransaction(db, [&] { ActionSync::dropRowsOffLog(db); });

    // For each table the total and the count for one id are both 1. Taken together they show that
    // the row left is the one named by the log, not merely that one row is left.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE id = ?",
                               {columnValue(rowsCompany)}),
              1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM project WHERE id = ?",
                               {columnValue(rowsProject)}),
              1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM project"), 1);
    // The link copy goes too, for the caller to make again.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry"), 1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE id = ?",
                               {columnValue(rowsEntry)}),
              1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_confusion"), 1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE record = ?",
                               {columnValue(rowsEntry)}),
              1);
    // Nothing of it is logged, and the quiet stretch is over.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actions);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
}

TEST(ActionSyncRowsTest, RedoDerivedWritesTheReplayAndLeavesTheCopiesToTheCaller) {
    Database db = rowsDatabase();
    // allRows leaves the link copy out, so the target does not mention it. redoDerived has to drop
    // it all the same, which the count of copies below checks.
    ActionSync::TableRows target = allRows(db);
    Row& entry = target[LoggedTable::timeEntry].front();
    entry = withValue(entry, "note", std::string("settled"));
    writeTransaction(db, [&] {
        // Two kinds of stored question that are handled differently: the money question is
        // replaced by the list passed in, while the overlap question is worked out again.
        ActionSync::recordConfusion(db, rowsQuestion(1, Settle::Kind::money));
        ActionSync::recordConfusion(db, rowsQuestion(2, Settle::Kind::overlap));
        ActionSync::redoDerived(db, target, {rowsQuestion(3, Settle::Kind::time)});
    });
    // The query has no condition and relies on one entry being left once the link copy is gone.
    EXPECT_EQ(db.scalar("SELECT note FROM time_entry"), DatabaseValue(std::string("settled")));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 1"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    // The money question is replaced by the replay's; the stored overlap one is worked out
    // afresh from the rewritten rows, and one machine's log raises none.
    std::set<std::string> kinds;
    for (const Row& row : db.query("SELECT kind FROM log_confusion"))
        kinds.insert(row.text("kind"));
    EXPECT_EQ(kinds, (std::set<std::string>{"time"}));
}

// An id of its own for each n, ordered as n is.
Uuid manyUuid(int n) {
    // The last two bytes hold n with the high byte first, so comparing bytes gives the order of n.
    // This works up to 65,535, and the largest n used here is 1,899.
    Uuid::Bytes bytes{};
    bytes[0] = 0x30;
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

using TableValues = std::map<LoggedTable, std::vector<std::vector<DatabaseValue>>>;

TableValues valuesOf(const ActionSync::TableRows& rows) {
    TableValues values;
    for (const auto& [table, list] : rows) {
        // A table without rows gets no key, because the key is created by the first push. Two
        // results thus compare equal whether an empty table was listed or missing.
        for (const Row& row : list) values[table].push_back(row.values());
    }
    return values;
}

// The live rows after redoDerived, and the statements it ran on the logged tables.
struct Redone {
    TableValues rows;
    std::vector<std::string> statements;
    // Both are counted after the transaction and expected to be 0: redoing the derived rows logs
    // no action and leaves no link copy.
    std::int64_t logged = 0;
    std::int64_t copies = 0;
};

// Runs one form of redoDerived on its own copy of live, so both forms start from the same rows and
// neither sees the other's changes.
template <typename Redo>
Redone redoTraced(Database& live, Redo&& redo) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    live.backupTo(db);
    Redone out;
    writeTransaction(db, [&] {
        StatementTrace trace(db);
        redo(db);
        for (const std::string& statement : trace.statements()) {
            for (const char* verb : {"INSERT INTO ", "UPDATE ", "DELETE FROM "}) {
                // Keeps writes and drops reads. Statements that mention "log_", such as those on
                // log_quiet and log_confusion, are left out because the comparison concerns the
                // record tables.
                if (statement.rfind(verb, 0) == 0 && statement.find("log_") == std::string::npos)
                    out.statements.push_back(statement);
            }
        }
    });
    out.rows = valuesOf(allRows(db));
    out.logged = db.scalarInteger("SELECT COUNT(*) FROM action");
    out.copies = db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 1");
    return out;
}

// redoDerived accepts its target as rows in memory or as a scratch database. Both must lead to the
// same rows through the same statements in the same order.
TEST(ActionSyncRowsTest, RedoDerivedFromAScratchWritesWhatTheRowsWouldWrite) {
    // Two companies with a project each, 1,200 entries over more than one chunk of ids and
    // a link copy. The replay keeps most entries, changes some, drops some and the second
    // company's project with its entries, and brings new entries and a new project.
    const Uuid second = recordUuid(87);
    const Uuid secondProject = recordUuid(88);
    const Uuid newProject = recordUuid(89);
    Database live = rowsDatabase();
    writeTransaction(live, [&] {
        putCompany(live, second, "Second");
        putProject(live, secondProject, second);
        // Every seventh entry (0, 7, 14 and so on) belongs to the second project and disappears
        // with it below. The others stay under rowsProject.
        for (int n = 0; n < 1200; ++n)
            putEntry(live, manyUuid(n), n % 7 == 0 ? secondProject : rowsProject);
    });
    Database scratch = SchemaTemplate::freshSchemaDatabase();
    // The scratch begins as an exact copy of live, so the changes that follow are the entire
    // difference that redoDerived has to find.
    live.backupTo(scratch);
    writeTransaction(scratch, [&] {
        // The replay's result is to hold no link copies, and the entries go before their project
        // so that the delete leaves none without a parent.
        testing::writeUnlogged(scratch, "DELETE FROM time_entry WHERE linkCopy = 1");
        testing::writeUnlogged(scratch, "DELETE FROM time_entry WHERE projectId = ?",
                               {columnValue(secondProject)});
        testing::writeUnlogged(scratch, "DELETE FROM project WHERE id = ?",
                               {columnValue(secondProject)});
        testing::writeUnlogged(scratch, "UPDATE company SET name = 'Renamed' WHERE id = ?",
                               {columnValue(second)});
        putProject(scratch, newProject, rowsCompany, "New");
        // Some of these updates match nothing: 35 is a multiple of 7 and was already deleted with
        // the second project. An entry such as 5 gets its note and becomes an update.
        for (int n = 0; n < 1200; n += 5) {
            testing::writeUnlogged(
                scratch, "UPDATE time_entry SET note = ? WHERE id = ?",
                {std::string("note ") + std::to_string(n), columnValue(manyUuid(n))});
        }
        // The steps overlap on purpose. Entry 25 received a note above and is deleted here, so it
        // must end as a delete, while 14 had already gone with its project.
        for (int n = 3; n < 1200; n += 11) {
            testing::writeUnlogged(scratch, "DELETE FROM time_entry WHERE id = ?",
                                   {columnValue(manyUuid(n))});
        }
        // Adds 700 entries after the existing ids, all under the project made above, so that
        // project has to be inserted before them in the live tables as well.
        for (int n = 1200; n < 1900; ++n) putEntry(scratch, manyUuid(n), newProject);
    });
    const ActionSync::TableRows target = allRows(scratch);
    const std::vector<Settle::Question> questions{rowsQuestion(3, Settle::Kind::time)};

    const Redone whole =
        redoTraced(live, [&](Database& db) { ActionSync::redoDerived(db, target, questions); });
    const Redone streamed =
        redoTraced(live, [&](Database& db) { ActionSync::redoDerived(db, scratch, questions); });

    // The rows are checked against the scratch's own content as well as against the other form,
    // since two forms with the same mistake would still agree with each other.
    EXPECT_EQ(streamed.rows, valuesOf(target));
    EXPECT_EQ(streamed.rows, whole.rows);
    EXPECT_EQ(streamed.statements, whole.statements);
    EXPECT_EQ(streamed.logged, 0);
    EXPECT_EQ(streamed.copies, 0);
    // The writes come before the deletes, and the stale entries go before their project.
    ASSERT_FALSE(streamed.statements.empty());
    // Only one project was removed. Its delete stands last because its entries, the children, have
    // to be deleted first.
    EXPECT_EQ(streamed.statements.back(), "DELETE FROM project WHERE id = ?");
}

// Four runs: with and without a mark beforehand, each with a rewrite that succeeds and one that
// fails. In all four the mark and the depth must end as they began.
TEST(ActionSyncRowsTest, RedoDerivedLeavesTheReplayingMarkAndTheScopeDepthAsFound) {
    for (bool markedBefore : {false, true}) {
        for (bool fails : {false, true}) {
            SCOPED_TRACE(std::string(markedBefore ? "marked" : "unmarked") +
                         (fails ? ", failing" : ""));
            Database db = rowsDatabase();
            ActionSync::TableRows target = allRows(db);
            if (fails) {
                // A project without a billing type breaks its NOT NULL in the rewrite.
                Row& project = target[LoggedTable::project].front();
                project = withValue(project, "billingType", DatabaseValue{});
            }
            std::int64_t depthBefore = 0;
            std::int64_t depthAfter = 0;
            std::int64_t markAfter = 0;
            bool threw = false;
            writeTransaction(db, [&] {
                if (markedBefore) db.execute("INSERT INTO log_quiet(why) VALUES ('replaying')");
                ActionSync::recordConfusion(db, rowsQuestion(2, Settle::Kind::overlap));
                depthBefore = ActionScope::openCount(db);
                // Caught inside the transaction, so the mark and the depth can be read as
                // redoDerived left them, before the cleanup below and the commit.
                try {
                    ActionSync::redoDerived(db, target, {});
                } catch (const DatabaseError&) {
                    threw = true;
                }
                depthAfter = ActionScope::openCount(db);
                markAfter =
                    db.scalarInteger("SELECT COUNT(*) FROM log_quiet WHERE why = 'replaying'");
                db.execute("DELETE FROM log_quiet");
            });
            EXPECT_EQ(threw, fails);
            // A failed rewrite never reaches the rework of the stored overlap question.
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE kind = 'overlap'"),
                      fails ? 1 : 0);
            EXPECT_EQ(depthAfter, depthBefore);
            EXPECT_EQ(markAfter, markedBefore ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace quib
