/*
 * Runs plain SQL against a fresh schema and checks the actions that database triggers add to the
 * log for it. The tests write to the logged tables, read the log back through ActionLog, and
 * compare both the raw fields JSON and the values parsed from it. Helper tables steer the
 * triggers: rows in log_tx, log_scope, log_seq, log_seen and log_quiet set the time, group, kind,
 * sequence number and seen map, or silence logging. The last two tests bypass the triggers and
 * insert into the action table directly, to check how actions are ordered, filtered and cut off by
 * time.
 */
#include <gtest/gtest.h>

#include <map>

#include "actionlog/ActionLog.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"

namespace quib {
namespace {

// One row of each logged table, inserted parents first.
struct LoggedRow {
    std::string table;
    // May leave columns to their defaults. The company row, for one, omits sortOrder, isArchived
    // and agent, and their stored values must still show up in the logged fields.
    std::string insert;
    std::string update;  // changes exactly one column
    // Compared with the key in the logged JSON, so it must name the column that the update sets,
    // in the same letter case.
    std::string changedColumn;
    // Pasted unquoted into SQL text, so it has to be a complete blob literal, equal to the id in
    // the insert.
    std::string idLiteral;
};

// Tests also pick rows by position: 0 is device, 1 company, 2 project and 7 decision. A new row
// placed before any of these shifts them, and one placed before a row it refers to breaks the
// order that the first test inserts and, in reverse, deletes by.
const std::vector<LoggedRow> loggedRows = {
    {"device",
     "INSERT INTO device(id, name, createdAt, updatedAt) VALUES "
     "(X'D0000000000000000000000000000000', 'Mac', 'c', 'u')",
     "UPDATE device SET name = 'Other'", "name", "X'D0000000000000000000000000000000'"},
    {"company",
     "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) VALUES "
     "(X'C0000000000000000000000000000000', "
     "'Acme', '#112233', 'EUR', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
     "UPDATE company SET agent = 'claude'", "agent", "X'C0000000000000000000000000000000'"},
    {"project",
     "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) VALUES "
     "(X'A0000000000000000000000000000000', "
     "X'C0000000000000000000000000000000', 'Site', 'hourly', 'c', 'u')",
     "UPDATE project SET rateMinor = 5000", "rateMinor", "X'A0000000000000000000000000000000'"},
    {"plan_item",
     "INSERT INTO plan_item(id, projectId, title, plannedDay, createdAt, updatedAt) VALUES "
     "(X'B0000000000000000000000000000000', X'A0000000000000000000000000000000', 'Write', "
     "'2024-01-02', 'c', 'u')",
     "UPDATE plan_item SET completedAt = '2024-01-02 10:00:00.000'", "completedAt",
     "X'B0000000000000000000000000000000'"},
    {"time_entry",
     "INSERT INTO time_entry(id, projectId, planItemId, startedAt, createdAt, updatedAt) VALUES "
     "(X'E0000000000000000000000000000000', X'A0000000000000000000000000000000', "
     "X'B0000000000000000000000000000000', 's', 'c', 'u')",
     "UPDATE time_entry SET linkCopy = 1", "linkCopy", "X'E0000000000000000000000000000000'"},
    {"repository_link",
     "INSERT INTO repository_link(id, repository, name, projectId, createdAt, updatedAt) VALUES "
     "(X'F0000000000000000000000000000000', 'github.com/a/b', 'b', "
     "X'A0000000000000000000000000000000', 'c', 'u')",
     "UPDATE repository_link SET isIgnored = 1", "isIgnored",
     "X'F0000000000000000000000000000000'"},
    {"link_copy_skip",
     "INSERT INTO link_copy_skip(id, sourceId, projectId, createdAt) VALUES "
     "(X'50000000000000000000000000000000', X'E0000000000000000000000000000000', "
     "X'A0000000000000000000000000000000', 'c')",
     "UPDATE link_copy_skip SET createdAt = 'd'", "createdAt",
     "X'50000000000000000000000000000000'"},
    {"decision",
     "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) VALUES "
     "(X'60000000000000000000000000000000', 'company', "
     "X'C0000000000000000000000000000000', 'name', 'A:1', 'c')",
     "UPDATE decision SET chosen = 'B:2'", "chosen", "X'60000000000000000000000000000000'"},
    {"snapshot_head",
     "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, updatedAt) VALUES "
     "(X'70000000000000000000000000000000', 3, 'M', '{}', '{}', 'c', 'u')",
     "UPDATE snapshot_head SET folded = 'yes'", "folded", "X'70000000000000000000000000000000'"},
};

// gtest builds a new fixture for each test, so every test gets its own database and an empty log
// whose first sequence number is 1 unless the test sets log_seq.
class LoggingTriggersTest : public ::testing::Test {
protected:
    // Passes no target and no machine, so nothing is filtered out and the actions come in log
    // order, with the latest at the back.
    std::vector<LoggedAction> all() { return ActionLog::actions(db, std::nullopt, std::nullopt); }

