/*
 * Exercises the SQLite wrapper from the caller's side: binding and typed reads, errors,
 * transactions, hooks, schema queries, backup and opening files. The fixture gives each test its
 * own in-memory database holding an empty item table, so tests neither share rows nor depend on
 * their order. Most tests write through execute or a prepared Statement, then read back through
 * query, scalar or Row and compare. Refused operations are expected to surface as DatabaseError,
 * often followed by a count showing what was left in the table. The last test works without the
 * fixture because it needs real files.
 */
#include "database/Database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "database/Transaction.hpp"
#include "support/Uuid.hpp"

namespace quib {
namespace {

class DatabaseTest : public ::testing::Test {
protected:
    // Runs after the db member has been opened and before the test body. The four columns take an
    // integer, text, a real and a blob, so one table serves most tests.
    void SetUp() override {
        db.executeScript(
            "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, amount REAL, "
            "data BLOB)");
    }
    Database db = Database::openInMemory();
};

TEST_F(DatabaseTest, BoundValuesComeBackWithTheirStorageClass) {
    // The text holds a quote and a semicolon on purpose: it is bound as a value, never spliced
    // into the SQL, so it must come back character for character.
    db.execute("INSERT INTO item(id, name, amount, data) VALUES (?, ?, ?, ?)",
               {std::int64_t{1}, std::string("it's; DROP TABLE item"), 2.5, Blob{0x0A, 0x1B}});
    // std::monostate stands for NULL here, while an empty Blob is a value of its own.
    db.execute("INSERT INTO item(id, name, amount, data) VALUES (?, ?, ?, ?)",
               {std::int64_t{2}, std::monostate{}, std::monostate{}, Blob{}});
    std::vector<Row> rows = db.query("SELECT id, name, amount, data FROM item ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].integer("id"), 1);
    EXPECT_EQ(rows[0].text("name"), "it's; DROP TABLE item");
    EXPECT_EQ(rows[0].real("amount"), 2.5);
    EXPECT_EQ(rows[0].blob("data"), (Blob{0x0A, 0x1B}));
    EXPECT_TRUE(isNull(rows[1].value("name")));
    EXPECT_FALSE(rows[1].optionalText("name").has_value());
    // An empty blob stays a blob, not NULL.
    EXPECT_EQ(db.scalar("SELECT typeof(data) FROM item WHERE id = 2"), DatabaseValue("blob"));
    EXPECT_TRUE(db.tableExists("item"));
}

// A table is found only under the name it was made with, in the main schema, and never as a
// view, a temporary table or the schema's own table.
TEST_F(DatabaseTest, TableExistsAnswersAsTheSchemaTableDoes) {
    // Each extra object puts a tempting name in reach. AUTOINCREMENT makes SQLite create
    // sqlite_sequence, an ordinary row of type table in sqlite_master, hence its true below. The
    // view and the index are listed there under other types, and the temporary table is listed in
    // the temp schema instead.
    db.executeScript(
        "CREATE TABLE \"Mixed Case\" (id INTEGER PRIMARY KEY AUTOINCREMENT);"
        "CREATE VIEW item_view AS SELECT id FROM item;"
        "CREATE TEMP TABLE scratch_only (id INTEGER);"
        "CREATE INDEX item_name ON item(name)");
    // ITEM is expected to be absent although SQL itself would resolve it to item: the comparison
    // on name is exact, byte for byte.
    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"item", true},           {"ITEM", false},          {"Mixed Case", true},
        {"mixed case", false},    {"item_view", false},     {"scratch_only", false},
        {"item_name", false},     {"sqlite_master", false}, {"sqlite_schema", false},
        {"sqlite_sequence", true}, {"SQLITE_SEQUENCE", false}, {"", false},
        {"no_such", false},
    };
    for (const auto& c : cases) {
        // Asks the schema table directly, so the expected column is checked against SQLite itself
        // before tableExists is held to the same answer.
        const bool inSchemaTable =
            db.scalarInteger("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' "
                             "AND name = ?)",
                             {std::string(c.name)}) != 0;
        EXPECT_EQ(inSchemaTable, c.exists) << c.name;
        EXPECT_EQ(db.tableExists(c.name), c.exists) << c.name;
    }
}

// Values bound in place are read where they stand: each kind must be written as bindAll
// writes it, and a kept statement used again must read only its new values.
TEST_F(DatabaseTest, ValuesBoundInPlaceAreWrittenAsCopiedOnesAre) {
    // Column a has no declared type, so SQLite applies no conversion and the typeof check below
    // sees the kinds exactly as bound.
    db.execute("CREATE TABLE t (k INTEGER PRIMARY KEY, a)");
    // The explicit length 3 keeps the zero byte inside the last string; without it the text would
    // end after x. The empty string and empty blob must stay distinct from NULL.
    const std::vector<DatabaseValue> values{
        std::string("it's a text"), std::string(),    Blob{1, 2, 3}, Blob{},
        std::monostate{},           std::int64_t{-7}, 2.5,           std::string("x\0y", 3)};
    const std::string sql = "INSERT INTO t (k, a) VALUES (?, ?)";
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Each row's values live only for their own use of the kept statement.
        auto row = std::make_unique<std::vector<DatabaseValue>>(
            std::vector<DatabaseValue>{static_cast<std::int64_t>(k), values[k]});
        // Declared after row, so it is destroyed first at the end of each pass, and the values it
        // refers to outlive it.
        Statement statement = db.prepare(sql);
        statement.bindAllInPlace(*row);
        statement.run();
    }
    std::vector<DatabaseValue> read;
    for (const Row& row : db.query("SELECT a FROM t ORDER BY k")) read.push_back(row[0]);
    EXPECT_EQ(read, values);
    EXPECT_EQ(db.scalar("SELECT group_concat(typeof(a), ' ') FROM t"),
              DatabaseValue("text text blob blob null integer real text"));

