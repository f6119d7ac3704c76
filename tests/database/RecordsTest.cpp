/*
 * Checks that records survive the trip to their rows and back, that deleting a parent row has the
 * right effect on the records pointing to it, and that malformed columns are refused with a
 * precise message. The fixture seeds a company, a project and a time entry in a fresh schema,
 * which the record tests share. The last part runs the same odd rows through two decoding paths
 * and requires the same text from both.
 */
#include <gtest/gtest.h>

#include "database/AgentSession.hpp"
#include "database/RecordAccess.hpp"
#include "database/RepositoryLink.hpp"
#include "database/SchemaTemplate.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"

namespace quib {
namespace {

Instant at(std::int64_t ms) {
    return Instant(std::chrono::milliseconds(ms));
}

class RecordsTest : public ::testing::Test {
protected:
    // Parents go in before children, as the foreign keys demand. The project and the entry are
    // written with raw SQL and placeholder times such as 'c', which is enough because these tests
    // never decode those two rows as records.
    void SetUp() override {
        company.id = Uuid::random();
        company.name = "Acme";
        company.colorHex = "#112233";
        company.currencyCode = "EUR";
        company.createdAt = at(1'700'000'000'000);
        company.updatedAt = at(1'700'000'000'500);
        insertRecord(db, company);
        db.execute(
            "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) "
            "VALUES (?, ?, 'Site', 'hourly', 'c', 'u')",
            {columnValue(projectId), columnValue(company.id)});
        db.execute(
            "INSERT INTO time_entry(id, projectId, startedAt, createdAt, updatedAt) "
            "VALUES (?, ?, 's', 'c', 'u')",
            {columnValue(entryId), columnValue(projectId)});
    }