    // The row's values as the fields JSON holds them.
    std::map<std::string, DatabaseValue> rowValues(const std::string& table,
                                                   const std::string& idLiteral) {
        // The row must exist, because the result is dereferenced unchecked. SELECT * also brings
        // in the columns that the insert left to their defaults.
        Row row = *db.queryRow("SELECT * FROM " + table + " WHERE id = " + idLiteral);
        std::map<std::string, DatabaseValue> values;
        for (std::size_t i = 0; i < row.size(); ++i) values[row.names()[i]] = row[i];
        return values;
    }

    Database db = SchemaTemplate::freshSchemaDatabase();
};

// Each round measures the log before its write and expects exactly one action more. Rows of
// earlier rounds stay in place, since later tables refer to them: the time entry needs the project
// and the plan item.
TEST_F(LoggingTriggersTest, EveryWriteOfEveryLoggedTableIsOneAction) {
    for (const LoggedRow& r : loggedRows) {
        SCOPED_TRACE(r.table);
        std::size_t before = all().size();
        db.executeScript(r.insert);
        std::vector<LoggedAction> actions = all();
        ASSERT_EQ(actions.size(), before + 1);
        // A copy, not a reference: the vector is assigned again after the update, and the insert's
        // target is still needed then.
        const LoggedAction insert = actions.back();
        EXPECT_EQ(insert.op, "insert");
        EXPECT_EQ(insert.table, r.table);
        // With no log_scope and no log_tx row the action gets the kind "unscoped", the machine
        // "memory" and no group, and groupEnd and seen stay empty.
        EXPECT_EQ(insert.kind, "unscoped");
        EXPECT_EQ(insert.machine, "memory");
        // Numbers run without gaps across tables: the first insert is 1, its update 2, and the
        // next table's insert 3.
        EXPECT_EQ(insert.seq, static_cast<std::int64_t>(before + 1));
        EXPECT_FALSE(insert.group.has_value());
        EXPECT_FALSE(insert.groupEnd.has_value());
        EXPECT_EQ(insert.atCount, 0);
        EXPECT_FALSE(insert.seen.has_value());
        EXPECT_EQ(insert.version, 1);
        // Compared before the update runs, while the stored row still equals what was inserted.
        EXPECT_EQ(ActionLog::fieldValues(insert), rowValues(r.table, r.idLiteral));

        db.executeScript(r.update);
        actions = all();
        ASSERT_EQ(actions.size(), before + 2);
        const LoggedAction& update = actions.back();
        EXPECT_EQ(update.op, "update");
        EXPECT_EQ(update.target, insert.target);
        std::map<std::string, DatabaseValue> changed = ActionLog::fieldValues(update);
        // An update logs the changed columns alone. The statements leave updatedAt untouched, so a
        // second field here would mean that an unchanged column was logged.
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed.begin()->first, r.changedColumn);
        EXPECT_EQ(changed.begin()->second, rowValues(r.table, r.idLiteral)[r.changedColumn]);
    }
    // Children before parents, each delete one action with empty fields.
    for (auto it = loggedRows.rbegin(); it != loggedRows.rend(); ++it) {
        SCOPED_TRACE(it->table);
        std::size_t before = all().size();
        db.executeScript("DELETE FROM " + it->table + " WHERE id = " + it->idLiteral);
        std::vector<LoggedAction> actions = all();
        ASSERT_EQ(actions.size(), before + 1);
        EXPECT_EQ(actions.back().op, "delete");
        EXPECT_EQ(actions.back().fields, "{}");
        EXPECT_EQ(actions.back().table, it->table);
    }
}

// The log holds each value as an SQL literal inside a JSON string: text carries its single quotes,
// a blob reads X'...', and a missing value is the word NULL.
TEST_F(LoggingTriggersTest, InsertFieldsFollowTheColumnOrderInLiteralForm) {
    db.executeScript(loggedRows[1].insert);
    db.execute("UPDATE company SET name = ?", {std::string("it's")});
    std::vector<LoggedAction> actions = all();
    ASSERT_EQ(actions.size(), 2u);
    // The fields do not follow the insert statement: sortOrder and isArchived appear with their
    // default 0, and headerValue, archivedAt and agent follow updatedAt as NULL though the
    // statement names none of them.
    EXPECT_EQ(actions[0].fields,
              "{\"id\":\"X'C0000000000000000000000000000000'\",\"name\":\"'Acme'\",\"colorHex\":\"'"
              "#112233'\","
              "\"currencyCode\":\"'EUR'\",\"sortOrder\":\"0\",\"isArchived\":\"0\","
              "\"createdAt\":\"'2024-01-01 00:00:00.000'\",\"updatedAt\":\"'2024-01-01 "
              "00:00:00.000'\",\"headerValue\":\"NULL\",\"archivedAt\":\"NULL\",\"agent\":"
              "\"NULL\"}");
    // The quote inside the text is doubled, as in SQL, so it's becomes 'it''s'. The next check
    // reads it back as it's.
    EXPECT_EQ(actions[1].fields, "{\"name\":\"'it''s'\"}");
    EXPECT_EQ(ActionLog::fieldValues(actions[1]).at("name"), DatabaseValue("it's"));
}

// Seventeen significant digits are enough to restore any double exactly, so a logged real can be
// replayed without drift.
TEST_F(LoggingTriggersTest, RealsKeepSeventeenDigits) {
    for (std::size_t i = 0; i < 3; ++i) db.executeScript(loggedRows[i].insert);
    db.executeScript(loggedRows[7].insert);
    // 0.1 has no exact binary form, so its seventeenth digit shows: 0.10000000000000001 is logged
    // and parses back to the same double.
    db.execute("UPDATE company SET sortOrder = ?", {0.1});
    // A whole number is the other edge case. It must be logged as 1.0, because a bare 1 would read
    // back as an integer.
    db.execute("UPDATE decision SET record = ?", {1.0});
    std::vector<LoggedAction> actions = all();
    // Four inserts and two updates make six actions, so the sortOrder change is second from the
    // end and the record change last.
    EXPECT_EQ(actions[actions.size() - 2].fields, "{\"sortOrder\":\"0.10000000000000001\"}");
    EXPECT_EQ(actions.back().fields, "{\"record\":\"1.0\"}");
    EXPECT_EQ(ActionLog::fieldValues(actions[actions.size() - 2]).at("sortOrder"),
              DatabaseValue(0.1));
    EXPECT_EQ(ActionLog::fieldValues(actions.back()).at("record"), DatabaseValue(1.0));
}

TEST_F(LoggingTriggersTest, UnchangedUpdateWritesNothing) {
    db.executeScript(loggedRows[0].insert);
    // log_seen holds the highest sequence number per machine. Comparing it shows that an update
    // without a change does not use up a number either.
    std::int64_t seenBefore = db.scalarInteger("SELECT seq FROM log_seen WHERE machine = 'memory'");
    // Names two columns but gives each its own value, so the trigger has to compare old and new
    // values rather than go by the columns listed in SET.
    db.execute("UPDATE device SET name = name, createdAt = createdAt");
    EXPECT_EQ(all().size(), 1u);
    EXPECT_EQ(db.scalarInteger("SELECT seq FROM log_seen WHERE machine = 'memory'"), seenBefore);
    // NULL to a value and back are both changes.
    db.execute("UPDATE device SET forgottenAt = 'x'");
    db.execute("UPDATE device SET forgottenAt = NULL");
    std::vector<LoggedAction> actions = all();
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[1].fields, "{\"forgottenAt\":\"'x'\"}");
    EXPECT_EQ(actions[2].fields, "{\"forgottenAt\":\"NULL\"}");
}

