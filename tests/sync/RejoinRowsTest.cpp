/*
 * Checks how two sides' rows and tombstones become an ordered list of changes, and how those rows
 * are read from a database. Most tests call changes with the target side first and the current,
 * adopted side second, then compare the resulting records, operations and fields. The flag
 * keepTheirs decides whether the current side's newer edits, deletions and unknown descendants are
 * respected. The last tests fill a fresh schema and hold the read against the log's deletes and
 * against a reference that decodes each row's JSON fields. Field values are SQL literals
 * throughout.
 */
#include "sync/RejoinRows.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"
#include "sync/RejoinRecords.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::rejoinRowsTest {
namespace {

using ActionSync::Record;
using Rejoin::Change;
using Rejoin::FieldTexts;
using Rejoin::RowMap;

const Uuid company1 = *Uuid::parse("C0000000-0000-4000-8000-000000000001");
const Uuid project1 = *Uuid::parse("B0000000-0000-4000-8000-000000000001");
const Uuid project2 = *Uuid::parse("B0000000-0000-4000-8000-000000000002");
const Uuid entry1 = *Uuid::parse("E0000000-0000-4000-8000-000000000001");
const Uuid entry2 = *Uuid::parse("E0000000-0000-4000-8000-000000000002");

const Record company{LoggedTable::company, company1};
const Record projectA{LoggedTable::project, project1};
const Record projectB{LoggedTable::project, project2};
const Record entryA{LoggedTable::timeEntry, entry1};
const Record entryB{LoggedTable::timeEntry, entry2};

// Maps a child table to its link columns and their parent tables. A company has no entry because
// it is the top of the tree.
const std::map<std::string, Settle::Schema::Rules> cascade = {
    {"project", {{"companyId", "company"}}},
    {"time_entry", {{"projectId", "project"}}},
};

// Link columns must hold exactly the text that the parent's id has as a literal, so ids and links
// are both made here.
std::string idText(const Uuid& id) {
    return Rejoin::sqlLiteral(columnValue(id));
}

// The arguments are SQL literals and must bring their own quotes. The default updatedAt is the
// same in all three row makers, so rows differ in age only where a test says so.
FieldTexts companyRow(const std::string& name, const std::string& updatedAt = "'2026-01-01'") {
    return {{"id", idText(company1)},
            {"name", name},
            {"createdAt", "'2025'"},
            {"updatedAt", updatedAt}};
}
// Each project belongs to the one company, which gives the tests a single tree of company, project
// and entry.
FieldTexts projectRow(const Uuid& id, const std::string& name,
                      const std::string& updatedAt = "'2026-01-01'") {
    return {{"id", idText(id)},
            {"companyId", idText(company1)},
            {"name", name},
            {"createdAt", "'2025'"},
            {"updatedAt", updatedAt}};
}
FieldTexts entryRow(const Uuid& id, const Uuid& project) {
    return {{"id", idText(id)},
            {"projectId", idText(project)},
            {"startedAt", "'2026-01-01 09:00:00.000'"},
            {"createdAt", "'2025'"},
            {"updatedAt", "'2026-01-01'"}};
}

// What one side knows: the rows it holds and the records it has deleted. A record in neither is
// one the side never had, and the tests on held deletes turn on that difference.
struct Side {
    RowMap rows;
    std::set<Record> gone;
};

TEST(RejoinRowsTest, KeepTheirsCarriesOnlyRowsEditedLater) {
    struct Case {
        const char* name;
        std::string targetUpdated;   // this side's (target) updatedAt; empty: the field is absent
        std::string currentUpdated;  // the adopted side's
        bool changed;
    };
    // The comparison is strict, so an equal time leaves the current row as it is. A missing time
    // counts as the oldest on either side: the target then loses, and the current row gives way.
    const std::vector<Case> cases = {
        {"later wins", "'2026-01-02'", "'2026-01-01'", true},
        {"equal does not", "'2026-01-01'", "'2026-01-01'", false},
        {"earlier does not", "'2025-12-31'", "'2026-01-01'", false},
        {"a target without updatedAt never wins", "", "'2026-01-01'", false},
        {"a current row without one counts as NULL", "'2026-01-01'", "", true},
    };
    for (const Case& c : cases) {
        FieldTexts target = projectRow(project1, "'New'", c.targetUpdated);
        FieldTexts current = projectRow(project1, "'Old'", c.currentUpdated);
        // An empty string in the table means no such field, so the field is taken out and not left
        // with an empty literal.
        if (c.targetUpdated.empty()) target.erase("updatedAt");
        if (c.currentUpdated.empty()) current.erase("updatedAt");
        const Rejoin::Changes out =
            Rejoin::changes({{projectA, target}}, {}, {{projectA, current}}, {}, true, cascade);
        if (!c.changed) {
            EXPECT_TRUE(out.changes.empty()) << c.name;
            continue;
        }
        // An update carries only the fields that differ. updatedAt goes along because it differs
        // in each case that gets this far, while companyId and createdAt are equal and stay out.
        // Under keepTheirs the change states no old values.
        FieldTexts fields{{"name", "'New'"}};
        if (!c.targetUpdated.empty()) fields["updatedAt"] = c.targetUpdated;
        EXPECT_EQ(out.changes, (std::vector<Change>{{projectA, "update", fields, {}, false}}))
            << c.name;
    }
}

TEST(RejoinRowsTest, ANewerUpdatedAtAloneIsNoChange) {
    // Both modes must agree here: a newer time decides between rows that differ, but is no
    // difference in itself.
    for (bool keepTheirs : {false, true}) {
        const Rejoin::Changes out = Rejoin::changes(
            {{projectA, projectRow(project1, "'Same'", "'2026-05-01'")}}, {},
            {{projectA, projectRow(project1, "'Same'", "'2026-01-01'")}}, {}, keepTheirs, cascade);
        EXPECT_TRUE(out.changes.empty()) << keepTheirs;
    }
}

TEST(RejoinRowsTest, AFieldOnlyTheCurrentRowHoldsIsNeverChanged) {
    FieldTexts current = projectRow(project1, "'Old'");
    // The target row has no colorHex. That must not be read as a wish to clear the colour, so the
    // update may not mention it.
    current["colorHex"] = "'#FF0000'";
    const Rejoin::Changes out = Rejoin::changes({{projectA, projectRow(project1, "'New'")}}, {},
                                                {{projectA, current}}, {}, false, cascade);
    // Without keepTheirs the change also states the value it replaces, here 'Old', and only for
    // the field it writes. updatedAt is the same on both sides and so is absent.
    EXPECT_EQ(out.changes,
              (std::vector<Change>{
                  {projectA, "update", {{"name", "'New'"}}, {{"name", "'Old'"}}, false}}));
}

TEST(RejoinRowsTest, KeepTheirsHoldsADeleteOverADescendantTheTargetNeverHad) {
    struct Case {
        const char* name;
        Side target;  // this side deleted the company
        bool held;
    };
    // The target has deleted the company in all three cases, and they differ in what it knows of
    // the project below. A project it never had would be lost unseen, so the delete is held. A
    // tombstone or a row shows that the target knew of it, and the delete goes ahead.
    const std::vector<Case> cases = {
        {"the adopted side's project is unknown here", {{}, {company}}, true},
        {"the project is deleted here too", {{}, {company, projectB}}, false},
        {"the project is a row here too",
         {{{projectB, projectRow(project2, "'P'")}}, {company}},
         false},
    };
    const RowMap current = {
        {company, companyRow("'Acme'")},
        {projectB, projectRow(project2, "'P'")},
    };
    for (const Case& c : cases) {
        const Rejoin::Changes out =
            Rejoin::changes(c.target.rows, c.target.gone, current, {}, true, cascade);
        if (c.held) {
            // A held delete is reported by its record and produces no change at all, not even for
            // the project below.
            EXPECT_EQ(out.held, std::vector<Record>{company}) << c.name;
            EXPECT_TRUE(out.changes.empty()) << c.name;
        } else {
            EXPECT_TRUE(out.held.empty()) << c.name;
            ASSERT_FALSE(out.changes.empty()) << c.name;
            // The company's delete has to be the last change, after whatever is done to its
            // descendants, so only the end of the list is checked.
            EXPECT_EQ(out.changes.back(), (Change{company, "delete", {}, {}, false})) << c.name;
        }
    }
}

TEST(RejoinRowsTest, ADeletedParentComesBackOnlyAsAnAncestor) {
    // The adopted side deleted project A (and with it its company's other rows are kept).
    const RowMap current = {{company, companyRow("'Acme'")}};
    // A tombstone on the adopted side is what makes the project's insert a return. Without it the
    // project would be just a row that side never had.
    const std::set<Record> currentGone = {projectA};

    // This side still has the project and an entry on it the adopted side never had.
    const Rejoin::Changes withChild = Rejoin::changes({{company, companyRow("'Acme'")},
                                                       {projectA, projectRow(project1, "'Site'")},
                                                       {entryA, entryRow(entry1, project1)}},
                                                      {}, current, currentGone, true, cascade);
    // The entry needs its project, so the project is inserted ahead of it although the adopted
    // side deleted it. The last member is true for such a returned record and false for the entry,
    // which is merely new. An insert carries the full row, id and times included.
    EXPECT_EQ(withChild.changes, (std::vector<Change>{
                                     {projectA, "insert", projectRow(project1, "'Site'"), {}, true},
                                     {entryA, "insert", entryRow(entry1, project1), {}, false},
                                 }));

    // The project alone stays deleted.
    const Rejoin::Changes alone = Rejoin::changes(
        {{company, companyRow("'Acme'")}, {projectA, projectRow(project1, "'Site'")}}, {}, current,
        currentGone, true, cascade);
    // With no new child below it, the project's row is no reason to undo the other side's
    // deletion.
    EXPECT_TRUE(alone.changes.empty());

    // Without keepTheirs the deleted row comes back by itself, reported.
    const Rejoin::Changes plain = Rejoin::changes(
        {{company, companyRow("'Acme'")}, {projectA, projectRow(project1, "'Site'")}}, {}, current,
        currentGone, false, cascade);
    // The input is the same as in the call before, so keepTheirs alone makes the difference.
    EXPECT_EQ(
        plain.changes,
        (std::vector<Change>{{projectA, "insert", projectRow(project1, "'Site'"), {}, true}}));
}

TEST(RejoinRowsTest, DeletesRunChildrenFirstAndWritesParentsFirst) {
    // A chain of three levels, so that a wrong order shows at the middle record as well as at the
    // ends.
    const RowMap current = {
        {company, companyRow("'Acme'")},
        {projectA, projectRow(project1, "'Site'")},
        {entryA, entryRow(entry1, project1)},
    };
    const Rejoin::Changes deletes =
        Rejoin::changes({}, {company, projectA, entryA}, current, {}, false, cascade);
    // Asserted, not expected, because the next lines index into the list.
    ASSERT_EQ(deletes.changes.size(), 3u);
    EXPECT_EQ(deletes.changes[0].record, entryA);
    EXPECT_EQ(deletes.changes[1].record, projectA);
    EXPECT_EQ(deletes.changes[2].record, company);
    // Without keepTheirs a delete states what it removes, bookkeeping left out.
    EXPECT_EQ(deletes.changes[2].stated, (FieldTexts{{"name", "'Acme'"}}));

    // The rows now stand as the target against an empty side, so each becomes an insert. A parent
    // must come before the rows that link to it, the reverse of the deletes above.
    const Rejoin::Changes inserts = Rejoin::changes(current, {}, {}, {}, false, cascade);
    std::vector<Record> order;
    for (const Change& change : inserts.changes) order.push_back(change.record);
    EXPECT_EQ(order, (std::vector<Record>{company, projectA, entryA}));
}

// Rows built from a list of actions can hold a record both as a row and as a tombstone, as after
// an insert and a delete, so this input does occur.
TEST(RejoinRowsTest, ARecordBothRowAndTombstoneIsDeletedThenWritten) {
    const Rejoin::Changes out =
        Rejoin::changes({{projectA, projectRow(project1, "'New'")}}, {projectA},
                        {{projectA, projectRow(project1, "'Old'")}}, {}, false, cascade);
    ASSERT_EQ(out.changes.size(), 2u);
    EXPECT_EQ(out.changes[0].op, "delete");
    // The operation is chosen by whether the current side holds the row. It does, so the write is
    // an update even though a delete stands before it.
    EXPECT_EQ(out.changes[1].op, "update");
}

TEST(RejoinRowsTest, ALinkToATableTheLogDoesNotKnowFails) {
    // The parent table in this rule is not one the log knows. Finding children treats that as an
    // error, whereas Rejoin::parents passes over such a link.
    const std::map<std::string, Settle::Schema::Rules> stray = {
        {"time_entry", {{"projectId", "ledger"}}}};
    try {
        Rejoin::children({{entryA, entryRow(entry1, project1)}}, stray);
        // Reached only if nothing was thrown. It records the failure and returns from the test.
        FAIL() << "no error";
    } catch (const ReplayError& error) {
        // The message names the id the link points at, which is the project's, and the table from
        // the rule. It does not name the entry that holds the link.
        EXPECT_EQ(error.kind(), ReplayError::Kind::unknownTable);
        EXPECT_EQ(std::string(error.what()), "action the one on record " + project1.text() +
                                                 " names a table Quib does not log: ledger");
    }
}

TEST(RejoinRowsTest, KindNamesTheNounAndVerb) {
    struct Case {
        Record record;
        std::string op;
        std::string kind;
    };
    const std::vector<Case> cases = {
        {entryA, "insert", "entry.create"},
        {projectA, "update", "project.edit"},
        {company, "delete", "company.delete"},
        {{LoggedTable::planItem, entry1}, "insert", "todo.create"},
        {{LoggedTable::device, entry1}, "update", "machine.edit"},
        {{LoggedTable::linkCopySkip, entry1}, "anything", "skip.delete"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rejoin::kind(c.record, c.op), c.kind) << c.kind;
}

// The machine is stored as given, in whatever letter case. An origin names the maker when the
// logging machine is not the one to credit.
LoggedAction entryInsert(const std::string& machine, const Uuid& id,
                         std::optional<std::string> origin = std::nullopt) {
    LoggedAction action;
    action.machine = machine;
    action.table = "time_entry";
    action.op = "insert";
    action.target = id;
    action.origin = std::move(origin);
    return action;
}

TEST(RejoinRowsTest, EntryOriginsCreditTheFirstRealMaker) {
    const std::string snapshotKey = "00000000-0000-4000-8000-000000000009";
    const std::string laptop = "aaaaaaaa-0000-4000-8000-000000000001";
    const std::string devbox = "BBBBBBBB-0000-4000-8000-000000000002";
    const std::string other = "CCCCCCCC-0000-4000-8000-000000000003";
    // Made by the insert helper and then changed in one member, so the edit and the project insert
    // each miss being an entry insert by a single trait.
    LoggedAction edit = entryInsert(other, entry1);
    edit.op = "update";
    LoggedAction projectInsert = entryInsert(other, project1);
    projectInsert.table = "project";
    // Order matters. For the first entry the insert under the zero-prefixed snapshot key is passed
    // over, the edit and the project insert do not count, and the laptop is the first real maker.
    // The later insert by another machine changes nothing.
    const auto origins = Rejoin::entryOrigins({
        entryInsert(snapshotKey, entry1),
        edit,
        projectInsert,
        entryInsert(laptop, entry1),
        entryInsert(other, entry1),
        entryInsert(other, entry2, devbox),
    });
    // The laptop's key comes out in upper case although it was logged in lower case. The second
    // entry is credited to its origin and not to the machine that logged the insert.
    EXPECT_EQ(origins, (std::map<Record, std::string>{
                           {entryA, "AAAAAAAA-0000-4000-8000-000000000001"},
                           {entryB, devbox},
                       }));
}

TEST(RejoinRowsTest, DeviceFieldsAreTheRowThisMacStates) {
    const Uuid deviceId = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000A");
    // These milliseconds are 2023-11-14 22:13:20 UTC, which the date literals below must show with
    // three decimals and no zone.
    const Instant made = Instant(std::chrono::milliseconds(1'700'000'000'000));
    const FieldTexts fields = Rejoin::deviceFields(deviceId, "Ann's Mac", std::nullopt, made, made);
    // A field without a value is present as NULL, so the row states its columns in full. The id is
    // a blob literal, the 32 hex digits of the UUID without its dashes.
    EXPECT_EQ(fields, (FieldTexts{
                          {"id", "X'0A1B2C3D00004000800000000000000A'"},
                          {"name", "'Ann''s Mac'"},
                          {"forgottenAt", "NULL"},
                          {"forgottenSeq", "NULL"},
                          {"successor", "NULL"},
                          {"statedBy", "NULL"},
                          {"createdAt", "'2023-11-14 22:13:20.000'"},
                          {"updatedAt", "'2023-11-14 22:13:20.000'"},
                      }));
    EXPECT_EQ(Rejoin::deviceFields(deviceId, "x", std::string("KEY"), made, made).at("statedBy"),
              "'KEY'");
}

TEST(RejoinRowsTest, ReadGivesRowsAndTheLogsDeletesWithoutRows) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    const Uuid deletedProject = project2;
    const Uuid gadget = *Uuid::parse("D0000000-0000-4000-8000-00000000000D");
    writeTransaction(db, [&] {
        testing::putCompany(db, company1, "Ann's");
        testing::putProject(db, project1, company1);
        testing::putEntry(db, entry1, project1);
        testing::putEntry(db, entry2, project1, true);  // a link copy is no row
        // Builds a delete as the log holds it, without touching any row, so a test can log a
        // delete for a record that still exists.
        auto deleteOf = [](const std::string& table, const Uuid& id, std::int64_t seq) {
            LoggedAction action;
            action.machine = "AAAAAAAA-0000-4000-8000-000000000001";
            action.seq = seq;
            action.kind = "x.delete";
            action.table = table;
            action.target = id;
            action.op = "delete";
            action.fields = "{}";
            return action;
        };
        testing::putAction(db, deleteOf("project", deletedProject, 1));
        // The project has both a logged delete and a row. The row wins, so the project may not
        // appear among the tombstones.
        testing::putAction(db, deleteOf("project", project1, 2));  // deleted, then back
        // A device is not among the records a rejoin compares, so its delete must give no
        // tombstone.
        testing::putAction(db, deleteOf("device", gadget, 3));
    });
    const Rejoin::Rows rows = writeTransaction(db, [&] { return Rejoin::Rows::read(db); });
    // Of the three logged deletes one remains: the second project has no row and belongs to a
    // record table.
    EXPECT_EQ(rows.tombstones, (std::set<Record>{projectB}));
    std::set<Record> records;
    for (const auto& [record, row] : rows.rows) records.insert(record);
    EXPECT_EQ(records, (std::set<Record>{company, projectA, entryA}));
    EXPECT_EQ(rows.rows.at(company).at("name"), "'Ann''s'");
    EXPECT_EQ(rows.rows.at(entryA).at("projectId"), idText(project1));

    // Asked for some records, the read gives only their rows as the whole read has them,
    // and still the tombstones of every row: a record asked for that has none is a
    // tombstone or nothing.
    const Record copy{LoggedTable::timeEntry, entry2};
    // The sets cover asking for nothing, for a deleted record, for a link copy that is no row, and
    // for all rows there are. An empty set means no rows, not all of them.
    const std::vector<std::set<Record>> asks = {
        {}, {entryA}, {company, projectB}, {copy, projectA}, {company, projectA, entryA}};
    for (const std::set<Record>& ask : asks) {
        SCOPED_TRACE(ask.size());
        const Rejoin::Rows some = writeTransaction(db, [&] { return Rejoin::Rows::read(db, ask); });
        EXPECT_EQ(some.tombstones, rows.tombstones);
        RowMap expected;
        // Builds the expected part from the whole read, so a record without a row adds nothing and
        // the fields must match exactly.
        for (const Record& record : ask) {
            if (auto row = rows.rows.find(record); row != rows.rows.end()) expected.insert(*row);
        }
        EXPECT_EQ(some.rows, expected);
    }
}

// The rows as they read when each row's fields came through one JSON text: what the read
// must still give, now that it reads the columns.
Rejoin::RowMap rowsThroughJson(Database& db) {
    Rejoin::RowMap rows;
    for (LoggedTable table : Rejoin::recordTables) {
        for (const Row& row : Compaction::snapshotRowsSQL(db, table)) {
            // emplace keeps the entry already there, so when two stored ids parse to the same
            // UUID, the first in the snapshot's order stands.
            rows.emplace(Record{.table = table, .id = row.uuid("id")},
                         decodeStringMap(row.text("fields")));
        }
    }
    return rows;
}

TEST(RejoinRowsTest, ReadGivesEveryValueAsTheRowsJsonFieldsDid) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    // The id contains hex letters, so its upper and lower case texts differ and can be stored as
    // two rows of the same UUID.
    const Uuid twice = *Uuid::parse("C0000000-0000-4000-8000-00000000000F");
    struct Case {
        std::string what;
        DatabaseValue header;
    };
    // The text with a NUL byte is given its length, 6 + 1 + 5 = 12, because the constructor would
    // otherwise stop at the NUL. The overlong encoding spells a slash in two bytes, which UTF-8
    // forbids.
    const std::vector<Case> cases = {
        {"plain", std::string("Acme")},
        {"quotes", std::string("Ann's 'best'")},
        {"control characters", std::string("tab\there\nline\x01\x1f\"\\")},
        {"a NUL byte ends the text", std::string("before\0after", 12)},
        {"not UTF-8", std::string("caf\xe9")},
        {"an overlong encoding", std::string("\xc0\xaf")},
        {"UTF-8", std::string("Caf\xc3\xa9 \xf0\x9f\x98\x80")},
        {"a blob", Blob{0x00, 0xab, 0x7f}},
        {"a null", std::monostate{}},
        {"an empty text", std::string()},
        {"an empty blob", Blob{}},
    };
    // Pads n to two digits, so 3 gives 03 and 10 stays 10, and n must stay below 100. The prefix
    // C1 keeps these ids apart from the one stored twice.
    auto companyId = [](std::size_t n) {
        return *Uuid::parse("C1000000-0000-4000-8000-0000000000" + std::string(n < 10 ? "0" : "") +
                            std::to_string(n));
    };
    writeTransaction(db, [&] {
        for (std::size_t n = 0; n < cases.size(); ++n) {
            // The index of a case is also the number in its company's id, which is how the checks
            // below find it again.
            testing::writeUnlogged(db,
                                   "INSERT INTO company(id, name, colorHex, currencyCode, "
                                   "sortOrder, createdAt, updatedAt, headerValue) "
                                   "VALUES (?, ?, '#', 'EUR', -42, 'c', 'u', ?)",
                                   {columnValue(companyId(n)), cases[n].what, cases[n].header});
        }
        // One id in both letter cases, the later in id order written first: the first in id
        // order stands.
        for (const auto& [id, name] :
             {std::pair{twice.lowerText(), "lower"}, std::pair{twice.text(), "upper"}}) {
            // The ids are bound as texts here, so both spellings are kept. In byte order upper
            // case letters come before lower case ones, so the row named upper is the first of the
            // two.
            testing::writeUnlogged(db,
                                   "INSERT INTO company(id, name, colorHex, currencyCode, "
                                   "createdAt, updatedAt) VALUES (?, ?, '#', 'EUR', 'c', 'u')",
                                   {id, std::string(name)});
        }
        testing::putProject(db, project1, companyId(0));
        testing::putEntry(db, entry1, project1);
        testing::putEntry(db, entry2, project1, true);
        // A real where the column's affinity keeps it one: all seventeen digits.
        testing::writeUnlogged(db, "UPDATE time_entry SET copiesFrozen = 0.1, stretches = ?",
                               {Blob{0x01}});
    });
    const Rejoin::Rows rows = writeTransaction(db, [&] { return Rejoin::Rows::read(db); });
    // Both reads see the same data, since nothing is written between them.
    const Rejoin::RowMap expected = writeTransaction(db, [&] { return rowsThroughJson(db); });
    EXPECT_EQ(rows.rows, expected);

