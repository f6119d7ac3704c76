/*
 * Checks how the path cursor is stored: a change's token and header go into the single path_state
 * row, its listing rows into path_index, and writing and clearing work on the two together. The
 * state row has to exist before a write, or the write does nothing. Within a write, deletes run
 * before upserts, and a failure part-way is undone by the caller's transaction rather than by the
 * write itself. Several tests compare a whole PathCursorChange read back with the one written.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "sync/PathSyncIndex.hpp"

namespace quib::pathSyncIndexTest {
namespace {

// endsGroup is set to false here rather than left unset. The quarter second in `modified` is exact
// in a double, so comparing with == after storage holds.
PathIndexRow fullRow(const std::string& name) {
    PathIndexRow row;
    row.name = name;
    row.type = "batch";
    row.key = "AAAAAAAA-0000-4000-8000-00000000000A";
    row.first = 1;
    row.last = 12;
    row.writer = "AAAAAAAA-0000-4000-8000-00000000000A";
    row.format = 1;
    row.size = 4096;
    row.modified = 1709294400.25;
    row.endsGroup = false;
    row.head = "{\"cut\":0}";
    row.state = "whole";
    row.batch = "0000000000000000001-0000000000000000012-X.quibbatch";
    row.length = 4096;
    return row;
}

PathIndexRow bareRow(const std::string& name, const std::string& type = "claim") {
    PathIndexRow row;
    row.name = name;
    row.type = type;
    return row;
}

Blob bytes(std::initializer_list<std::uint8_t> list) {
    return Blob(list);
}

class PathSyncIndexTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    Database& db() { return app->writer(); }

    // Tests that expect a write to land call this first. OR IGNORE makes a second call change
    // nothing.
    void addStateRow() { db().execute("INSERT OR IGNORE INTO path_state(id) VALUES (1)"); }

    // The cursor as it stands: token, header and rows.
    PathCursorChange stored() {
        // Packs what is stored into a change so that one == covers it. `deleted` stays empty and
        // `rebuilt` false, so the expected change must have them so too, and its rows must be
        // listed in name order, as they are read.
        PathState state = PathState::read(db());
        PathCursorChange now;
        now.token = state.token;
        now.header = state.pathIndex;
        now.upserted = PathSync::readPathIndex(db());
        return now;
    }

    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        for (const PathIndexRow& row : PathSync::readPathIndex(db())) names.push_back(row.name);
        return names;
    }
};

TEST_F(PathSyncIndexTest, EveryFieldComesBackAsWrittenAndTheTokenAndHeaderLandInTheStateRow) {
    addStateRow();
    PathCursorChange change;
    change.token = bytes({0, 1, 2, 0xff});
    change.header = "index v3";
    // endsGroup is false in `a`, true in `b` and unset in `c`, so a store that mixed up false and
    // NULL would fail.
    PathIndexRow truthy = fullRow("b");
    truthy.endsGroup = true;
    change.upserted = {fullRow("a"), truthy, bareRow("c")};
    PathSync::writePathIndex(db(), change);

    EXPECT_EQ(stored(), change);
}

TEST_F(PathSyncIndexTest, ARebuiltIndexWithNoRowsEmptiesTheTableAndKeepsTheNewCursor) {
    addStateRow();
    PathCursorChange first;
    first.token = bytes({1});
    first.header = "old";
    first.upserted = {fullRow("a"), bareRow("b")};
    PathSync::writePathIndex(db(), first);

    PathCursorChange rebuilt;
    rebuilt.token = bytes({2, 2});
    rebuilt.header = "new";
    rebuilt.rebuilt = true;
    PathSync::writePathIndex(db(), rebuilt);

    PathCursorChange expected = rebuilt;
    expected.rebuilt = false;  // what stored() reads back never says so
    EXPECT_EQ(stored(), expected);
}

TEST_F(PathSyncIndexTest, DeletesRunBeforeUpsertsAndAnUpsertReplacesEveryColumn) {
    addStateRow();
    PathCursorChange first;
    first.upserted = {fullRow("a"), fullRow("b"), fullRow("c")};
    PathSync::writePathIndex(db(), first);

    PathCursorChange second;
    // `a` is both deleted and upserted: with upserts first it would be gone, and one row would be
    // left instead of two. Deleting a name that is not stored is no error.
    second.deleted = {"a", "c", "never-there"};
    PathIndexRow renewed = fullRow("a");
    renewed.last = 99;
    second.upserted = {renewed, bareRow("b", "snapshot")};
    PathSync::writePathIndex(db(), second);

    const std::vector<PathIndexRow> rows = PathSync::readPathIndex(db());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], renewed);
    EXPECT_EQ(rows[1], bareRow("b", "snapshot"));
    // The replaced row's absent fields are stored as NULL, not kept from before.
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_index WHERE name = 'b' AND key IS "
                                 "NULL AND first IS NULL AND modified IS NULL AND endsGroup IS "
                                 "NULL AND length IS NULL"),
              1);
    // A change without a token or header clears them: the path handed none.
    EXPECT_EQ(stored().token, std::nullopt);
    EXPECT_EQ(stored().header, std::nullopt);
}

TEST_F(PathSyncIndexTest, WithoutAStateRowNothingIsWritten) {
    PathCursorChange change;
    change.token = bytes({7});
    change.header = "h";
    change.upserted = {fullRow("a")};
    PathSync::writePathIndex(db(), change);

    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_state"), 0);
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_index"), 0);
}

TEST_F(PathSyncIndexTest, RowsReadInByteOrderOfTheNameAndStrangeRowsReadAsTheyCan) {
    addStateRow();
    PathCursorChange change;
    for (const char* name : {"b", "\xc3\xa9", "a", "Z", "B", "a0"}) {
        change.upserted.push_back(bareRow(name));
    }
    PathSync::writePathIndex(db(), change);
    // Rows this system never writes: a NULL type, a NULL name, numbers stored as text.
    db().execute("INSERT INTO path_index(name, type) VALUES ('m', NULL)");
    db().execute("INSERT INTO path_index(name, type) VALUES (NULL, 'batch')");
    db().execute(
        "INSERT INTO path_index(name, type, first, endsGroup) VALUES ('n', 'b', 'x', 'y')");

    // Names compare by bytes: capitals (0x42, 0x5A) before small letters, `a` before the longer
    // `a0`, and é last with 0xC3. Nine rows are in the table and eight are read, as the one
    // without a name is left out.
    EXPECT_EQ(storedNames(),
              (std::vector<std::string>{"B", "Z", "a", "a0", "b", "m", "n", "\xc3\xa9"}));
    const std::vector<PathIndexRow> rows = PathSync::readPathIndex(db());
    // A NULL type reads as an empty string; in the next row, text where a number belongs reads as
    // unset and the row is kept.
    EXPECT_EQ(rows[5], bareRow("m", ""));
    EXPECT_EQ(rows[6], bareRow("n", "b"));
}

TEST_F(PathSyncIndexTest, ClearingForgetsTheTokenTheHeaderAndEveryRow) {
    addStateRow();
    PathCursorChange change;
    change.token = bytes({9});
    change.header = "h";
    change.upserted = {fullRow("a"), fullRow("b")};
    PathSync::writePathIndex(db(), change);

    PathSync::clearPathIndex(db());

    const PathState state = PathState::read(db());
    EXPECT_EQ(state.token, std::nullopt);
    EXPECT_EQ(state.pathIndex, std::nullopt);
    EXPECT_TRUE(PathSync::readPathIndex(db()).empty());
    // The state row itself stays, so a later write still finds it.
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_state"), 1);
}

TEST_F(PathSyncIndexTest, AFailingStatementStopsTheRestAndTheCallersWriteRollsBackWhole) {
    addStateRow();
    PathCursorChange first;
    first.token = bytes({1});
    first.upserted = {fullRow("a")};
    PathSync::writePathIndex(db(), first);
    // ABORT undoes the failing insert alone and leaves the transaction's earlier statements in
    // place. By then `a` is already deleted, so its return below is the work of the rollback in
    // app->write.
    db().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON path_index WHEN NEW.name = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    PathCursorChange failing;
    failing.token = bytes({2});
    failing.deleted = {"a"};
    failing.upserted = {bareRow("bad"), bareRow("after")};
    EXPECT_THROW(app->write([&] { PathSync::writePathIndex(db(), failing); }), DatabaseError);

    EXPECT_EQ(stored(), first);
}

// Opened without AppDatabase, so the tables are not there. Reading, writing and clearing pass
// quietly, even for a rebuild with a row to add, and the write does not create path_index.
TEST(PathSyncIndexWithoutTables, ADatabaseWithoutTheTablesReadsEmptyAndWritesNothing) {
    Database db = Database::openInMemory();
    PathCursorChange change;
    change.token = bytes({1});
    change.rebuilt = true;
    change.upserted = {bareRow("a")};

    EXPECT_TRUE(PathSync::readPathIndex(db).empty());
    EXPECT_NO_THROW(PathSync::writePathIndex(db, change));
    EXPECT_NO_THROW(PathSync::clearPathIndex(db));
    EXPECT_FALSE(db.tableExists("path_index"));
}

}  // namespace
}  // namespace quib::pathSyncIndexTest
