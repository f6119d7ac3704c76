/*
 * Checks the texts and records the rejoin works with. The first half covers values: each kind
 * becomes an SQL literal that still shows its type, reals read back exactly, and a title is taken
 * out of its literal again. The second half covers records: which actions concern one, the order
 * in which records are sorted, and which fields belong to a unit.
 */
#include "sync/RejoinValues.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "sync/RejoinRecords.hpp"

namespace quib::rejoinValuesTest {
namespace {

using ActionSync::Record;

// Any valid id would do; the tests only check that it comes back unchanged.
const Uuid someId = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000A");

TEST(RejoinValuesTest, SqlLiteralOfEachKindOfValue) {
    struct Case {
        const char* name;
        // The type put in here picks the form of the literal. That is why texts are written as
        // std::string and the real 100.0 is not shortened to an integer.
        DatabaseValue value;
        std::string literal;
    };
    // The literal has to keep the type readable: quotes separate the text 'NULL' from the null
    // value, and the .0 separates a real from an integer. Reals switch to the exponent form at the
    // edges, so 0.0001 stays plain while 0.00001 becomes 1e-05, and 1e16 is written with an
    // exponent while a value of 16 digits before the point is not.
    const std::vector<Case> cases = {
        {"quote doubled", std::string("it's"), "'it''s'"},
        {"the text NULL stays a text", std::string("NULL"), "'NULL'"},
        {"empty text", std::string(), "''"},
        {"blob in upper-case hex", Blob{0x01, 0xAB}, "X'01AB'"},
        {"empty blob", Blob{}, "X''"},
        {"null", std::monostate{}, "NULL"},
        {"integer", std::int64_t{42}, "42"},
        {"negative integer", std::int64_t{-7}, "-7"},
        {"smallest integer", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"a fraction", 0.1, "0.1"},
        {"a whole real stays a real", 100.0, "100.0"},
        {"negative real", -2.5, "-2.5"},
        {"very small", 0.00001, "1e-05"},
        {"very large", 1e16, "1e+16"},
        {"just below the exponent form", 1234567890123456.0, "1234567890123456.0"},
        {"small but plain", 0.0001, "0.0001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rejoin::sqlLiteral(c.value), c.literal) << c.name;
    }
}

TEST(RejoinValuesTest, RealLiteralsReadBackAsTheSameValue) {
    // 1.0 / 3.0 has no finite decimal form, so a literal with too few digits would read back as a
    // neighbouring value. The other numbers add very small, very large and negative reals.
    for (double value : {0.1, 1.0 / 3.0, 1e-300, 6.02214076e23, -0.000123456789, 12345.678}) {
        const std::string literal = Rejoin::sqlLiteral(value);
        const DatabaseValue back = ActionLog::literalValue(literal);
        // Checked first because std::get throws on another alternative, for instance if a literal
        // were read back as an integer or a text.
        ASSERT_TRUE(std::holds_alternative<double>(back)) << literal;
        EXPECT_EQ(std::get<double>(back), value) << literal;
    }
}

TEST(RejoinValuesTest, CameBackTakesTheTitleOutOfItsLiteral) {
    struct Case {
        const char* name;
        LoggedTable table;
        std::map<std::string, std::string> fields;
        std::optional<std::string> title;
    };
    // The title is read from title for a to-do, from note for an entry and from name for the
    // others that have one. Only a quoted text counts: the outer quotes go and doubled ones become
    // single, so 'Buy ''milk''' gives Buy 'milk'. A lone quote has no closing partner and gives no
    // title, like NULL and 12.
    const std::vector<Case> cases = {
        {"to-do title with quotes",
         LoggedTable::planItem,
         {{"title", "'Buy ''milk'''"}, {"name", "'not this'"}},
         "Buy 'milk'"},
        {"entry note NULL", LoggedTable::timeEntry, {{"note", "NULL"}}, std::nullopt},
        {"entry note of one quote", LoggedTable::timeEntry, {{"note", "'"}}, std::nullopt},
        {"entry without a note", LoggedTable::timeEntry, {}, std::nullopt},
        {"the text NULL is a title",
         LoggedTable::timeEntry,
         {{"note", Rejoin::sqlLiteral(std::string("NULL"))}},
         "NULL"},
        {"company name", LoggedTable::company, {{"name", "'Acme'"}}, "Acme"},
        {"project name", LoggedTable::project, {{"name", "'Site'"}}, "Site"},
        {"repository link name", LoggedTable::repositoryLink, {{"name", "'repo'"}}, "repo"},
        {"a number is no title", LoggedTable::company, {{"name", "12"}}, std::nullopt},
        {"a device has none", LoggedTable::device, {{"name", "'Laptop'"}}, std::nullopt},
        {"a skip has none", LoggedTable::linkCopySkip, {{"name", "'x'"}}, std::nullopt},
        {"a decision has none", LoggedTable::decision, {{"title", "'x'"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const Rejoin::CameBack back = Rejoin::cameBack(Record{c.table, someId}, c.fields);
        EXPECT_EQ(back.table, tableName(c.table)) << c.name;
        EXPECT_EQ(back.id, someId) << c.name;
        EXPECT_EQ(back.title, c.title) << c.name;
    }
}

// Both ways of reading the failure must give the same words, with no prefix added by either.
TEST(RejoinValuesTest, FailedCarriesItsReasonUnchanged) {
    const Rejoin::Failed failed("the folder is needed to bring back what this Mac folded");
    EXPECT_EQ(failed.reason(), "the folder is needed to bring back what this Mac folded");
    EXPECT_STREQ(failed.what(), "the folder is needed to bring back what this Mac folded");
}

TEST(RejoinRecordsTest, RecordOfAnActionOnlyForRecordTables) {
    struct Case {
        std::string table;
        std::optional<LoggedTable> record;
    };
    // device, decision and snapshot_head are logged tables too, but their actions give no record
    // here. The last case shows that the table name is matched with its exact case.
    const std::vector<Case> cases = {
        {"company", LoggedTable::company},
        {"project", LoggedTable::project},
        {"plan_item", LoggedTable::planItem},
        {"time_entry", LoggedTable::timeEntry},
        {"repository_link", LoggedTable::repositoryLink},
        {"link_copy_skip", LoggedTable::linkCopySkip},
        {"device", std::nullopt},
        {"decision", std::nullopt},
        {"snapshot_head", std::nullopt},
        {"heartbeat", std::nullopt},
        {"Company", std::nullopt},
    };
    for (const Case& c : cases) {
        LoggedAction action;
        action.table = c.table;
        action.target = someId;
        std::optional<Record> record = Rejoin::record(action);
        // Stops the test before c.record is read below: once both sides agree, a present record
        // means that the expected table is present as well.
        ASSERT_EQ(record.has_value(), c.record.has_value()) << c.table;
        if (record) EXPECT_EQ(*record, (Record{*c.record, someId})) << c.table;
    }
}

TEST(RejoinRecordsTest, RecordOrderPutsTablesInReplayOrderThenIdsByText) {
    const Uuid low = *Uuid::parse("0A000000-0000-4000-8000-000000000000");
    const Uuid high = *Uuid::parse("F0000000-0000-4000-8000-000000000000");
    // The input is out of order in both respects: tables are mixed, and the entry with the high id
    // comes before the one with the low id. The table counts first, so the device leads despite
    // its high id.
    const std::vector<Record> sorted = Rejoin::sortedRecords(std::vector<Record>{
        {LoggedTable::timeEntry, high},
        {LoggedTable::company, high},
        {LoggedTable::timeEntry, low},
        {LoggedTable::device, high},
        {LoggedTable::snapshotHead, low},
        {LoggedTable::planItem, low},
    });
    EXPECT_EQ(sorted, (std::vector<Record>{
                          {LoggedTable::device, high},
                          {LoggedTable::company, high},
                          {LoggedTable::planItem, low},
                          {LoggedTable::timeEntry, low},
                          {LoggedTable::timeEntry, high},
                          {LoggedTable::snapshotHead, low},
                      }));
    // Pins the first and the last place and one between them. Shifting a table would change the
    // replay order that the sorting above depends on.
    EXPECT_EQ(Rejoin::tableOrder(LoggedTable::device), 0);
    EXPECT_EQ(Rejoin::tableOrder(LoggedTable::linkCopySkip), 6);
    EXPECT_EQ(Rejoin::tableOrder(LoggedTable::snapshotHead), 8);
}

TEST(RejoinRecordsTest, BookkeepingFieldsBelongToNoUnit) {
    // Runs over the full list of logged tables, so a table added to that list is checked without a
    // change here.
    for (LoggedTable table : allLoggedTables) {
        for (const char* field : {"id", "createdAt", "updatedAt"}) {
            EXPECT_FALSE(Rejoin::inUnit(field, table)) << tableName(table) << " " << field;
        }
    }
    // Without these two, an inUnit that refused every field would pass the loop above.
    EXPECT_TRUE(Rejoin::inUnit("name", LoggedTable::company));
    EXPECT_TRUE(Rejoin::inUnit("startedAt", LoggedTable::timeEntry));
}

}  // namespace
}  // namespace quib::rejoinValuesTest
