/*
 * Checks how the one row of path_state becomes a PathState record, by storing raw SQL values and
 * reading them back. The values are put in by hand and not through a writer, so the tests pin down
 * the stored forms the reader has to accept. The rule behind them is that reading does not throw
 * on what it cannot use: a missing table, a NULL, a value of another kind or broken JSON reads as
 * absent or empty. The fixture gives each test its own in-memory database.
 */
#include "actionlog/PathState.hpp"

#include <gtest/gtest.h>

#include <string>

#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"

namespace quib {
namespace {

// The result is dereferenced unchecked, so the text must be a full stored time such as 2024-03-01
// 12:00:00.250.
Instant storedAt(const std::string& text) {
    return *parseStoredInstant(text);
}

class PathStateTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    Database& db() { return app->writer(); }

    // A second call changes nothing, so storeColumn can call this each time without losing columns
    // set before.
    void storeRow() { db().execute("INSERT OR IGNORE INTO path_state(id) VALUES (1)"); }
    // A column name cannot be bound as a parameter, so it is quoted into the statement and only
    // the value is bound.
    void storeColumn(const std::string& column, const DatabaseValue& value) {
        storeRow();
        db().execute("UPDATE path_state SET " + quoteIdentifier(column) + " = ? WHERE id = 1",
                     {value});
    }
};

// Three states in turn: a table with no row, a row given only its id, and a database with no such
// table.
TEST_F(PathStateTest, MissingTableOrRowReadsAsTheEmptyRecord) {
    EXPECT_EQ(PathState::read(db()), PathState{});
    storeRow();
    EXPECT_EQ(PathState::read(db()), PathState{});

    auto bare = Database::openInMemory();
    EXPECT_EQ(PathState::read(bare), PathState{});
    EXPECT_FALSE(PathState::joined(bare));
}

TEST_F(PathStateTest, EmptyRecordHasNoValues) {
    PathState state;
    EXPECT_EQ(state.pathId, std::nullopt);
    EXPECT_TRUE(state.pathFrom.empty());
    EXPECT_EQ(state.lastReceiveAt, std::nullopt);
    EXPECT_EQ(state.needsBackup, std::nullopt);
    EXPECT_TRUE(state.ownChecked.empty());
    EXPECT_TRUE(state.behind.empty());
    EXPECT_EQ(state.token, std::nullopt);
}

TEST_F(PathStateTest, JoinedOnlyWithALogJoinRow) {
    EXPECT_FALSE(PathState::joined(db()));
    db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-03-01 09:00:00.000')");
    EXPECT_TRUE(PathState::joined(db()));
}

TEST_F(PathStateTest, EveryColumnReadsBackInItsEncoding) {
    // The row must exist first, since an UPDATE that matches no row changes nothing and reports no
    // error.
    storeRow();
    db().execute(
        "UPDATE path_state SET pathId = 'path-1', pathFrom = '[\"a\",\"b\"]', "
        "lastRunAt = '2024-03-01 12:00:00.250', lastReceiveAt = '2024-03-01 11:00:00.000', "
        "lastSendAt = '2024-03-01 10:00:00.000', lastFoldAt = '2024-02-01 00:00:00.000', "
        "lastError = 'The folder is gone.', unreadableSince = '{\"K\\/a.batch\":1709294400.5}', "
        "ownChecked = '{\"K\\/b.batch\":{\"modified\":1709294400.25,\"size\":120},\"K\\/c\":{}}', "
        "needsBackup = 0, snapshotSentAt = '2024-02-28 08:00:00.000', snapshotSentKey = 'S1', "
        "behind = '{\"K1\":{\"from\":12,\"path\":40},\"K2\":{\"from\":3,\"lost\":9,\"path\":0}}', "
        "emptySeenAt = '2024-01-01 00:00:00.000', backedUpFor = 'S0', "
        "joinBackedUpFor = 'path-1/K', refusedSnapshot = 'S9', "
        "refusedSince = '2024-02-27 07:00:00.000', unverified = '{\"K\\/d\":0}', "
        "probed = 'probe', token = X'01AB', pathIndex = 'header' WHERE id = 1");

    PathState state = PathState::read(db());
    EXPECT_EQ(state.pathId, "path-1");
    EXPECT_EQ(state.pathFrom, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(state.lastRunAt, storedAt("2024-03-01 12:00:00.250"));
    EXPECT_EQ(state.lastReceiveAt, storedAt("2024-03-01 11:00:00.000"));
    EXPECT_EQ(state.lastSendAt, storedAt("2024-03-01 10:00:00.000"));
    EXPECT_EQ(state.lastFoldAt, storedAt("2024-02-01 00:00:00.000"));
    EXPECT_EQ(state.lastError, "The folder is gone.");
    // The stored number is seconds since 1970, so 1709294400.5 is 2024-03-01 12:00:00.500. The
    // escaped slash in the key reads back as a plain one.
    EXPECT_EQ(state.unreadableSince,
              (std::map<std::string, Instant>{{"K/a.batch", storedAt("2024-03-01 12:00:00.500")}}));
    // A Stamp lists size before modified, the reverse of the JSON here. K/c has an empty object
    // and still counts as an id, with neither value known.
    EXPECT_EQ(state.ownChecked, (std::map<std::string, PathState::Stamp>{
                                    {"K/b.batch", {120, 1709294400.25}},
                                    {"K/c", {}},
                                }));
    EXPECT_EQ(state.needsBackup, false);
    EXPECT_EQ(state.snapshotSentAt, storedAt("2024-02-28 08:00:00.000"));
    EXPECT_EQ(state.snapshotSentKey, "S1");
    // The order is from, path, lost. K1 stores no lost and must read it as absent, not as zero.
    EXPECT_EQ(state.behind, (std::map<std::string, PathState::Behind>{
                                {"K1", {12, 40, std::nullopt}},
                                {"K2", {3, 0, 9}},
                            }));
    EXPECT_EQ(state.emptySeenAt, storedAt("2024-01-01 00:00:00.000"));
    EXPECT_EQ(state.backedUpFor, "S0");
    EXPECT_EQ(state.joinBackedUpFor, "path-1/K");
    EXPECT_EQ(state.refusedSnapshot, "S9");
    EXPECT_EQ(state.refusedSince, storedAt("2024-02-27 07:00:00.000"));
    EXPECT_EQ(state.unverified,
              (std::map<std::string, Instant>{{"K/d", storedAt("1970-01-01 00:00:00.000")}}));
    EXPECT_EQ(state.probed, "probe");
    EXPECT_EQ(state.token, (Blob{0x01, 0xAB}));
    EXPECT_EQ(state.pathIndex, "header");

    // The 0 above read as false and 1 reads as true; NULL stays a third state, absent.
    storeColumn("needsBackup", std::int64_t{1});
    EXPECT_EQ(PathState::read(db()).needsBackup, true);
}

// One bad member empties the whole map, not just its own id. An unknown key is passed over and a
// null size counts as none. 12.0 is taken as the integer 12, but 9223372036854775808 is one more
// than a signed 64-bit integer holds, so that text reads as empty.
TEST_F(PathStateTest, OwnCheckedReadsBothStoredForms) {
    struct Case {
        const char* stored;
        std::map<std::string, PathState::Stamp> expected;
    };
    const Case cases[] = {
        {R"({"a":{"size":5}})", {{"a", {5, std::nullopt}}}},
        {R"({"a":{"modified":2.5,"other":true}})", {{"a", {std::nullopt, 2.5}}}},
        {R"({"a":{"size":null}})", {{"a", {}}}},
        // The older form: a list of ids, each once.
        {R"(["a","b","a"])", {{"a", {}}, {"b", {}}}},
        {"[]", {}},
        {"{}", {}},
        {R"({"a":{"size":"big"}})", {}},
        {R"({"a":5})", {}},
        {R"(["a",1])", {}},
        {"not json", {}},
        {"42", {}},
        // The form the pass writes, and texts close to it that only the full reader takes
        // as they are, or refuses.
        {R"({"K\/a":{"modified":1709294400.25,"size":120},"K\/b":{},"K\/c":{"size":0}})",
         {{"K/a", {120, 1709294400.25}}, {"K/b", {}}, {"K/c", {0, std::nullopt}}}},
        {R"({"a":{"modified":-5e2,"size":-4}})", {{"a", {-4, -500.0}}}},
        {R"({"b":{"size":1},"a":{"size":2}})", {{"a", {2, std::nullopt}}, {"b", {1, std::nullopt}}}},
        {R"({"a\"b":{"size":1},"\u00e9":{"size":2}})",
         {{"a\"b", {1, std::nullopt}}, {"\u00e9", {2, std::nullopt}}}},
        {R"({"a":{"size":12.0}})", {{"a", {12, std::nullopt}}}},
        {R"({ "a" : { "size" : 3 } })", {{"a", {3, std::nullopt}}}},
        {R"({"a":{"modified":01}})", {}},
        {R"({"a":{"size":9223372036854775808}})", {}},
        {R"({"a":{"size":1},})", {}},
        {R"({"a":{"size":1}}x)", {}},
        {R"({"a":{"modified":1,}})", {}},
    };
    for (const auto& c : cases) {
        storeColumn("ownChecked", std::string(c.stored));
        EXPECT_EQ(PathState::read(db()).ownChecked, c.expected) << c.stored;
    }
    storeColumn("ownChecked", std::monostate{});
    EXPECT_TRUE(PathState::read(db()).ownChecked.empty());
}

