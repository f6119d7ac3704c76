/*
 * Checks how questions are written to and replaced in the log_confusion table. A question built by
 * questionAbout goes into a fresh in-memory or template database through recordConfusion or
 * replaceConfusions, inside a write transaction, and is read back with plain SQL by
 * storedConfusions and storedKinds. The replacing tests start from the rows of storeEveryKind and
 * differ in the set of records they pass: no set, an empty set, or one entry. Two tests look at
 * the text forms alone and need no database.
 */
#include "actionlog/ActionSyncConfusions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "SettleFixture.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::recordUuid;

const Uuid confusedEntry = recordUuid(70);
const Uuid confusedProject = recordUuid(71);

// Builds a question that has no sides and leaves provisional and closedBy at their defaults; a
// test sets those itself where they matter. The unit is "time" whatever the kind, so a money
// question made here still says "time" unless the test changes it.
Settle::Question questionAbout(int idNumber, Settle::Kind kind, std::string table,
                               const Uuid& record) {
    Settle::Question question;
    question.id = recordUuid(idNumber);
    question.kind = kind;
    question.table = std::move(table);
    question.record = record;
    question.unit = "time";
    return question;
}

struct StoredConfusion {
    std::string kind;
    std::string table;
    std::string unit;
    std::string sides;
    std::int64_t provisional;
    std::optional<std::string> closedBy;
};

// Ordering by id makes the result repeatable. The record column is left out, so tests that care
// about it ask for it with their own scalar query.
std::vector<StoredConfusion> storedConfusions(Database& db) {
    std::vector<StoredConfusion> stored;
    for (const Row& row :
         db.query("SELECT kind, tbl, unit, sides, provisional, closedBy FROM log_confusion "
                  "ORDER BY id")) {
        stored.push_back({row.text("kind"), row.text("tbl"), row.text("unit"), row.text("sides"),
                          row.integer("provisional"), row.optionalText("closedBy")});
    }
    return stored;
}

// A set hides duplicates: two rows of kind "time" count once here. Tests where that matters also
// compare the number of rows.
std::set<std::string> storedKinds(Database& db) {
    std::set<std::string> kinds;
    for (const Row& row : db.query("SELECT kind FROM log_confusion"))
        kinds.insert(row.text("kind"));
    return kinds;
}

// The sides column holds one JSON array in which each object has only string members, with keys in
// sorted order. The actions are joined with commas, and the values are themselves JSON written
// into a string, which is why their quotes appear escaped. The second side shows the empty forms:
// "" for no actions and "{}" for no values.
TEST(ActionSyncConfusionsTest, TwoSidesAreStoredAsSortedFlatObjects) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    Settle::Question question = questionAbout(1, Settle::Kind::money, "project", confusedProject);
    question.unit = "rate";
    question.provisional = 1;
    question.sides = {
        Settle::Side{.head = "A:2",
                     .machine = "A",
                     .actions = {"A:1", "A:2"},
                     .values = {{"rateMinor", "5000"}}},
        Settle::Side{.head = "B:1", .machine = "B", .actions = {}, .values = {}},
    };
    writeTransaction(db, [&] { ActionSync::recordConfusion(db, question); });

    auto stored = storedConfusions(db);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(
        stored[0].sides,
        R"([{"actions":"A:1,A:2","head":"A:2","machine":"A","values":"{\"rateMinor\":\"5000\"}"},)"
        R"({"actions":"","head":"B:1","machine":"B","values":"{}"}])");
    EXPECT_EQ(stored[0].kind, "money");
    EXPECT_EQ(stored[0].table, "project");
    EXPECT_EQ(stored[0].provisional, 1);
    EXPECT_EQ(stored[0].closedBy, std::nullopt);
    // Compared in the form columnValue gives an id, so a record stored in another spelling of the
    // same id would fail here.
    EXPECT_EQ(db.scalar("SELECT record FROM log_confusion"), columnValue(confusedProject));
}

