#include <gtest/gtest.h>

#include "database/AgentSession.hpp"
#include "database/RecordAccess.hpp"
#include "database/RepositoryLink.hpp"
#include "database/SchemaTemplate.hpp"
#include "model/Company.hpp"

namespace quib {
namespace {

Instant at(std::int64_t ms) {
    return Instant(std::chrono::milliseconds(ms));
}

class RecordsTest : public ::testing::Test {
protected:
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
    EXPECT_NE(link.id, RepositoryLink::idFor("github.com/Acme/site"));
    EXPECT_TRUE(link.isInEffect());
    insertRecord(db, link);
    EXPECT_EQ(fetchRecord<RepositoryLink>(db, columnValue(link.id)), link);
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
    EXPECT_FALSE(session.turnStartedAt.has_value());
    EXPECT_FALSE(session.turn.has_value());
    insertRecord(db, session);
    EXPECT_EQ(fetchRecord<AgentSession>(db, columnValue(std::string("s-1"))), session);
    db.execute("DELETE FROM time_entry");
    AgentSession after = *fetchRecord<AgentSession>(db, columnValue(std::string("s-1")));
    EXPECT_FALSE(after.entryId.has_value());
    after.entryId = entryId;
    EXPECT_EQ(after, session);
    EXPECT_TRUE(isQuibs(AgentTitleSource::transcript));
    EXPECT_FALSE(isQuibs(AgentTitleSource::user));
}

TEST_F(RecordsTest, UnknownStateFailsTheRead) {
    db.execute(
        "INSERT INTO agent_session(session, agent, state, seenAt, createdAt) VALUES "
        "('s', 'claude', 'sleeping', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')");
    EXPECT_THROW(fetchRecords<AgentSession>(db), ColumnDecodeError);
}

}  // namespace
}  // namespace quib
