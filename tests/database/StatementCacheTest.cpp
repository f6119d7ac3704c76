/*
 * Exercises the reuse of prepared statements by SQL text on one connection. A Statement borrows
 * its handle until it goes out of scope, so the tests use inner blocks to end one use before the
 * next prepare of the same text. They check that a reused handle carries no old bindings or
 * position, that overlapping uses stay apart, and that schema changes, failed steps and a closed
 * connection are survived.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/Database.hpp"

namespace quib {
namespace {

// GoogleTest builds a new fixture for each test, so no test sees statements kept by another.
class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.executeScript(
            "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO item VALUES (1, 'one'), (2, 'two'), (3, 'three');");
    }

    // Reads column 0 from the current position to the end, so a statement already stepped gives
    // only its remaining rows. std::get throws if a value is not text, NULL included.
    std::vector<std::string> names(Statement& statement) {
        std::vector<std::string> read;
        while (statement.step()) read.push_back(std::get<std::string>(statement.value(0)));
        return read;
    }

    Database db = Database::openInMemory();
    // Binding 2 gives "two" and "three". The tests share this text because reuse depends on the
    // same SQL.
    const std::string byId = "SELECT name FROM item WHERE id >= ? ORDER BY id";
};

TEST_F(StatementCacheTest, ATextPreparedAgainReusesTheKeptStatementWithTheSameRows) {
    sqlite3_stmt* first = nullptr;
    std::vector<std::string> firstRows;
    {
        // The end of this block gives the statement back; without it the second prepare would meet
        // a statement still in use and get another handle.
        Statement statement = db.prepare(byId);
        first = statement.handle();
        statement.bind(1, 2);
        firstRows = names(statement);
    }
    const std::size_t kept = db.keptStatementCount();
    Statement again = db.prepare(byId);
    EXPECT_EQ(again.handle(), first);
    again.bind(1, 2);
    EXPECT_EQ(names(again), firstRows);
    EXPECT_EQ(firstRows, (std::vector<std::string>{"two", "three"}));
    // Taken while the statement is in use again: reuse must neither add an entry nor lower the
    // count.
    EXPECT_EQ(db.keptStatementCount(), kept);
}

TEST_F(StatementCacheTest, AReusedStatementStartsOverWithoutTheLastUsersValues) {
    {
        Statement statement = db.prepare("SELECT ?1, ?2");
        // sqlite3_reset alone keeps bound values, so these would show up in the next use unless
        // the bindings are cleared as well. An unbound parameter reads as NULL, which is what the
        // second use expects.
        statement.bind(1, 5).bind(2, "left behind");
        ASSERT_TRUE(statement.step());
    }
    Statement statement = db.prepare("SELECT ?1, ?2");
    ASSERT_TRUE(statement.step());
    EXPECT_TRUE(isNull(statement.value(0)));
    EXPECT_TRUE(isNull(statement.value(1)));

    // One left in the middle of its rows starts again from the first.
    {
        Statement partway = db.prepare(byId);
        // Two of three rows are read before the block ends, so a handle that was not reset would
        // go on with "three" alone.
        partway.bind(1, 1);
        ASSERT_TRUE(partway.step());
        ASSERT_TRUE(partway.step());
    }
    Statement fresh = db.prepare(byId);
    fresh.bind(1, 1);
    EXPECT_EQ(names(fresh), (std::vector<std::string>{"one", "two", "three"}));
    // The helpers that bind in order see no values of an earlier use either.
    EXPECT_EQ(db.query(byId, {std::int64_t{3}}).size(), 1u);
    EXPECT_EQ(db.query(byId, {std::int64_t{1}}).size(), 3u);
}

TEST_F(StatementCacheTest, TwoLiveUsesOfOneTextEachGetTheirOwnStatement) {
    Statement outer = db.prepare(byId);
    outer.bind(1, 1);
    std::vector<std::string> pairs;
    // The outer walk gives three rows and each inner one gives two, hence six pairs. Sharing one
    // handle would rebind and rewind the outer walk from inside its own loop.
    while (outer.step()) {
        Statement inner = db.prepare(byId);
        EXPECT_NE(inner.handle(), outer.handle());
        inner.bind(1, 2);
        for (const std::string& name : names(inner)) {
            pairs.push_back(std::get<std::string>(outer.value(0)) + "/" + name);
        }
        // A query of the same text inside the loop leaves the outer walk where it was.
        EXPECT_EQ(db.query(byId, {std::int64_t{3}}).size(), 1u);
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"one/two", "one/three", "two/two", "two/three",
                                               "three/two", "three/three"}));
}

TEST_F(StatementCacheTest, AKeptStatementFollowsAChangeOfTheSchema) {
    const std::string everything = "SELECT * FROM item ORDER BY id";
    {
        Statement statement = db.prepare(everything);
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.columnCount(), 2);
    }
    db.executeScript("ALTER TABLE item ADD COLUMN note TEXT DEFAULT 'n'");
    {
        Statement statement = db.prepare(everything);
        ASSERT_TRUE(statement.step());
        // The count is read after the step because SQLite recompiles an outdated statement when it
        // is stepped.
        EXPECT_EQ(statement.columnCount(), 3);
        EXPECT_EQ(statement.value(2), DatabaseValue(std::string("n")));
    }
    // The new table has the old name but no "name" column: the SELECT * text still works with new
    // columns, while byId can no longer be compiled.
    db.executeScript(
        "DROP TABLE item; CREATE TABLE item (id INTEGER PRIMARY KEY, label TEXT, size INTEGER, "
        "extra BLOB); INSERT INTO item VALUES (9, 'nine', 4, NULL);");
    std::vector<Row> rows = db.query(everything);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("label"), "nine");
    EXPECT_EQ(rows[0].integer("size"), 4);
    // A text that no longer fits the schema fails as it would when prepared anew.
    EXPECT_THROW(db.query(byId, {std::int64_t{1}}), DatabaseError);
}

TEST_F(StatementCacheTest, AStatementWhoseStepFailedServesTheNextUse) {
    const std::string insert = "INSERT INTO item(id, name) VALUES (?, ?)";
    // Id 1 exists from SetUp, so the step fails on the primary key. The same text must then insert
    // id 4, with no trace of the error or the old values.
    EXPECT_THROW(db.execute(insert, {std::int64_t{1}, std::string("again")}), DatabaseError);
    db.execute(insert, {std::int64_t{4}, std::string("four")});
    EXPECT_EQ(db.scalar("SELECT name FROM item WHERE id = 4"), DatabaseValue(std::string("four")));
}

TEST_F(StatementCacheTest, TextsMadeOnTheFlyDoNotPileUp) {
    // Each number makes a different text, three times as many as the limit, so entries must be
    // dropped on the way. The last check rules out a cache that stays within its limit by keeping
    // nothing.
    for (int i = 0; i < 3 * static_cast<int>(StatementCache::limit); ++i) {
        EXPECT_EQ(db.scalarInteger("SELECT " + std::to_string(i)), i);
    }
    EXPECT_LE(db.keptStatementCount(), StatementCache::limit);
    EXPECT_GT(db.keptStatementCount(), 0u);
}

TEST_F(StatementCacheTest, AStatementMayOutliveItsConnection) {
    // The optional lets the test destroy the connection while a statement from it is still alive.
    std::optional<Database> connection = Database::openInMemory();
    connection->executeScript("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
    { Statement kept = connection->prepare("SELECT x FROM t ORDER BY x"); }
    Statement live = connection->prepare("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(live.step());
    // The move comes between two steps, so the position has to travel with the handle: row 1 is
    // read before it and row 2 after the connection is gone.
    Statement moved = std::move(live);
    connection.reset();
    // The connection closes once its last statement is done; until then the rows still read.
    ASSERT_TRUE(moved.step());
    EXPECT_EQ(moved.value(0), DatabaseValue(std::int64_t{2}));
}

}  // namespace
}  // namespace quib