// The values are given as note, then endedAt, and come out as endedAt, then note. They are SQL
// literals kept as text: the string keeps its single quotes and NULL becomes the JSON string
// "NULL", not a JSON null. The slash in 'a/b' is written as \/.
TEST(ActionSyncConfusionsTest, SideValuesListTheirKeysSortedWithSlashesEscaped) {
    Settle::Side side{.head = "B:4",
                      .machine = "B",
                      .actions = {"B:4"},
                      .values = {{"note", "'a/b'"}, {"endedAt", "NULL"}}};
    auto fields = ActionSync::sideFields(side);
    EXPECT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields["values"], R"({"endedAt":"NULL","note":"'a\/b'"})");
    EXPECT_EQ(fields["actions"], "B:4");
    EXPECT_EQ(ActionSync::sidesText({}), "[]");
}

TEST(ActionSyncConfusionsTest, TheSameIdReplacesEveryColumnOfItsRow) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    Settle::Question first = questionAbout(2, Settle::Kind::time, "time_entry", confusedEntry);
    // Only the first question is closed. The second has no closedBy, so the row must end with NULL
    // there; a replace that skipped empty columns would leave "A:9" behind.
    first.closedBy = "A:9";
    Settle::Question second =
        questionAbout(2, Settle::Kind::deleteVsChange, "project", confusedProject);
    second.unit = "existence";
    second.provisional = 1;
    second.sides = {Settle::Side{.head = "B:1", .machine = "B", .actions = {"B:1"}, .values = {}}};
    writeTransaction(db, [&] {
        ActionSync::recordConfusion(db, first);
        ActionSync::recordConfusion(db, second);
    });

    auto stored = storedConfusions(db);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].kind, "deleteVsChange");
    EXPECT_EQ(stored[0].table, "project");
    EXPECT_EQ(stored[0].unit, "existence");
    EXPECT_EQ(stored[0].provisional, 1);
    EXPECT_EQ(stored[0].closedBy, std::nullopt);
    EXPECT_EQ(stored[0].sides, R"([{"actions":"B:1","head":"B:1","machine":"B","values":"{}"}])");
    EXPECT_EQ(db.scalar("SELECT record FROM log_confusion"), columnValue(confusedProject));
}

// Stored before each case: an "archived", an "overlap", a closed "money" and an open
// "time" question about the entry, and a "move" question about the project.
void storeEveryKind(Database& db) {
    Settle::Question archived =
        questionAbout(10, Settle::Kind::archived, "time_entry", confusedEntry);
    Settle::Question overlap =
        questionAbout(11, Settle::Kind::overlap, "time_entry", confusedEntry);
    Settle::Question money = questionAbout(12, Settle::Kind::money, "time_entry", confusedEntry);
    money.closedBy = "A:3";
    Settle::Question time = questionAbout(13, Settle::Kind::time, "time_entry", confusedEntry);
    Settle::Question move = questionAbout(14, Settle::Kind::move, "project", confusedProject);
    // Opens no transaction of its own, so the callers wrap it, together with the replacing that
    // follows, in one writeTransaction. The ids 10 to 14 are distinct, which gives five rows.
    for (const auto& question : {archived, overlap, money, time, move}) {
        ActionSync::recordConfusion(db, question);
    }
}