TEST_F(LoggingTriggersTest, QuietStretchWritesNoAction) {
    // A row in log_quiet is enough to silence inserts, updates and deletes alike.
    db.execute("INSERT INTO log_quiet(why) VALUES ('replaying')");
    for (std::size_t i = 0; i < 3; ++i) db.executeScript(loggedRows[i].insert);
    db.execute("UPDATE company SET name = 'x'");
    db.execute("DELETE FROM company");
    EXPECT_TRUE(all().empty());
    // The silence also covers the bookkeeping: no sequence number is recorded as seen.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_seen"), 0);
}

TEST_F(LoggingTriggersTest, ScopeAndTransactionShapeTheAction) {
    db.executeScript(R"sql(
INSERT INTO log_tx(atWall, atCount, grp, machine) VALUES (1500, 3, 'G1', 'AAAA');
INSERT INTO log_scope(depth, kind, tbl, kinds, background) VALUES (1, 'company.create', 'company',
    '{"project":"project.create"}', 1);
INSERT INTO log_seq(machine, lastSeq) VALUES ('AAAA', 40);
INSERT INTO log_seen(machine, seq) VALUES ('ZZZZ', 7), ('BBBB', 2), ('AAAA', 1);
)sql");
    // These three writes hit device, company and project in turn, one for each way of finding a
    // kind: the fallback, the scope's own table, and the scope's kinds map.
    for (std::size_t i = 0; i < 3; ++i) db.executeScript(loggedRows[i].insert);
    std::vector<LoggedAction> actions = all();
    ASSERT_EQ(actions.size(), 3u);
    // device: the scope names no kind for it, so the fallback.
    EXPECT_EQ(actions[0].kind, "machine.create");
    EXPECT_EQ(actions[1].kind, "company.create");
    EXPECT_EQ(actions[2].kind, "project.create");
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].machine, "AAAA");
        // Counting goes on from lastSeq 40, so the three actions get 41, 42 and 43.
        EXPECT_EQ(actions[i].seq, static_cast<std::int64_t>(41 + i));
        EXPECT_EQ(actions[i].atWall, 1500);
        EXPECT_EQ(actions[i].atCount, 3);
        EXPECT_EQ(actions[i].group, "G1");
        EXPECT_TRUE(actions[i].background);
        // groupEnd is optional, and an empty one does not equal false. Inside a group it therefore
        // has to be present and false, unlike in the unscoped case.
        EXPECT_EQ(actions[i].groupEnd, false);
        // The acting machine's own entry is left out, and the others are sorted by key although
        // ZZZZ was inserted first.
        EXPECT_EQ(actions[i].seen, "{\"BBBB\":2,\"ZZZZ\":7}");
        EXPECT_EQ(actions[i].at(), Instant(std::chrono::milliseconds(1500)));
    }
    EXPECT_EQ(actions[0].id(), "AAAA:41");
    // Started at 1 and has moved up to the last number handed out.
    EXPECT_EQ(db.scalarInteger("SELECT seq FROM log_seen WHERE machine = 'AAAA'"), 43);
    db.execute("UPDATE device SET name = 'x'");
    // The fallback depends on the operation too: machine.create for a device insert, machine.edit
    // for an update.
    EXPECT_EQ(all().back().kind, "machine.edit");
}