    // The SQL has two placeholders and gets one value, which must be refused.
    Statement statement = db.prepare(sql);
    const std::vector<DatabaseValue> tooFew{std::int64_t{99}};
    EXPECT_THROW(statement.bindAllInPlace(tooFew), DatabaseError);
}

// A long scan reads every row into one set of slots: each row must come back
// whole whatever the row before it held in each column.
TEST_F(DatabaseTest, ReusedValueSlotsTakeEachRowsOwnKinds) {
    db.execute("CREATE TABLE t (a)");
    // Neighbours differ in length or kind: a long text before a short one would expose leftover
    // characters, and text, NULL, blob and numbers follow each other to force a slot to change
    // kind.
    const std::vector<DatabaseValue> rows{std::string("a longer text than the next"),
                                          std::string("short"),
                                          std::monostate{},
                                          Blob{1, 2, 3},
                                          std::int64_t{7},
                                          2.5,
                                          std::string("x")};
    for (const DatabaseValue& value : rows) db.execute("INSERT INTO t (a) VALUES (?)", {value});
    Statement statement = db.prepare("SELECT a FROM t ORDER BY rowid");
    // Kept outside the loop so every step refills the same vector. Each value is copied into read
    // before the next step overwrites it.
    std::vector<DatabaseValue> slots;
    std::vector<DatabaseValue> read;
    while (statement.step()) {
        statement.readValues(slots);
        ASSERT_EQ(slots.size(), 1u);
        read.push_back(slots[0]);
    }
    EXPECT_EQ(read, rows);
}

TEST_F(DatabaseTest, NamedParametersAndUuidsBind) {
    Uuid id = Uuid::random();
    Statement statement = db.prepare("INSERT INTO item(id, data) VALUES (:id, :data)");
    // Parameter names include their colon, and bind returns something that can be chained.
    statement.bind(":id", std::int64_t{7}).bind(":data", id);
    statement.run();
    EXPECT_EQ(db.queryRow("SELECT data FROM item")->uuid("data"), id);
    Statement other = db.prepare("SELECT :a");
    EXPECT_THROW(other.bind(":missing", 1), DatabaseError);
}