    // The cases reach the read as they should, not only alike.
    auto stored = [&](std::size_t n) {
        return rows.rows.at(Record{LoggedTable::company, companyId(n)});
    };
    EXPECT_EQ(stored(0).at("headerValue"), "'Acme'");
    EXPECT_EQ(stored(1).at("headerValue"), "'Ann''s ''best'''");
    EXPECT_EQ(stored(2).at("headerValue"), "'tab\there\nline\x01\x1f\"\\'");
    EXPECT_EQ(stored(3).at("headerValue"), "'before'");
    // Bytes that are not UTF-8 cost the whole row its fields, not just the one column: even the
    // name is gone. The record itself must remain.
    EXPECT_TRUE(stored(4).empty());
    EXPECT_TRUE(stored(5).empty());
    EXPECT_EQ(stored(6).at("headerValue"), "'Caf\xc3\xa9 \xf0\x9f\x98\x80'");
    EXPECT_EQ(stored(7).at("headerValue"), "X'00AB7F'");
    EXPECT_EQ(stored(7).at("sortOrder"), "-42");
    // Null, empty text and empty blob must stay three different literals, since a change writes
    // them back as they read.
    EXPECT_EQ(stored(8).at("headerValue"), "NULL");
    EXPECT_EQ(stored(9).at("headerValue"), "''");
    EXPECT_EQ(stored(10).at("headerValue"), "X''");
    EXPECT_EQ(rows.rows.at(Record{LoggedTable::company, twice}).at("name"), "'upper'");
    const Record entry{LoggedTable::timeEntry, entry1};
    // Seventeen significant digits are enough to give back any double exactly. The shorter 0.1
    // would be a different text and would show up as a difference between two sides.
    EXPECT_EQ(rows.rows.at(entry).at("copiesFrozen"), "0.10000000000000001");
    EXPECT_EQ(rows.rows.at(entry).at("stretches"), "X'01'");
    EXPECT_FALSE(rows.rows.contains(Record{LoggedTable::timeEntry, entry2}));
}

}  // namespace
}  // namespace quib::rejoinRowsTest