TEST_F(LoggingTriggersTest, ReinstallingIsIdempotent) {
    std::vector<Row> before = db.query(
        "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
        "ORDER BY name");
    // The fixture's schema already has the triggers, so this is a second installation on the same
    // database.
    ActionLog::installTriggers(db);
    std::vector<Row> after = db.query(
        "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
        "ORDER BY name");
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the length
    // of the first.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].values(), after[i].values());
}

TEST_F(LoggingTriggersTest, ActionsFilterByTargetAndMachine) {
    db.executeScript(R"sql(
INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields)
VALUES ('B', 1, 10, 0, 'company.create', 'company',
        X'000102030405060708090A0B0C0D0E0F', 'insert', '{}'),
       ('A', 2, 10, 0, 'company.edit', 'company',
        X'000102030405060708090A0B0C0D0E0F', 'update', '{}'),
       ('A', 1, 10, 0, 'company.create', 'company',
        X'100102030405060708090A0B0C0D0E0F', 'insert', '{}'),
       ('a', 3, 5, 0, 'company.create', 'company',
        '00010203-0405-0607-0809-0a0b0c0d0e0f', 'insert', '{}');
)sql");
    std::vector<LoggedAction> actions = all();
    std::vector<std::string> ids;
    for (const LoggedAction& a : actions) ids.push_back(a.id());
    // Wall time comes first, which puts a:3 at 5 ahead of the three at 10. Those go by machine and
    // then sequence number, so A:2 precedes B:1.
    EXPECT_EQ(ids, (std::vector<std::string>{"a:3", "A:1", "A:2", "B:1"}));
    // A UUID text target reads as the same id.
    EXPECT_EQ(actions[0].target, actions[2].target);
    Uuid target = actions[2].target;
    EXPECT_EQ(ActionLog::actions(db, target, std::nullopt).size(), 2u);
    // Machine names match by exact letter case: a:3 has the same target but does not count for
    // "A".
    EXPECT_EQ(ActionLog::actions(db, target, std::string("A")).size(), 1u);
    EXPECT_EQ(ActionLog::actions(db, std::nullopt, std::string("a")).size(), 1u);
}