    Database db = SchemaTemplate::freshSchemaDatabase();
    Company company;
    Uuid projectId = Uuid::random();
    Uuid entryId = Uuid::random();
};

TEST_F(RecordsTest, RecordsRoundTripThroughTheirRows) {
    EXPECT_EQ(fetchRecord<Company>(db, columnValue(company.id)), company);
    company.name = "Renamed";
    EXPECT_TRUE(updateRecord(db, company));
    EXPECT_EQ(fetchRecords<Company>(db).at(0).name, "Renamed");
    EXPECT_FALSE(fetchRecord<Company>(db, columnValue(Uuid::random())).has_value());
    // Each write was logged by the triggers.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE tbl = 'company'"), 2);
}

TEST_F(RecordsTest, RepositoryLinkIdsComeFromTheKey) {
    RepositoryLink link("github.com/acme/site", "site", projectId, false, at(1), at(2));
    EXPECT_EQ(link.id, RepositoryLink::idFor("github.com/acme/site"));
    // The id depends on the exact key, so a difference in letter case alone gives another id.
    EXPECT_NE(link.id, RepositoryLink::idFor("github.com/Acme/site"));
    EXPECT_TRUE(link.isInEffect());
    insertRecord(db, link);
    EXPECT_EQ(fetchRecord<RepositoryLink>(db, columnValue(link.id)), link);
    // A link takes effect when it names a project or is ignored. This one starts with neither, and
    // setting isIgnored is enough to change that.
    RepositoryLink none("x", "x", std::nullopt, false, at(1), at(2));
    EXPECT_FALSE(none.isInEffect());
    none.isIgnored = true;
    EXPECT_TRUE(none.isInEffect());
    // Deleting the linked project removes the rule.
    db.execute("DELETE FROM project");
    EXPECT_TRUE(fetchRecords<RepositoryLink>(db).empty());
}

TEST_F(RecordsTest, AgentSessionKeepsItsRowWhenItsEntryGoes) {
    AgentSession session("s-1", "claude", entryId, projectId, std::nullopt, "repo", "/tmp/x",
                         AgentSessionState::working, at(10), std::nullopt, at(20), 4242, at(5),
                         "/tmp/t.jsonl", AgentTitleSource::prompt, "Fix it", std::nullopt, at(1));
    // The constructor leaves these fields empty. They are assigned one by one below so that the
    // round trip covers them too.
    EXPECT_FALSE(session.turnStartedAt.has_value());
    EXPECT_FALSE(session.turn.has_value());
    EXPECT_FALSE(session.processBoot.has_value());
    session.processBoot = "0d5a2b7e-5c3f-4b55-9d2e-8f0f7a1c6b21";
    session.processTicks = 987654;
    session.promptLauncher = "0d5a2b7e-5c3f-4b55-9d2e-8f0f7a1c6b21/4100/987000";
    session.seenBoot = "0d5a2b7e-5c3f-4b55-9d2e-8f0f7a1c6b21";
    // This value is above 4,294,967,295, so it would not survive being stored or read as a 32-bit
    // integer.
    session.seenBootMillis = 9876543210;
    insertRecord(db, session);
    EXPECT_EQ(fetchRecord<AgentSession>(db, columnValue(std::string("s-1"))), session);
    db.execute("DELETE FROM time_entry");
    AgentSession after = *fetchRecord<AgentSession>(db, columnValue(std::string("s-1")));
    EXPECT_FALSE(after.entryId.has_value());
    // Putting the lost entry id back makes the two sessions comparable as a whole, which proves
    // that the deletion cleared that field and touched no other.
    after.entryId = entryId;
    EXPECT_EQ(after, session);
    EXPECT_TRUE(isQuibs(AgentTitleSource::transcript));
    EXPECT_FALSE(isQuibs(AgentTitleSource::user));
}

TEST_F(RecordsTest, UnknownStateFailsTheRead) {
    // Both times are well formed, so the unknown state is what makes the read fail.
    db.execute(
        "INSERT INTO agent_session(session, agent, state, seenAt, createdAt) VALUES "
        "('s', 'claude', 'sleeping', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')");
    EXPECT_THROW(fetchRecords<AgentSession>(db), ColumnDecodeError);
}

// What fetchRecords decodes from a row's values where they stand, and what fromColumns makes
// of the same values held: the same record, or the same failure.
std::string decodedHeld(Database& db) {
    // The slots vector is reused from row to row, so each record has to be built before the next
    // step. A failure returns the message alone and drops the text gathered so far, just as
    // decodedInPlace does.
    Statement statement = db.prepare(recordaccess::selectAll<PlanItem>());
    std::vector<DatabaseValue> slots;
    std::string found;
    while (statement.step()) {
        statement.readValues(slots);
        try {
            found += PlanItem::fromColumns(slots).title + "|" +
                     storedInstantText(PlanItem::fromColumns(slots).createdAt) + ";";
        } catch (const ColumnDecodeError& error) {
            return error.what();
        }
    }
    return found;
}

std::string decodedInPlace(Database& db) {
    std::string found;
    try {
        for (const PlanItem& item : fetchRecords<PlanItem>(db))
            found += item.title + "|" + storedInstantText(item.createdAt) + ";";
    } catch (const ColumnDecodeError& error) {
        return error.what();
    }
    return found;
}

TEST(RecordsInPlaceTest, RowsReadInPlaceDecodeAsHeldValuesDo) {
    // A table without types or constraints holds whatever an older version or a peer wrote.
    Database db = Database::openInMemory();
    // Columns without a declared type have no affinity, so SQLite keeps each value as it was
    // written. With a TEXT title the number 5 would be stored as '5', and with an INTEGER
    // sortOrder the text '3' would become 3, and those cases would no longer test anything.
    db.executeScript(
        "CREATE TABLE plan_item (id, projectId, title, plannedDay, completedAt, sortOrder, "
        "createdAt, updatedAt)");
    const Uuid id = Uuid::random();
    const std::string good = "'2024-01-02 03:04:05.678'";
    // 32 hex digits make a blob of 16 bytes, the length of an id.
    const std::string key = "x'" + std::string(32, 'a') + "'";
    // The fields except expected are SQL fragments, not values: they are pasted into the INSERT,
    // so texts carry their own quotes and expressions such as lower(...) work.
    struct Case {
        std::string id, title, completedAt, sortOrder, createdAt, expected;
    };
    // The first three cases decode: an id may be a 16-byte blob or a text in either letter case,
    // and a time without milliseconds reads as .000. Each later case spoils a single column, so
    // the message can only come from that one.
    const std::vector<Case> cases{
        {key, "'Call'", "NULL", "3", good, "Call|2024-01-02 03:04:05.678;"},
        {"'" + id.text() + "'", "''", good, "0", "'2024-01-02 03:04:05'",
         "|2024-01-02 03:04:05.000;"},
        {"lower('" + id.text() + "')", "'Mail'", "NULL", "0", good,
         "Mail|2024-01-02 03:04:05.678;"},
        {"x'0102'", "'x'", "NULL", "0", good,
         "cannot read plan_item.id: a blob of 2 bytes is no id"},
        {"x''", "'x'", "NULL", "0", good, "cannot read plan_item.id: a blob of 0 bytes is no id"},
        {"'nope'", "'x'", "NULL", "0", good, "cannot read plan_item.id: \"nope\" is no id"},
        {"NULL", "'x'", "NULL", "0", good, "cannot read plan_item.id: missing id"},
        {"7", "'x'", "NULL", "0", good, "cannot read plan_item.id: expected an id"},
        {key, "NULL", "NULL", "0", good, "cannot read plan_item.title: missing text"},
        {key, "5", "NULL", "0", good, "cannot read plan_item.title: expected a text"},
        {key, "'x'", "'yesterday'", "0", good,
         "cannot read plan_item.completedAt: \"yesterday\" is no stored time"},
        {key, "'x'", "1.5", "0", good, "cannot read plan_item.completedAt: expected a time text"},
        {key, "'x'", "NULL", "'3'", good, "cannot read plan_item.sortOrder: expected an integer"},
        {key, "'x'", "NULL", "2.5", good, "cannot read plan_item.sortOrder: expected an integer"},
        {key, "'x'", "NULL", "NULL", good, "cannot read plan_item.sortOrder: missing integer"},
        {key, "'x'", "NULL", "0", "NULL", "cannot read plan_item.createdAt: missing time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Emptying the table leaves one row per case, so the decoded text holds one record or one
        // message. The INSERT is positional and must follow the column order of the CREATE TABLE
        // above.
        db.executeScript("DELETE FROM plan_item");
        db.executeScript("INSERT INTO plan_item VALUES (" + c.id + ", " + key + ", " + c.title +
                         ", '2024-01-02', " + c.completedAt + ", " + c.sortOrder + ", " +
                         c.createdAt + ", " + good + ")");
        EXPECT_EQ(decodedInPlace(db), c.expected);
        EXPECT_EQ(decodedHeld(db), c.expected);
    }
}

}  // namespace
}  // namespace quib