TEST_F(DatabaseTest, ErrorsCarrySqliteMessageAndCode) {
    try {
        // The table is missing, so SQLite rejects the statement with its general error code and
        // names the table in the message.
        db.execute("INSERT INTO nowhere VALUES (1)");
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_ERROR);
        EXPECT_NE(std::string(error.what()).find("no such table: nowhere"), std::string::npos);
    }
    db.execute("INSERT INTO item(id) VALUES (1)");
    try {
        db.execute("INSERT INTO item(id) VALUES (1)");
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        // code() is the extended code, which tells a primary key clash from other constraint
        // failures: 1555 is 19 + 6 * 256, where 19 is the plain SQLITE_CONSTRAINT.
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
    // A wrong count of values is refused before anything runs.
    EXPECT_THROW(db.execute("INSERT INTO item(id) VALUES (?)", {}), DatabaseError);
}

TEST_F(DatabaseTest, TypedReadsRefuseOtherKindsAndMissingColumns) {
    db.execute("INSERT INTO item(id, name) VALUES (1, 'x')");
    // The query leaves out amount, so reading it throws even though the table has that column:
    // lookup goes by the columns of the result.
    Row row = *db.queryRow("SELECT id, name FROM item");
    EXPECT_THROW(row.integer("name"), DatabaseError);
    EXPECT_THROW(row.text("amount"), DatabaseError);
    EXPECT_THROW(row.uuid("name"), DatabaseError);
    EXPECT_FALSE(row.has("amount"));
}

TEST_F(DatabaseTest, TransactionRollsBackWhenLeftByAnException) {
    // The exception must reach the caller with its own type, after the insert has been undone and
    // the transaction closed.
    EXPECT_THROW(writeTransaction(db,
                                  [&] {
                                      db.execute("INSERT INTO item(id) VALUES (1)");
                                      throw std::runtime_error("stop");
                                  }),
                 std::runtime_error);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM item"), 0);
    // Reusing id 1 works only because the first insert left nothing behind.
    writeTransaction(db, [&] { db.execute("INSERT INTO item(id) VALUES (1)"); });
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM item"), 1);
}