// The rows mix filled and NULL values in grp, seen and origin, so a reader that drops or misplaces
// one of these columns yields an unequal action.
TEST_F(LoggingTriggersTest, ActionsBeforeAWallAreTheLogsEarlierActionsInItsOrder) {
    db.executeScript(R"sql(
INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, seen, origin)
VALUES ('B', 1, 10, 1, 'company.create', 'g1', 'company',
        X'000102030405060708090A0B0C0D0E0F', 'insert', '{"name":"''x''"}', '{"A":1}', 'C'),
       ('A', 2, 10, 1, 'company.edit', NULL, 'company',
        X'000102030405060708090A0B0C0D0E0F', 'update', '{}', NULL, NULL),
       ('A', 1, 10, 0, 'company.create', 'g0', 'company',
        X'100102030405060708090A0B0C0D0E0F', 'insert', '{}', NULL, NULL),
       ('a', 3, 5, 0, 'company.create', NULL, 'company',
        X'200102030405060708090A0B0C0D0E0F', 'insert', '{}', NULL, NULL),
       ('C', 1, 11, 0, 'company.create', NULL, 'company',
        X'300102030405060708090A0B0C0D0E0F', 'insert', '{}', NULL, NULL);
)sql");
    const std::vector<LoggedAction> every = all();
    // The limit is exclusive: the action at 5 is missing for wall 5 and present for 6. Likewise
    // the three at 10 are absent for 10 and arrive together for 11, giving 4.
    const struct {
        std::int64_t wall;
        std::ptrdiff_t count;
    } cases[] = {{5, 0}, {6, 1}, {10, 1}, {11, 4}, {12, 5}};
    for (const auto& c : cases) {
        // Whole actions, every column read as the full reader reads it.
        const std::vector<LoggedAction> expected(every.begin(), every.begin() + c.count);
        EXPECT_EQ(ActionLog::actionsBefore(db, c.wall), expected) << "before " << c.wall;
    }
    ASSERT_EQ(every.size(), 5u);
    // Index 3 is B:1: after a:3 at 5 come A:1, A:2 and B:1, all at 10. It is the one row with an
    // origin.
    EXPECT_EQ(every[3].origin, std::optional<std::string>("C"));
    EXPECT_EQ(every[3].group, std::optional<std::string>("g1"));
}

}  // namespace
}  // namespace quib
