#include "actionlog/ActionSyncRows.hpp"

#include <gtest/gtest.h>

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

const Uuid rowsCompany = recordUuid(80);
const Uuid rowsProject = recordUuid(81);
const Uuid rowsEntry = recordUuid(82);
const Uuid rowsCopy = recordUuid(83);

// A company with a project and an entry, and a link copy of the entry.
Database rowsDatabase() {
    Database db = SchemaTemplate::freshSchemaDatabase();
    writeTransaction(db, [&] {
        putCompany(db, rowsCompany);
        putProject(db, rowsProject, rowsCompany);
        putEntry(db, rowsEntry, rowsProject);
        putEntry(db, rowsCopy, rowsProject, true);
    });
    return db;
}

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
            StatementTrace trace(db);
            ActionSync::rewriteRows(db, from, to);
            statements = trace.statements();
        });
    });
    return statements;
}

TEST(ActionSyncRowsTest, EqualRowsIssueNoStatement) {
    Database db = rowsDatabase();
    ActionSync::TableRows current = allRows(db);
    ActionSync::TableRows target = current;
    // A real holding the same whole number as the stored integer is equal too.
    Row& project = target[LoggedTable::project].front();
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
    Row newCompany = withValue(target[LoggedTable::company].front(), "id", columnValue(second));
    target[LoggedTable::company].push_back(newCompany);

    auto statements = rewriteTraced(db, current, target);
    ASSERT_EQ(statements.size(), 2u);
    std::string insert = "INSERT INTO company (";
    std::string update = "UPDATE project SET ";
    for (std::size_t i = 0; i < newCompany.size(); ++i) {
        insert += (i ? ", \"" : "\"") + newCompany.names()[i] + "\"";
    }
    for (std::size_t i = 0; i < project.size(); ++i) {
        update += (i ? ", \"" : "\"") + project.names()[i] + "\" = ?";
    }
    EXPECT_EQ(statements[0].rfind(insert + ") VALUES (?", 0), 0u) << statements[0];
    EXPECT_EQ(statements[1], update + " WHERE id = ?");
    EXPECT_EQ(db.scalar("SELECT name FROM project"), DatabaseValue(std::string("Renamed")));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 2);
}

TEST(ActionSyncRowsTest, StaleRowsGoAfterEveryWriteChildrenFirst) {
    Database db = rowsDatabase();
    ActionSync::TableRows current = allRows(db);
    // The entry and the project go, the company is renamed, and a device is new.
    ActionSync::TableRows target;
    target[LoggedTable::company] = {
        withValue(current[LoggedTable::company].front(), "name", std::string("Other"))};
    target[LoggedTable::device] = {
        Row({"id", "name", "createdAt", "updatedAt"},
            {columnValue(recordUuid(85)), std::string("Mac"), std::string("c"), std::string("u")})};

    auto statements = rewriteTraced(db, current, target);
    ASSERT_EQ(statements.size(), 4u);
    EXPECT_EQ(statements[0].rfind("INSERT INTO device ", 0), 0u);
    EXPECT_EQ(statements[1].rfind("UPDATE company ", 0), 0u);
    EXPECT_EQ(statements[2], "DELETE FROM time_entry WHERE id = ?");
    EXPECT_EQ(statements[3], "DELETE FROM project WHERE id = ?");
    // The link copy was never among the current rows; it went with its project.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM project"), 0);
}

TEST(ActionSyncRowsTest, ATableMissingFromTheTargetIsEmptied) {
    Database db = rowsDatabase();
    ActionSync::TableRows current = allRows(db);
    ActionSync::TableRows target = current;
    target.erase(LoggedTable::timeEntry);
    auto statements = rewriteTraced(db, current, target);
    EXPECT_EQ(statements, std::vector<std::string>{"DELETE FROM time_entry WHERE id = ?"});
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 0"), 0);
}

TEST(ActionSyncRowsTest, CurrentRowsAreReadFiveHundredIdsAtATimeWithoutLinkCopies) {
    Database db = rowsDatabase();
    std::vector<Uuid> ids;
    for (int n = 0; n < 1001; ++n) {
        Uuid::Bytes bytes{};
        bytes[0] = 0x20;
        bytes[14] = static_cast<std::uint8_t>(n >> 8);
        bytes[15] = static_cast<std::uint8_t>(n);
        ids.emplace_back(bytes);
    }
    ids[999] = rowsEntry;
    ids[1000] = rowsCopy;
    ids[3] = rowsEntry;
    StatementTrace trace(db);
    auto rows = ActionSync::currentRows(db, LoggedTable::timeEntry, ids);
    ASSERT_EQ(trace.statements().size(), 3u);
    EXPECT_EQ(trace.statements()[2],
              "SELECT * FROM time_entry WHERE id IN (?) AND linkCopy = 0 ORDER BY id");
    // The entry in the first chunk, then in the second; the copy never.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].uuid("id"), rowsEntry);
    EXPECT_EQ(rows[1].uuid("id"), rowsEntry);

    trace.clear();
    EXPECT_TRUE(ActionSync::currentRows(db, LoggedTable::company, {}).empty());
    EXPECT_TRUE(trace.statements().empty());
}

