/*
 * Checks the small readers and orderings that settling is built from. Literals and JSON field
 * texts are turned into ids, maps and flat rows; records, literals and texts are put in order;
 * fields are grouped into units; and the delete rules are read from a database schema. Most
 * readers report bad input as std::nullopt, which the cases keep apart from a valid but empty
 * result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleRecords.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/Migrator.hpp"

namespace quib::Settle {
namespace {

// Written in upper case here, while some literals below are in lower case and must give the same
// id.
const Uuid someId = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");

TEST(SettleRecordsTest, RecordIdsReadFromBlobAndQuotedText) {
    struct Case {
        std::optional<std::string> text;
        std::optional<Uuid> id;
    };
    // Adjacent string pieces are joined by the compiler, so the first two texts hold 32 digits
    // each. The prefix and the digits may be in either case, but the quotes are required: the bare
    // id is refused although its digits are right.
    const std::vector<Case> cases = {
        {"X'0A1B2C3D4E5F406182739"
         "4A5B6C7D8E9'",
         someId},
        {"x'0a1b2c3d4e5f40618273"
         "94a5b6c7d8e9'",
         someId},
        {"'0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9'", someId},
        {"X'0A1B2C3D4E5F4061827394A5B6C7D8'", std::nullopt},      // 30 digits
        {"X'0A1B2C3D4E5F4061827394A5B6C7D8E9FF'", std::nullopt},  // 34 digits
        {"X'0G1B2C3D4E5F4061827394A5B6C7D8E9'", std::nullopt},    // not hex
        {"X'0A1B2C3D4E5F4061827394A5B6C7D8E9", std::nullopt},     // no closing quote
        {"NULL", std::nullopt},
        {"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9", std::nullopt},  // bare
        {"'X''0A'", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(recordID(c.text), c.id) << c.text.value_or("none");
}

TEST(SettleRecordsTest, FieldTextsAreObjectsOfStringsOnly) {
    EXPECT_EQ(fieldTexts("{}"), Fields{});
    EXPECT_EQ(fieldTexts(R"({"name":"'A'","rateMinor":"5"})"),
              (Fields{{"name", "'A'"}, {"rateMinor", "5"}}));
    // Refusing the whole text is the rule: one value that is not a string spoils the object. The
    // length 10 keeps the NUL after the nine characters of {"a":"b"}, which would otherwise be cut
    // off and leave a valid text. The 200 nested brackets are well-formed JSON, but an array and
    // not an object.
    for (std::string bad :
         std::vector<std::string>{R"({"a":5})", R"({"a":null})", R"(["a"])", R"({"a":{"b":"c"}})",
                                  R"({"a":"b"} x)", std::string("{\"a\":\"b\"}\0", 10), "\"a\"",
                                  "{", "", std::string(200, '[') + std::string(200, ']')}) {
        EXPECT_EQ(fieldTexts(bad), std::nullopt) << bad;
    }
}

// Plain texts are read without the library's lexer; texts with escapes or other bytes go
// through it. Both kinds must give the same kind of answer.
TEST(SettleRecordsTest, FieldTextsReadAlikeWithAndWithoutEscapes) {
    struct Case {
        std::string json;
        std::optional<Fields> fields;
    };
    const std::vector<Case> cases = {
        {" \t\r\n{ \"a\" : \"'x'\" ,\n\"b\":\"NULL\" } \n", Fields{{"a", "'x'"}, {"b", "NULL"}}},
        {R"({"b":"1","a":"2","b":"3"})", Fields{{"a", "2"}, {"b", "3"}}},
        {R"({"a":"it\"s","b\u0041":"\u00e9"})", Fields{{"a", "it\"s"}, {"bA", "\xc3\xa9"}}},
        {"{\"caf\xc3\xa9\":\"'\xc3\xa9'\"}", Fields{{"caf\xc3\xa9", "'\xc3\xa9'"}}},
        {"{\"a\":\"\x7f\"}", Fields{{"a", "\x7f"}}},
        {"{\"a\":\"b\tc\"}", std::nullopt},  // a raw control character
        {"{\"a\":\"\xff\"}", std::nullopt},   // not UTF-8
        {R"({"a":"b",})", std::nullopt},
        {R"({"a" "b"})", std::nullopt},
        {R"({"a":"b" "c":"d"})", std::nullopt},
        {R"({"a":"b"}})", std::nullopt},
        {R"({,})", std::nullopt},
        {R"({"a":"b")", std::nullopt},
        {R"({"a)", std::nullopt},
        {R"({"a":"b"}{})", std::nullopt},
        {R"({'a':'b'})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fieldTexts(c.json), c.fields) << c.json;
}

// The flat row an item keeps answers as the map it is made from.
TEST(SettleRecordsTest, AFieldRowAnswersAsItsFields) {
    const Fields fields{{"", "'empty name'"}, {"caf\xc3\xa9", "'\xc3\xa9'"}, {"endedAt", "NULL"},
                        {"id", "X'01'"}, {"startedAt", "'2024-01-01'"}};
    // The row is given a copy because the original map is the reference for the checks below.
    const FieldRow row{Fields(fields)};
    EXPECT_EQ(row.size(), fields.size());
    EXPECT_EQ(row.toFields(), fields);
    // The row must run in the map's order. With both end iterators given, std::equal also fails
    // when the lengths differ.
    EXPECT_TRUE(std::equal(row.begin(), row.end(), fields.begin(), fields.end(),
                           [](const auto& a, const auto& b) {
                               return a.first == b.first && a.second == b.second;
                           }));
    for (const auto& [name, text] : fields) {
        ASSERT_NE(row.find(name), row.end()) << name;
        EXPECT_EQ(row.find(name)->second, text);
        EXPECT_EQ(row.at(name), text);
        EXPECT_EQ(row.count(name), 1u);
    }
    // Near misses for a search over sorted names: "ended" and "caf" are beginnings of stored
    // names, "endedAtX" runs past one, "a" falls between two and "zzz" lies after the last.
    for (const char* missing : {"a", "ended", "endedAtX", "zzz", "caf"}) {
        EXPECT_EQ(row.find(missing), row.end()) << missing;
        EXPECT_EQ(row.count(missing), 0u);
        EXPECT_THROW((void)row.at(missing), std::out_of_range);
    }
    const FieldRow none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.find("id"), none.end());
}

// Records of one table order by their ids' bytes, read eight at a time.
TEST(SettleRecordsTest, RecordsOfOneTableOrderByIdBytes) {
    // Sets a single byte and leaves the rest zero, so the position and value of that byte alone
    // decide the order.
    auto idWith = [](std::size_t at, std::uint8_t value) {
        Uuid::Bytes bytes{};
        bytes[at] = value;
        return Uuid(bytes);
    };
    // Bytes 7 and 8 sit on either side of the eight-byte boundary, so (7, 1) must sort after (8,
    // 0x80). The values 0x80 and 0xFF have their top bit set and would sort before 1 if the bytes
    // were compared as signed numbers.
    const std::vector<Uuid> ids = {idWith(0, 0),    idWith(15, 1),  idWith(15, 0xFF), idWith(8, 1),
                                   idWith(8, 0x80), idWith(7, 1),   idWith(7, 0xFF),  idWith(0, 1),
                                   idWith(0, 0x7F), idWith(0, 0x80), idWith(0, 0xFF)};
    for (const Uuid& a : ids) {
        for (const Uuid& b : ids) {
            // The loops also pair each id with itself, where neither side may be less.
            EXPECT_EQ((Rec{"project", a} < Rec{"project", b}), a < b)
                << a.text() << " " << b.text();
            EXPECT_EQ((RecUnit{{"project", a}, "money"} < RecUnit{{"project", b}, "money"}), a < b);
        }
    }
}

TEST(SettleRecordsTest, LiteralOrder) {
    struct Case {
        std::string a, b;
        bool less;
    };
    // NULL sorts before numbers and texts. Bare literals compare by value, so 9 < 10 and 1e3 is
    // 1000, not below 999; quoted ones compare as text, so '10' < '9'. 1.0 and 1 are less in
    // neither direction, which makes them equal in this order.
    const std::vector<Case> cases = {
        {"NULL", "0", true},        {"0", "NULL", false},  {"NULL", "''", true},
        {"NULL", "NULL", false},    {"9", "10", true},     {"10", "9.5", false},
        {"'9'", "'10'", false},     {"'10'", "'9'", true}, {"'it''s'", "'it'", false},
        {"'it''s'", "'its'", true},  // compares as it's, and ' sorts before s
        {"1e3", "999", false},      {"-1", "0", true},     {"'a'", "'b'", true},
        {"1.0", "1", false},        {"1", "1.0", false},   {"inf", "5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(literalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(SettleRecordsTest, TextOrderComparesNormalForms) {
    // "é" precomposed against e + combining acute: one NFC form, so neither sorts
    // first by the normal form; the raw bytes keep the order total.
    std::string composed = "\xC3\xA9";
    std::string decomposed = "e\xCC\x81";
    // Exactly one direction may be true. If both were false, the two spellings would count as the
    // same key in a sorted container.
    EXPECT_NE(textLess(composed, decomposed), textLess(decomposed, composed));
    EXPECT_TRUE(textLess("e", composed));
    // Upper case comes first, as in byte order (0x42 before 0x61); case is not folded.
    EXPECT_TRUE(textLess("B", "a"));
}

// A unit is a group of fields that belong together, and it depends on the table as well:
// currencyCode is in "currency" for a company but in "money" for a project. Fields such as id and
// createdAt have no unit.
TEST(SettleRecordsTest, UnitTable) {
    EXPECT_EQ(unit("time_entry", "stretches"), "end");
    EXPECT_EQ(unit("time_entry", "planItemId"), "place");
    EXPECT_EQ(unit("project", "name"), "name");
    EXPECT_EQ(unit("company", "currencyCode"), "currency");
    EXPECT_EQ(unit("project", "currencyCode"), "money");
    EXPECT_EQ(unit("company", "createdAt"), std::nullopt);
    EXPECT_EQ(unit("project", "id"), std::nullopt);
    EXPECT_EQ(units("project", {{"rateMinor", "5"}, {"billingType", "'hourly'"}, {"id", "X''"}}),
              (Units{{"money", {"billingType", "rateMinor"}}}));
    // The arguments are the unit and then the table, the reverse of unit() and units(). Both are
    // strings, so the compiler does not catch a swap.
    EXPECT_EQ(fieldsOfUnit("money", "project"),
              (std::vector<std::string>{"amountMinor", "billingType", "capReset", "currencyCode",
                                        "prepaidSeconds", "rateMinor"}));
    EXPECT_EQ(fieldsOfUnit("note", "time_entry"), std::vector<std::string>{"note"});
    LoggedAction remove;
    remove.table = "project";
    remove.op = "delete";
    remove.fields = R"({"name":"'A'"})";
    // A delete changes no units even when it carries fields; the same action as an update does.
    EXPECT_TRUE(changedUnits(remove).empty());
    remove.op = "update";
    EXPECT_EQ(changedUnits(remove), (Units{{"name", {"name"}}}));
}

// An empty text and no text are different answers: '' gives "", while NULL, numbers and a missing
// value give std::nullopt. A lone quote cannot both open and close a text.
TEST(SettleRecordsTest, UnquotedTexts) {
    EXPECT_EQ(unquoted("''"), "");
    EXPECT_EQ(unquoted("'it''s'"), "it's");
    EXPECT_EQ(unquoted("NULL"), std::nullopt);
    EXPECT_EQ(unquoted("5"), std::nullopt);
    EXPECT_EQ(unquoted("'"), std::nullopt);
    EXPECT_EQ(unquoted(std::nullopt), std::nullopt);
}

// The table's rank is compared before the id, which is why the low and high ids are set against
// the expected order. "aaa" would come first alphabetically, yet it sorts after snapshot_head.
// Within one table the id decides, and for decision keys the last text after that.
TEST(SettleRecordsTest, RecordOrderPutsTablesParentsFirst) {
    Uuid low = *Uuid::parse("00000000-0000-4000-8000-000000000000");
    Uuid high = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000000");
    EXPECT_TRUE((Rec{"company", high} < Rec{"time_entry", low}));
    EXPECT_TRUE((Rec{"device", high} < Rec{"company", low}));
    EXPECT_TRUE((Rec{"snapshot_head", high} < Rec{"aaa", low}));
    EXPECT_TRUE((Rec{"project", low} < Rec{"project", high}));
    EXPECT_FALSE((Rec{"project", high} < Rec{"project", high}));
    EXPECT_TRUE((DecisionKey{"project", low, "money"} < DecisionKey{"project", low, "name"}));
}

TEST(SettleRecordsTest, SchemaReadsCascadeAndSetNullOfLoggedTables) {
    Database db = Database::openInMemory();
    // Several keys here must not be picked up: otherId points to a table that is not logged, and
    // companyId and copiedFromId of time_entry neither cascade nor set null. The lower-case
    // "cascade" must still be recognised.
    db.executeScript(R"(
        CREATE TABLE company (id BLOB PRIMARY KEY);
        CREATE TABLE other (id BLOB PRIMARY KEY);
        CREATE TABLE project (id BLOB PRIMARY KEY,
            companyId BLOB REFERENCES company(id) ON DELETE cascade,
            otherId BLOB REFERENCES other(id) ON DELETE CASCADE);
        CREATE TABLE plan_item (id BLOB PRIMARY KEY,
            projectId BLOB REFERENCES project(id) ON DELETE CASCADE);
        CREATE TABLE time_entry (id BLOB PRIMARY KEY,
            projectId BLOB REFERENCES project(id) ON DELETE CASCADE,
            planItemId BLOB REFERENCES plan_item(id) ON DELETE SET NULL,
            companyId BLOB REFERENCES company(id) ON DELETE NO ACTION,
            copiedFromId BLOB REFERENCES time_entry(id) ON DELETE RESTRICT);
    )");
    Schema schema = Schema::read(db);
    EXPECT_EQ(schema.cascade,
              (std::map<std::string, Schema::Rules>{{"project", {{"companyId", "company"}}},
                                                    {"plan_item", {{"projectId", "project"}}},
                                                    {"time_entry", {{"projectId", "project"}}}}));
    EXPECT_EQ(
        schema.setNull,
        (std::map<std::string, Schema::Rules>{{"time_entry", {{"planItemId", "plan_item"}}}}));
}

TEST(SettleRecordsTest, SchemaOfTheAppDatabase) {
    Database db = Database::openInMemory();
    appMigrator().migrate(db);
    Schema schema = Schema::read(db);
    EXPECT_EQ(schema.cascade.at("project"), (Schema::Rules{{"companyId", "company"}}));
    EXPECT_EQ(schema.cascade.at("plan_item"), (Schema::Rules{{"projectId", "project"}}));
    EXPECT_EQ(schema.cascade.at("time_entry"), (Schema::Rules{{"projectId", "project"}}));
    EXPECT_EQ(schema.cascade.at("link_copy_skip"),
              (Schema::Rules{{"projectId", "project"}, {"sourceId", "time_entry"}}));
    // The whole setNull map is compared, unlike cascade above, so a migration that adds such a key
    // between logged tables makes this check fail.
    EXPECT_EQ(
        schema.setNull,
        (std::map<std::string, Schema::Rules>{{"time_entry", {{"planItemId", "plan_item"}}}}));
}

}  // namespace
}  // namespace quib::Settle