// Valid JSON is not enough: 1e300 is a legal number but far too many seconds for a time, and a
// fractional from is refused as well.
TEST_F(PathStateTest, UndecodableCollectionsReadAsEmpty) {
    struct Case {
        const char* column;
        const char* stored;
    };
    const Case cases[] = {
        {"pathFrom", "not json"},
        {"pathFrom", R"(["a",2])"},
        {"pathFrom", R"({"a":"b"})"},
        {"unverified", "not json"},
        {"unverified", R"({"a":"yesterday"})"},
        {"unverified", R"(["a"])"},
        {"unreadableSince", R"({"a":1e300})"},
        {"behind", R"({"K":{"from":1}})"},  // "path" is required
        {"behind", R"({"K":{"path":1}})"},  // so is "from"
        {"behind", R"({"K":{"from":1.5,"path":2}})"},
        {"behind", "[]"},
    };
    // All four collections are checked after each case, so a bad value in one column must not show
    // up in another. The column goes back to NULL at the end, so no case sees the text of the one
    // before.
    for (const auto& c : cases) {
        storeColumn(c.column, std::string(c.stored));
        PathState state = PathState::read(db());
        EXPECT_TRUE(state.pathFrom.empty()) << c.column << " " << c.stored;
        EXPECT_TRUE(state.unverified.empty()) << c.column << " " << c.stored;
        EXPECT_TRUE(state.unreadableSince.empty()) << c.column << " " << c.stored;
        EXPECT_TRUE(state.behind.empty()) << c.column << " " << c.stored;
        storeColumn(c.column, std::monostate{});
    }
}

// These values keep their own kind in the row: X'07' is a blob where text belongs, and the last
// two are text where an integer and a blob belong. 'yesterday' is text as it should be, but not a
// time.
TEST_F(PathStateTest, ValuesOfAnotherKindReadAsAbsent) {
    storeRow();
    db().execute(
        "UPDATE path_state SET pathId = X'07', lastReceiveAt = 'yesterday', needsBackup = 'yes', "
        "token = 'text' WHERE id = 1");
    PathState state = PathState::read(db());
    EXPECT_EQ(state.pathId, std::nullopt);
    EXPECT_EQ(state.lastReceiveAt, std::nullopt);
    EXPECT_EQ(state.needsBackup, std::nullopt);
    EXPECT_EQ(state.token, std::nullopt);
}

}  // namespace
}  // namespace quib