TEST(ActionSyncRowsTest, DroppingLinkCopiesDeletesOnlyCopiesOfTheListedEntries) {
    const Uuid otherCopy = recordUuid(86);
    struct Case {
        std::string name;
        std::map<LoggedTable, std::vector<Uuid>> ids;
        std::int64_t copiesLeft;
        std::size_t deletes;
    };
    std::vector<Uuid> many(1001, recordUuid(99));
    many.back() = rowsCopy;
    const std::vector<Case> cases{
        {"no entry list", {{LoggedTable::project, {rowsProject}}}, 2, 0},
        {"an ordinary entry", {{LoggedTable::timeEntry, {rowsEntry}}}, 2, 1},
        {"one copy", {{LoggedTable::timeEntry, {rowsEntry, rowsCopy}}}, 1, 1},
        {"1,001 ids", {{LoggedTable::timeEntry, many}}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = rowsDatabase();
        writeTransaction(db, [&] { testing::putEntry(db, otherCopy, rowsProject, true); });
        ActionSync::TableRows before{
            {LoggedTable::project, ActionSync::tableRows(db, LoggedTable::project)}};
        ActionSync::TableRows settled = before;
        Row& project = settled[LoggedTable::project].front();
        project = withValue(project, "name", std::string("Settled"));
        std::size_t deletes = 0;
        writeTransaction(db, [&] {
            ActionScope::quiet(db, QuietReason::replaying, [&] {
                StatementTrace trace(db);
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

Settle::Question rowsQuestion(int n, Settle::Kind kind) {
    Settle::Question question;
    question.id = recordUuid(n);
    question.kind = kind;
    question.table = "time_entry";
    question.record = rowsEntry;
    question.unit = "time";
    return question;
}

TEST(ActionSyncRowsTest, RedoDerivedWritesTheReplayAndLeavesTheCopiesToTheCaller) {
    Database db = rowsDatabase();
    ActionSync::TableRows target = allRows(db);
    Row& entry = target[LoggedTable::timeEntry].front();
    entry = withValue(entry, "note", std::string("settled"));
    int reworks = 0;
    writeTransaction(db, [&] {
        ActionSync::recordConfusion(db, rowsQuestion(1, Settle::Kind::money));
        ActionSync::recordConfusion(db, rowsQuestion(2, Settle::Kind::overlap));
        ActionSync::redoDerived(db, target, {rowsQuestion(3, Settle::Kind::time)},
                                [&](Database& d) {
                                    ++reworks;
                                    // The rework sees the rewritten rows, with the triggers
                                    // speaking again.
                                    EXPECT_EQ(d.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
                                    EXPECT_EQ(d.scalar("SELECT note FROM time_entry"),
                                              DatabaseValue(std::string("settled")));
                                });
    });
    EXPECT_EQ(reworks, 1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 1"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 0);
    std::set<std::string> kinds;
    for (const Row& row : db.query("SELECT kind FROM log_confusion"))
        kinds.insert(row.text("kind"));
    EXPECT_EQ(kinds, (std::set<std::string>{"overlap", "time"}));
}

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
            int reworks = 0;
            std::int64_t depthBefore = 0;
            std::int64_t depthAfter = 0;
            std::int64_t markAfter = 0;
            bool threw = false;
            writeTransaction(db, [&] {
                if (markedBefore) db.execute("INSERT INTO log_quiet(why) VALUES ('replaying')");
                depthBefore = ActionScope::openCount(db);
                try {
                    ActionSync::redoDerived(db, target, {}, [&](Database&) { ++reworks; });
                } catch (const DatabaseError&) {
                    threw = true;
                }
                depthAfter = ActionScope::openCount(db);
                markAfter =
                    db.scalarInteger("SELECT COUNT(*) FROM log_quiet WHERE why = 'replaying'");
                db.execute("DELETE FROM log_quiet");
            });
            EXPECT_EQ(threw, fails);
            EXPECT_EQ(reworks, fails ? 0 : 1);
            EXPECT_EQ(depthAfter, depthBefore);
            EXPECT_EQ(markAfter, markedBefore ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace quib