TEST_F(DatabaseTest, SavepointUndoesOnlyItsOwnPart) {
    Transaction transaction(db);
    db.execute("INSERT INTO item(id) VALUES (1)");
    {
        // Left without release, so row 2 is undone while row 1, written earlier in the outer
        // transaction, stays.
        Savepoint savepoint(db);
        db.execute("INSERT INTO item(id) VALUES (2)");
    }
    {
        Savepoint savepoint(db);
        db.execute("INSERT INTO item(id) VALUES (3)");
        // Release keeps row 3, but it becomes permanent only with the outer commit. The result is
        // ids 1 and 3.
        savepoint.release();
    }
    transaction.commit();
    std::vector<Row> rows = db.query("SELECT id FROM item ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].integer("id"), 1);
    EXPECT_EQ(rows[1].integer("id"), 3);
}

TEST_F(DatabaseTest, HooksAreSharedAndRemovable) {
    int firstSeen = 0;
    int secondSeen = 0;
    int commits = 0;
    int rollbacks = 0;
    auto first = db.addUpdateHook([&](UpdateOperation op, std::string_view table, std::int64_t) {
        if (op == UpdateOperation::insert && table == "item") ++firstSeen;
    });
    db.addUpdateHook([&](UpdateOperation, std::string_view, std::int64_t) { ++secondSeen; });
    db.addCommitHook([&] {
        ++commits;
        // False lets the commit go ahead; the next test returns true to stop it.
        return false;
    });
    db.addRollbackHook([&] { ++rollbacks; });
    db.execute("INSERT INTO item(id) VALUES (1)");
    db.removeHook(first);
    db.execute("UPDATE item SET name = 'x'");
    EXPECT_EQ(firstSeen, 1);
    // The second hook saw the insert and the update. Outside a transaction each statement commits
    // by itself, which also gives two commits.
    EXPECT_EQ(secondSeen, 2);
    EXPECT_EQ(commits, 2);
    {
        // Goes out of scope without commit, so the delete is rolled back, the rollback hook fires
        // once and the row survives.
        Transaction transaction(db);
        db.execute("DELETE FROM item");
    }
    EXPECT_EQ(rollbacks, 1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM item"), 1);
}

TEST_F(DatabaseTest, CommitHookCanTurnCommitIntoRollback) {
    db.addCommitHook([] { return true; });
    EXPECT_THROW(db.execute("INSERT INTO item(id) VALUES (1)"), DatabaseError);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM item"), 0);
}

TEST_F(DatabaseTest, IdentifiersFromDataAreCheckedAndQuoted) {
    // After C++ and SQL unescaping the column is named we"ird, with one quote; the checked form
    // doubles it again.
    db.executeScript("CREATE TABLE odd (\"we\"\"ird\" TEXT)");
    EXPECT_EQ(db.checkedColumn("item", "name"), "\"name\"");
    EXPECT_EQ(db.checkedColumn("odd", "we\"ird"), "\"we\"\"ird\"");
    // A name that is not in the schema is refused instead of being quoted and passed on.
    EXPECT_THROW(db.checkedColumn("item", "name; DROP TABLE item"), DatabaseError);
    EXPECT_THROW(db.checkedColumn("nowhere", "name"), DatabaseError);
    EXPECT_EQ(db.checkedTable("item"), "\"item\"");
    EXPECT_THROW(db.checkedTable("item\"; --"), DatabaseError);
    EXPECT_EQ(quoteLiteral("it's"), "'it''s'");
}

TEST_F(DatabaseTest, ColumnsAndForeignKeysAreReadFromTheSchema) {
    db.executeScript(
        "CREATE TABLE child (id TEXT PRIMARY KEY NOT NULL, parent INTEGER NOT NULL DEFAULT 0 "
        "REFERENCES item(id) ON DELETE CASCADE)");
    std::vector<ColumnInfo> columns = db.columns("child");
    ASSERT_EQ(columns.size(), 2u);
    // The last number is the place in the primary key: 1 for id, 0 for a column outside it. A
    // default is kept as its SQL text, so parent has "0" and id has none.
    EXPECT_EQ(columns[0], (ColumnInfo{"id", "TEXT", true, std::nullopt, 1}));
    EXPECT_EQ(columns[1], (ColumnInfo{"parent", "INTEGER", true, "0", 0}));
    std::vector<ForeignKeyInfo> keys = db.foreignKeys("child");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].table, "item");
    EXPECT_EQ(keys[0].from, "parent");
    EXPECT_EQ(keys[0].onDelete, "CASCADE");
    // An unknown table yields an empty list here, whereas checkedColumn throws for one.
    EXPECT_TRUE(db.columns("nowhere").empty());
}

TEST_F(DatabaseTest, OnlineBackupCopiesEveryPage) {
    db.execute("INSERT INTO item(id, name) VALUES (1, 'kept')");
    Database copy = Database::openInMemory();
    db.backupTo(copy);
    EXPECT_EQ(copy.scalar("SELECT name FROM item"), DatabaseValue("kept"));
    // Writing to the copy afterwards shows the two are independent: the source still counts one
    // row.
    copy.execute("INSERT INTO item(id) VALUES (2)");
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM item"), 1);
}

TEST(DatabaseOpenTest, OpensFilesReadOnlyOrFailsClearly) {
    auto folder =
        std::filesystem::temp_directory_path() / ("quib-db-open-" + Uuid::random().text());
    std::filesystem::create_directories(folder);
    std::string path = (folder / "quib.sqlite").string();
    {
        // Creates the file the read-only part needs; the scope closes it before it is opened
        // again. SQLite keeps foreign key enforcement per connection.
        Database db = Database::open(path);
        db.executeScript("CREATE TABLE t (x)");
        EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 1);
    }
    {
        Database::OpenOptions options;
        options.readOnly = true;
        Database db = Database::open(path, options);
        // Opening read-only succeeds, and the failure comes at the write.
        EXPECT_THROW(db.execute("INSERT INTO t VALUES (1)"), DatabaseError);
    }
    Database::OpenOptions noCreate;
    noCreate.create = false;
    EXPECT_THROW(Database::open((folder / "missing.sqlite").string(), noCreate), DatabaseError);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quib
