/*
 * Checks the triggers that turn row changes into sync work: inserts and updates queue a record in
 * sync_pending, and deletes swap the queued entry for a tombstone. Triggers act on the seed rows
 * too, so the queue is not empty when a test starts, and tests that count new entries clear it
 * first. The last two tests cover the migration that cleans up the queue and the mapping between
 * record types, tables and names.
 */
#include <gtest/gtest.h>

#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/SyncRecordType.hpp"

namespace quib {
namespace {

class RowSyncTriggersTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.executeScript(R"sql(
INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt)
VALUES (X'00112233445566778899AABBCCDDEEFF', 'Acme', '#112233', 'EUR', 'a', 'a');
INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt)
VALUES (X'02', X'00112233445566778899AABBCCDDEEFF', 'Site', 'hourly', 'a', 'a');
)sql");
    }

    std::int64_t count(const std::string& table) {
        return db.scalarInteger("SELECT COUNT(*) FROM " + table);
    }

    Database db = SchemaTemplate::freshSchemaDatabase();
    // The record name of the seeded company: the hex digits of its blob id in upper case, grouped
    // 8-4-4-4-12.
    const std::string acme = "00112233-4455-6677-8899-AABBCCDDEEFF";
};

TEST_F(RowSyncTriggersTest, ChangesQueueWithAGeneration) {
    EXPECT_EQ(db.scalarInteger("SELECT generation FROM sync_pending WHERE recordType = 'Company' "
                               "AND recordName = ?",
                               {acme}),
              0);
    // The insert in SetUp queued the company at generation 0. Each update raises the number on the
    // same queue row, 0 to 1 to 2, rather than adding a row.
    db.execute("UPDATE company SET name = 'A'");
    db.execute("UPDATE company SET name = 'B'");
    EXPECT_EQ(db.scalarInteger("SELECT generation FROM sync_pending WHERE recordName = ?", {acme}),
              2);
}

TEST_F(RowSyncTriggersTest, DeleteLeavesATombstoneAndReinsertRemovesIt) {
    db.execute(
        "INSERT INTO sync_orphan(recordType, recordName, record) VALUES ('Project', "
        "'00000000-0000-0000-0000-000000000000', X'00')");
    db.execute("DELETE FROM company");  // cascades to the project
    // Both queued entries go with their rows, and the company and the cascaded project leave one
    // tombstone each.
    EXPECT_EQ(count("sync_pending"), 0);
    EXPECT_EQ(count("tombstone"), 2);
    db.execute(
        "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) VALUES "
        "(X'00112233445566778899AABBCCDDEEFF', 'Acme', '#1', 'EUR', 'a', 'a')");
    // Only the company came back, so only its tombstone goes, and it is queued again as the single
    // pending record.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM tombstone WHERE recordType = 'Company'"), 0);
    EXPECT_EQ(count("sync_pending"), 1);
}

TEST_F(RowSyncTriggersTest, ApplyingMarkSilencesUnlessNull) {
    db.executeScript("DELETE FROM sync_pending");
    // Any non-null value counts as the mark, even 0. The triggers are silent until the value
    // becomes NULL, although the row itself stays.
    db.execute("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('applying', 0)");
    db.execute("UPDATE company SET name = 'A'");
    EXPECT_EQ(count("sync_pending"), 0);
    db.execute("UPDATE sync_state SET value = NULL WHERE key = 'applying'");
    db.execute("UPDATE company SET name = 'B'");
    EXPECT_EQ(count("sync_pending"), 1);
}

TEST_F(RowSyncTriggersTest, LinkCopiesStayOutOfTheQueue) {
    db.executeScript("DELETE FROM sync_pending");
    db.execute(
        "INSERT INTO time_entry(id, projectId, startedAt, createdAt, updatedAt, linkCopy) "
        "VALUES (X'10', X'02', 's', 'c', 'u', 1)");
    db.execute("UPDATE time_entry SET note = 'x'");
    EXPECT_EQ(count("sync_pending"), 0);
    // Clearing linkCopy makes the entry an ordinary one, and that very update queues it, at
    // generation 0. The next update then raises it to 1.
    db.execute("UPDATE time_entry SET linkCopy = 0");
    EXPECT_EQ(count("sync_pending"), 1);
    db.execute("UPDATE time_entry SET copiesFrozen = 1");  // an unsynced column still queues
    EXPECT_EQ(db.scalarInteger("SELECT generation FROM sync_pending"), 1);
}

TEST(RowSyncMigrationTest, LinkCopiesPendingBeforeTheMigrationAreDropped) {
    Database db = Database::openInMemory();
    // Stopping at this migration leaves the older triggers in place, which queue link copies as
    // well: both entries are pending below, and the remaining migrations must drop just the copy.
    appMigrator().migrate(db, "v24_sync_locked");
    db.execute("INSERT INTO log_quiet(why) VALUES ('seeding')");
    db.executeScript(R"sql(
INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt)
VALUES (X'01', 'A', '#1', 'EUR', 'a', 'a');
INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt)
VALUES (X'02', X'01', 'P', 'hourly', 'a', 'a');
INSERT INTO time_entry(id, projectId, startedAt, createdAt, updatedAt, linkCopy)
VALUES (X'0A', X'02', 's', 'c', 'u', 1);
INSERT INTO time_entry(id, projectId, startedAt, createdAt, updatedAt, linkCopy)
VALUES (X'0B', X'02', 's', 'c', 'u', 0);
)sql");
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sync_pending WHERE recordType = 'TimeEntry'"),
              2);
    appMigrator().migrate(db);
    std::vector<Row> rows =
        db.query("SELECT recordName FROM sync_pending WHERE recordType = 'TimeEntry'");
    ASSERT_EQ(rows.size(), 1u);
    // Only the first two characters are compared, because a one-byte id fills no more than the
    // start of a record name. 0B is the ordinary entry; 0A was the link copy.
    EXPECT_EQ(rows[0].text("recordName").substr(0, 2), "0B");
}

// Lookups are exact: a raw type name must match in letter case, and a type name is not accepted
// where a table name is expected.
TEST(SyncRecordTypeTest, NamesAndTables) {
    EXPECT_EQ(syncRecordTypeFromRaw("Company"), SyncRecordType::company);
    EXPECT_FALSE(syncRecordTypeFromRaw("company"));
    EXPECT_EQ(syncRecordTypeOfTable("plan_item"), SyncRecordType::planItem);
    EXPECT_FALSE(syncRecordTypeOfTable("Company"));
    EXPECT_EQ(syncUnsyncedColumns(SyncRecordType::timeEntry),
              (std::vector<std::string>{"linkCopy", "copiesFrozen"}));
    Database db = Database::openInMemory();
    // syncRecordNameSQL returns an SQL expression, not a name, so it is evaluated by a SELECT that
    // needs no table.
    EXPECT_EQ(db.scalar("SELECT " + syncRecordNameSQL("X'00112233445566778899AABBCCDDEEFF'")),
              DatabaseValue("00112233-4455-6677-8899-AABBCCDDEEFF"));
}

}  // namespace
}  // namespace quib
