/*
 * Tests how compaction heads are keyed, read and compared, and which rows a snapshot takes. A head
 * arrives by two paths: from a logged action, which headAction builds out of a map of column names
 * to SQL literals, and from a snapshot_head row, which insertHead writes. The action path refuses
 * a head with bad columns, while the row path is more forgiving, so the same text can end
 * differently in each.
 */
#include <gtest/gtest.h>

#include "actionlog/ActionLog.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/CompactionHead.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"

namespace quib::CompactionHeadTest {
namespace {

using Compaction::Head;

// Joins ten hex digits of the maker to the cut: 1A2B3C4D5E gives 1A2B, then 3C4 after a fixed 4
// and D5E after a fixed 8, and 1'700'000'000'000 in hex is 018BCFE56800. The maker and cut in
// goodHead lead to this same key.
const std::string snapshot = "00000000-1A2B-43C4-8D5E-018BCFE56800";

// A text as an SQL literal, inner quotes doubled.
std::string quoted(const std::string& text) {
    std::string literal = "'";
    for (char c : text) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

// The defaults make an action that reads as a head once it is given good literals, so a test
// changes just the part it is about.
ActionSync::Wire headAction(std::map<std::string, std::string> literals,
                            std::string kind = "snapshot.head") {
    return ActionSync::Wire(ActionSync::Wire::Values{.machine = snapshot,
                                                     .seq = 1,
                                                     .atWall = 1'700'000'000'000,
                                                     .atCount = -1,
                                                     .kind = std::move(kind),
                                                     .table = "snapshot_head",
                                                     .target = *Uuid::parse(snapshot),
                                                     .op = "insert",
                                                     .fields = encodeFieldsJSON(literals)});
}

// Values are SQL text, not plain values: numbers stand bare, texts go through quoted, and the id
// is a blob literal of the key's digits without dashes. Callers get a map of their own to change.
std::map<std::string, std::string> goodHead() {
    return {{"id", "X'000000001A2B43C48D5E018BCFE56800'"},
            {"cut", "1700000000000"},
            {"maker", quoted("1A2B3C4D-5E00-4000-8000-000000000000")},
            {"covers", quoted(R"({"A":5,"B":2})")},
            {"walls", quoted(R"({"A":1699999999000})")},
            {"folded", quoted(R"({"A":["0000000000000000001-0000000000000000005-A.quibbatch"]})")},
            {"createdAt", quoted("2023-11-14T22:13:20Z")},
            {"updatedAt", quoted("2023-11-14T22:13:20Z")}};
}

TEST(CompactionHeadTest, SnapshotKeysCarryMakerDigitsAndTheCut) {
    struct Case {
        std::string maker;
        std::int64_t cut;
        std::string key;
    };
    // Maker digits are raised to upper case, so the first two cases share a key. Neither "memory"
    // nor ten hex digits without dashes supply any digits: both leave zeros, with the fixed 4 and
    // 8 still in place.
    const std::vector<Case> cases = {
        {"1a2b3c4d-5e6f-4000-8000-000000000000", 1'700'000'000'000, snapshot},
        {"1A2B3C4D-5E6F-4000-8000-000000000000", 1'700'000'000'000, snapshot},
        {"memory", 1'700'000'000'000, "00000000-0000-4000-8000-018BCFE56800"},
        {"1a2b3c4d5e", 1'700'000'000'000, "00000000-0000-4000-8000-018BCFE56800"},
        {"FFFFFFFF-FFFF-4FFF-8FFF-FFFFFFFFFFFF", 0, "00000000-FFFF-4FFF-8FFF-000000000000"},
    };
    for (const Case& c : cases) {
        const std::string key = Compaction::snapshotKey(c.maker, c.cut);
        EXPECT_EQ(key, c.key) << c.maker;
        EXPECT_TRUE(Compaction::isSnapshotKey(key)) << key;
    }
}

TEST(CompactionHeadTest, HeadsReadFromTheirActionOrNotAtAll) {
    const std::optional<Head> head = Head::fromWire(headAction(goodHead()));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->key, snapshot);
    EXPECT_EQ(head->cut, 1'700'000'000'000);
    EXPECT_EQ(head->maker, "1A2B3C4D-5E00-4000-8000-000000000000");
    EXPECT_EQ(head->covers, (std::map<std::string, std::int64_t>{{"A", 5}, {"B", 2}}));
    EXPECT_EQ(head->walls, (std::map<std::string, std::int64_t>{{"A", 1'699'999'999'000}}));
    EXPECT_EQ(head->folded, (std::map<std::string, std::vector<std::string>>{
                                {"A", {"0000000000000000001-0000000000000000005-A.quibbatch"}}}));

    struct Case {
        std::string what;
        std::string column;
        std::optional<std::string> literal;  // none: the column is left out
        bool reads;
    };
    // A folded that is missing, NULL, broken or wrongly shaped doesn't cost the head its reading.
    // The other columns here are strict, and one bad value refuses the whole head: 1700000000000
    // in quotes is a text, so it is no cut. A maker may also be a blob if its bytes are UTF-8:
    // X'4D' is M, while the byte FF occurs in no UTF-8 text.
    const std::vector<Case> cases = {
        {"empty covers object", "covers", quoted("{}"), true},
        {"maker as UTF-8 bytes", "maker", "X'4D'", true},
        {"no folded", "folded", std::nullopt, true},
        {"folded NULL", "folded", "NULL", true},
        {"folded not JSON", "folded", quoted("{"), true},
        {"folded of numbers", "folded", quoted(R"({"A":[1]})"), true},
        {"walls not JSON", "walls", quoted("{\"A\":"), false},
        {"walls empty", "walls", quoted(""), false},
        {"covers a list", "covers", quoted("[1]"), false},
        {"covers of texts", "covers", quoted(R"({"A":"5"})"), false},
        {"covers NULL", "covers", "NULL", false},
        {"no covers", "covers", std::nullopt, false},
        {"cut as text", "cut", quoted("1700000000000"), false},
        {"no cut", "cut", std::nullopt, false},
        {"maker not UTF-8", "maker", "X'FF'", false},
        {"maker a number", "maker", "7", false},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> literals = goodHead();
        if (c.literal) {
            literals[c.column] = *c.literal;
        } else {
            // Erasing the key leaves the column out of the action, a different case from the
            // literal NULL.
            literals.erase(c.column);
        }
        const std::optional<Head> read = Head::fromWire(headAction(literals));
        EXPECT_EQ(read.has_value(), c.reads) << c.what;
        // A list of the wrong kind must leave nothing behind: {"A":[1]} gives no entry for A, not
        // A with an empty list.
        if (read && c.column == "folded") {
            EXPECT_TRUE(read->folded.empty()) << c.what;
        }
        if (read && c.column == "covers") {
            EXPECT_TRUE(read->covers.empty()) << c.what;
        }
    }
    EXPECT_FALSE(Head::fromWire(headAction(goodHead(), "company.snapshot")));
    // Fields that aren't JSON, and JSON holding a value that isn't an SQL literal, must both give
    // no head rather than throw.
    ActionSync::Wire unreadable = headAction(goodHead());
    unreadable.fields = "{";
    EXPECT_FALSE(Head::fromWire(unreadable));
    unreadable.fields = R"({"cut":"no literal"})";
    EXPECT_FALSE(Head::fromWire(unreadable));
}

TEST(CompactionHeadTest, CoveringAnotherHead) {
    auto headCovering = [](std::map<std::string, std::int64_t> covers) {
        Head head;
        head.covers = std::move(covers);
        return head;
    };
    struct Case {
        std::map<std::string, std::int64_t> mine;
        std::map<std::string, std::int64_t> other;
        bool covers;
    };
    // A name missing from mine counts as 0: B at 0 and A at -3 are covered without being listed, B
    // at 1 isn't. Equal numbers cover, and one name that falls short is enough to fail.
    const std::vector<Case> cases = {
        {{{"A", 5}}, {{"A", 5}, {"B", 0}}, true},
        {{{"A", 5}}, {{"A", 6}}, false},
        {{{"A", 5}}, {{"B", 1}}, false},
        {{{"A", 5}}, {}, true},
        {{}, {{"A", -3}}, true},
        {{{"A", 9}, {"B", 4}}, {{"A", 2}, {"B", 4}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(headCovering(c.mine).coversAll(headCovering(c.other)), c.covers);
    }
}

constexpr const char* headTable =
    "CREATE TABLE snapshot_head (\n"
    "    id BLOB PRIMARY KEY NOT NULL, cut INTEGER NOT NULL, maker TEXT NOT NULL, covers TEXT "
    "NOT NULL,\n"
    "    walls TEXT NOT NULL, createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL);";

// Stores covers and walls as given, broken JSON included. The key must parse as a UUID, since the
// optional is dereferenced unchecked.
void insertHead(Database& db, const std::string& key, std::int64_t cut, const std::string& covers,
                const std::string& walls) {
    db.execute(
        "INSERT INTO snapshot_head (id, cut, maker, covers, walls, createdAt, updatedAt) "
        "VALUES (?, ?, 'M', ?, ?, 't', 't')",
        {columnValue(*Uuid::parse(key)), cut, covers, walls});
}

TEST(CompactionHeadTest, TheLatestHeadIsTheRowOfTheGreatestCut) {
    Database db = Database::openInMemory();
    db.executeScript(headTable);
    EXPECT_EQ(Compaction::latestHead(db), std::nullopt);

    // The greatest cut goes in between the other two, so neither the first nor the last inserted
    // row passes for the latest.
    insertHead(db, "00000000-0000-4000-8000-000000000001", 1, R"({"A":3})", "{}");
    insertHead(db, "00000000-0000-4000-8000-000000000009", 9, "{}", R"({"A":7})");
    insertHead(db, "00000000-0000-4000-8000-000000000005", 5, R"({"A":5})", "{}");
    std::optional<Head> latest = Compaction::latestHead(db);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->key, "00000000-0000-4000-8000-000000000009");
    EXPECT_EQ(latest->cut, 9);
    EXPECT_EQ(latest->maker, "M");
    EXPECT_TRUE(latest->covers.empty());
    EXPECT_EQ(latest->walls, (std::map<std::string, std::int64_t>{{"A", 7}}));
    // A database made before the folded column reads heads with nothing folded.
    EXPECT_TRUE(latest->folded.empty());

    // latestHead has already run on this connection without the column, and has to notice it now.
    db.executeScript("ALTER TABLE snapshot_head ADD COLUMN folded TEXT");
    db.execute("UPDATE snapshot_head SET folded = ? WHERE cut = 9",
               {std::string(R"({"A":["n"]})")});
    EXPECT_EQ(Compaction::latestHead(db)->folded,
              (std::map<std::string, std::vector<std::string>>{{"A", {"n"}}}));
    // From a row these come out empty, whereas Head::fromWire refuses a list in covers and an
    // empty walls.
    db.execute("UPDATE snapshot_head SET folded = '{', covers = '[1]', walls = '' WHERE cut = 9");
    latest = Compaction::latestHead(db);
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->folded.empty());
    EXPECT_TRUE(latest->covers.empty());
    EXPECT_TRUE(latest->walls.empty());
    // JSON that breaks off in covers throws, unlike the same damage in folded, which is still in
    // the row.
    db.execute("UPDATE snapshot_head SET covers = '{\"A\":' WHERE cut = 9");
    EXPECT_THROW(Compaction::latestHead(db), JsonParseError);
}

TEST(CompactionHeadTest, SnapshotRowsAreLiteralFieldsInColumnOrder) {
    Database db = Database::openInMemory();
    // The last column has a quote inside its name, so the name needs escaping both as an SQL
    // identifier and as a JSON key.
    db.executeScript(
        "CREATE TABLE time_entry (id BLOB PRIMARY KEY, note TEXT, copiedFromId BLOB, "
        "linkCopy INTEGER NOT NULL, rate REAL, \"odd\"\"name\" TEXT);"
        "CREATE TABLE decision (id BLOB PRIMARY KEY, createdAt TEXT NOT NULL);");
    const Uuid first = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const Uuid second = *Uuid::parse("00000000-0000-4000-8000-000000000002");
    db.execute("INSERT INTO time_entry VALUES (?, 'it''s', NULL, 0, 0.1, NULL)",
               {columnValue(second)});
    db.execute("INSERT INTO time_entry VALUES (?, NULL, ?, 0, 1.0, 'x')",
               {columnValue(first), columnValue(second)});
    // Left out of the snapshot because linkCopy is 1. Having a copiedFromId isn't the reason: the
    // row of first has one too and is kept.
    db.execute("INSERT INTO time_entry VALUES (?, 'copy', ?, 1, NULL, NULL)",
               {columnValue(Uuid::random()), columnValue(first)});

    const std::vector<Row> rows = Compaction::snapshotRowsSQL(db, LoggedTable::timeEntry);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].uuid("id"), first);
    EXPECT_EQ(rows[0].optionalUuid("copiedFromId"), second);
    // Values are SQL literals held as JSON texts, NULL included. Keys stand in order of name, so
    // copiedFromId precedes id although the table declares id first. 1.0 keeps its point, which
    // makes it a real and not an integer.
    EXPECT_EQ(rows[0].text("fields"),
              R"({"copiedFromId":"X'00000000000040008000000000000002'",)"
              R"("id":"X'00000000000040008000000000000001'","linkCopy":"0","note":"NULL",)"
              R"("odd\"name":"'x'","rate":"1.0"})");
    EXPECT_EQ(
        rows[1].text("fields"),
        R"({"copiedFromId":"NULL","id":"X'00000000000040008000000000000002'",)"
        R"("linkCopy":"0","note":"'it''s'","odd\"name":"NULL","rate":"0.10000000000000001"})");
    // 0.1 was written with 17 significant digits, enough to bring back the same double, and the
    // doubled quote becomes single again.
    const auto values = ActionLog::decodeFields(rows[1].text("fields"));
    EXPECT_EQ(values.at("rate"), DatabaseValue(0.1));
    EXPECT_EQ(values.at("note"), DatabaseValue(std::string("it's")));

    // Here createdAt sets the order: second is older and comes first, against both id and
    // insertion order.
    db.execute("INSERT INTO decision VALUES (?, '2024-02-01')", {columnValue(first)});
    db.execute("INSERT INTO decision VALUES (?, '2024-01-01')", {columnValue(second)});
    const std::vector<Row> decisions = Compaction::snapshotRowsSQL(db, LoggedTable::decision);
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[0].uuid("id"), second);
    EXPECT_EQ(decisions[1].uuid("id"), first);
    EXPECT_FALSE(decisions[0].has("copiedFromId"));
}

}  // namespace
}  // namespace quib::CompactionHeadTest