// Runs one list of three settled questions against three choices of records. An empty set and no
// set are opposites: the first names no record, so no stored row goes, while the second puts no
// limit on the records.
TEST(ActionSyncConfusionsTest, ReplacingLeavesArchivedAndOverlapAndOnlyTheRecordsGiven) {
    const Settle::Question newTime =
        questionAbout(20, Settle::Kind::time, "time_entry", confusedEntry);
    const Settle::Question aboutProject =
        questionAbout(21, Settle::Kind::money, "project", confusedProject);
    // This question names the entry's id but a table that is not in the log. No record in a set
    // can stand for it, so it is expected in all three cases, even with the empty set.
    const Settle::Question unlogged =
        questionAbout(22, Settle::Kind::time, "heartbeat", confusedEntry);
    const std::vector<Settle::Question> settled{newTime, aboutProject, unlogged};
    const ActionSync::Record entry{LoggedTable::timeEntry, confusedEntry};
    struct Case {
        std::string name;
        std::optional<std::set<ActionSync::Record>> records;
        // The kinds alone can't show each insert, so the row count is checked too. Empty set: 5
        // stored + 1 unlogged = 6. The entry: 5 - 2 + 2 = 5. No set: 5 - 3 + 3 = 5.
        std::set<std::string> kindsAfter;
        std::size_t rowsAfter;
    };
    const std::vector<Case> cases{
        // Nothing deleted; only the question about a table outside the log is written.
        {"empty set",
         std::set<ActionSync::Record>{},
         {"archived", "overlap", "money", "time", "move"},
         6},
        // The entry's money and time rows go, the project's move stays; the entry's new
        // question and the unlogged one come in, the project's is not the set's.
        {"the entry",
         std::set<ActionSync::Record>{entry},
         {"archived", "overlap", "time", "move"},
         5},
        // Every kind but archived and overlap goes; every question comes in.
        {"no set", std::nullopt, {"archived", "overlap", "time", "money"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = SchemaTemplate::freshSchemaDatabase();
        writeTransaction(db, [&] {
            storeEveryKind(db);
            ActionSync::replaceConfusions(db, settled, c.records);
        });
        EXPECT_EQ(storedKinds(db), c.kindsAfter);
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_confusion"),
                  static_cast<std::int64_t>(c.rowsAfter));
        // The unlogged question shares its kind with other "time" rows, so it is looked up by its
        // own id.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE id = ?",
                                   {columnValue(unlogged.id)}),
                  1);
    }
}

// A closed question gets no protection from being closed: the money row goes along with the open
// time row when its record is listed and the new list is empty. It returns only because the second
// call reports it again, with the same id and closedBy.
TEST(ActionSyncConfusionsTest, ClosedMoneyRowOfAListedRecordIsGoneUnlessReportedAgain) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    const std::set<ActionSync::Record> entry{{LoggedTable::timeEntry, confusedEntry}};
    writeTransaction(db, [&] {
        storeEveryKind(db);
        ActionSync::replaceConfusions(db, {}, entry);
    });
    EXPECT_EQ(storedKinds(db), (std::set<std::string>{"archived", "overlap", "move"}));

    Settle::Question money = questionAbout(12, Settle::Kind::money, "time_entry", confusedEntry);
    money.closedBy = "A:3";
    writeTransaction(db, [&] { ActionSync::replaceConfusions(db, {money}, entry); });
    EXPECT_EQ(storedKinds(db), (std::set<std::string>{"archived", "overlap", "move", "money"}));
}

// The database has some other table but no log_confusion. Replacing must neither throw nor create
// the table, both without a limit on the records and with an empty set, since an unlogged question
// would otherwise be written in either case.
TEST(ActionSyncConfusionsTest, WithoutTheTableReplacingChangesNothing) {
    Database db = Database::openInMemory();
    db.executeScript("CREATE TABLE other(x INTEGER)");
    const Settle::Question time =
        questionAbout(30, Settle::Kind::time, "time_entry", confusedEntry);
    EXPECT_NO_THROW(writeTransaction(db, [&] {
        ActionSync::replaceConfusions(db, {time}, std::nullopt);
        ActionSync::replaceConfusions(db, {time}, std::set<ActionSync::Record>{});
    }));
    EXPECT_FALSE(db.tableExists("log_confusion"));
}

// The order is part of the contract, since callers index the result: blob literal first, then
// upper-case text, then lower-case text. The blob has no dashes, and each spelling carries its own
// SQL quotes. These are the three forms per id that the lookups in the detection tests bind.
TEST(ActionSyncConfusionsTest, AnIdIsSpelledAsBlobAndAsUpperAndLowerText) {
    const Uuid id = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const auto spellings = ActionSync::idSpellings(id);
    EXPECT_EQ(spellings[0], "X'0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D'");
    EXPECT_EQ(spellings[1], "'0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D'");
    EXPECT_EQ(spellings[2], "'0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d'");
}

}  // namespace
}  // namespace quib
