/*
 * Runs SyncStore on a test database in which ordinary edits of user rows leave their traces in the
 * sync tables. Inserts and updates queue a save in sync_pending with a generation that counts
 * later changes, and a removal leaves a tombstone. The store turns those rows into pending
 * changes, builds the record to upload, and clears an entry once the generation it was built from
 * is still current. The tests make user edits through the fixture and write bookkeeping rows with
 * plain SQL where a state is hard to reach otherwise.
 */
#include "sync/rowsync/SyncStore.hpp"

#include <gtest/gtest.h>

#include "RowSyncFixture.hpp"
#include "sync/rowsync/SyncRecordArchive.hpp"

namespace quib::SyncStoreTest {
namespace {

using rowsync_testing::idBlob;

class SyncStoreTest : public ::testing::Test {
protected:
    rowsync_testing::RowSyncDatabase data;
    // Declared after data because members are initialised in order and the store is built from
    // data.app.
    SyncStore store{data.app};

    // Side-table rows written straight: they are the row sync's own, not the user's.
    void raw(const std::string& sql, std::initializer_list<DatabaseValue> values = {}) {
        data.app->write([&] { data.db.execute(sql, values); });
    }
    // Looks the row up by record name alone, so it expects the id to be queued already.
    std::int64_t generationOf(const Uuid& id) {
        return data.db.scalarInteger("SELECT generation FROM sync_pending WHERE recordName = ?",
                                     {id.text()});
    }
};

TEST_F(SyncStoreTest, PendingChangesListSavesThenDeletionsOfKnownTypes) {
    EXPECT_TRUE(store.pendingChanges().empty());
    const Uuid kept = data.company("Kept");
    const Uuid gone = data.company("Gone");
    // The removal replaces the queued save: the company is expected once below, as a deletion, and
    // not as a save followed by a deletion.
    data.remove("company", gone);
    // Two rows the list must leave out. Invoice is no known type, and 'company' in lower case does
    // not match 'Company', since type names are compared exactly.
    raw("INSERT INTO sync_pending(recordType, recordName) VALUES ('Invoice', 'X')");
    raw("INSERT INTO tombstone(recordType, recordName, deletedAt) VALUES ('company', 'Y', 'now')");
    const std::vector<PendingChange> expected = {
        {SyncRecordType::company, kept.text(), PendingChange::Kind::save},
        {SyncRecordType::company, gone.text(), PendingChange::Kind::remove},
    };
    EXPECT_EQ(store.pendingChanges(), expected);
    // The row named X does exist, but its unknown type makes it read as no pending save.
    EXPECT_EQ(store.pendingSave("X"), std::nullopt);
}

TEST_F(SyncStoreTest, APendingSaveClearsOnlyAtItsGeneration) {
    EXPECT_EQ(store.pendingSave(Uuid::random().text()), std::nullopt);
    const Uuid id = data.company();
    // The insert queues the row at generation 0 and each update adds one, which gives the 3
    // expected below.
    for (int i = 0; i < 3; ++i) {
        data.change([&] {
            data.db.execute("UPDATE company SET sortOrder = sortOrder + 1 WHERE id = ?",
                            {idBlob(id)});
        });
    }
    EXPECT_EQ(store.pendingSave(id.text()), (PendingSave{SyncRecordType::company, 3}));
    // Generation 2 stands for an upload built before the last edit. Clearing it would lose that
    // edit, so the store refuses and the row stays queued.
    EXPECT_FALSE(store.clearPendingSave(SyncRecordType::company, id.text(), 2));
    EXPECT_TRUE(store.clearPendingSave(SyncRecordType::company, id.text(), 3));
    EXPECT_EQ(store.pendingSave(id.text()), std::nullopt);

    // An edit after the clearing queues the row again.
    data.change(
        [&] { data.db.execute("UPDATE company SET sortOrder = 9 WHERE id = ?", {idBlob(id)}); });
    // The type must match as well as the name. Without a generation the entry is cleared at
    // whatever generation it has reached.
    EXPECT_FALSE(store.clearPendingSave(SyncRecordType::project, id.text(), std::nullopt));
    EXPECT_TRUE(store.clearPendingSave(SyncRecordType::company, id.text(), std::nullopt));
}

TEST_F(SyncStoreTest, TheRecordToUploadIsBuiltFromTheRowAndItsKnownVersion) {
    const Uuid company = data.company();
    const Uuid project = data.project(company);
    const Uuid entry = data.entry(project);
    // No system fields are stored yet, so the record carries no change tag and goes up as new.
    const auto fresh = store.recordForUpload(SyncRecordType::timeEntry, entry.text());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->zone, "quib");
    // The parent is named by the same text form that its own record uses as a name, so the two
    // match.
    EXPECT_EQ(fresh->field("projectId"), CloudValue::ofString(project.text()));
    EXPECT_FALSE(fresh->changeTag);

    SyncRecord confirmed = *fresh;
    // Plays the part of a record the cloud has accepted. Once its system fields are saved, the
    // next upload of the same row is built with that tag.
    confirmed.changeTag = "1-2";
    store.saveSystemFields(confirmed);
    EXPECT_TRUE(store.hasSystemFields(entry.text()));
    EXPECT_EQ(store.recordForUpload(SyncRecordType::timeEntry, entry.text())->changeTag, "1-2");

    // Names are matched exactly: the lower-case spelling of the same id finds nothing, and neither
    // does the right name under another type.
    EXPECT_EQ(store.recordForUpload(SyncRecordType::timeEntry, entry.lowerText()), std::nullopt);
    EXPECT_EQ(store.recordForUpload(SyncRecordType::timeEntry, "not a name"), std::nullopt);
    EXPECT_EQ(store.recordForUpload(SyncRecordType::company, entry.text()), std::nullopt);
    // A single zero byte is no readable archive. The store throws rather than upload the record as
    // if it had never been confirmed.
    raw("UPDATE sync_record SET systemFields = X'00' WHERE recordName = ?", {entry.text()});
    EXPECT_THROW(store.recordForUpload(SyncRecordType::timeEntry, entry.text()),
                 SyncRecordArchive::Unreadable);
    // With the row gone there is nothing to upload, and the call returns nothing instead of
    // throwing over the bytes written above.
    data.remove("time_entry", entry);
    EXPECT_EQ(store.recordForUpload(SyncRecordType::timeEntry, entry.text()), std::nullopt);
    store.deleteSystemFields(entry.text());
    EXPECT_FALSE(store.hasSystemFields(entry.text()));
}

TEST_F(SyncStoreTest, FlagsStateAndTheAccountNameAreKept) {
    store.setFlag("zoneSaved", true);
    // Set twice on purpose: the second call must find the existing key and not add another row.
    store.setFlag("zoneSaved", true);
    EXPECT_TRUE(store.flag("zoneSaved"));
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_state WHERE key = 'zoneSaved'"), 1);
    store.setFlag("zoneSaved", false);
    EXPECT_FALSE(store.flag("zoneSaved"));

    // Clearing is allowed when nothing was stored before.
    store.saveStateData(std::nullopt);
    EXPECT_EQ(store.stateData(), std::nullopt);
    // The length is given because the state ends in a zero byte, which would otherwise be cut off.
    // All 12 bytes must come back, so the state is kept as raw data and not as text.
    store.saveStateData(std::string("{\"token\":1}\0", 12));
    EXPECT_EQ(store.stateData(), std::string("{\"token\":1}\0", 12));
    store.saveStateData(std::nullopt);
    EXPECT_EQ(store.stateData(), std::nullopt);

    EXPECT_EQ(store.userRecordName(), std::nullopt);
    store.setUserRecordName("_user-a");
    EXPECT_EQ(store.userRecordName(), "_user-a");
}

TEST_F(SyncStoreTest, MarkAllPendingSkipsLinkCopiesAndRaisesGenerations) {
    const Uuid first = data.company("First");
    const Uuid second = data.company("Second");
    const Uuid project = data.project(first);
    const Uuid copy = data.entry(project, true);
    // The inserts above queued their rows already; emptying the table leaves what markAllPending
    // adds by itself.
    raw("DELETE FROM sync_pending");
    store.markAllPending();
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_pending WHERE recordType = 'Company'"), 2);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_pending WHERE recordType = 'Project'"), 1);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_pending WHERE recordType = 'TimeEntry'"), 0);
    EXPECT_EQ(generationOf(first), 0);
    // The second call finds the rows queued and raises them from 0 to 1. An upload still under way
    // from generation 0 can then no longer clear them.
    store.markAllPending();
    EXPECT_EQ(generationOf(first), 1);
    EXPECT_EQ(generationOf(second), 1);
    EXPECT_EQ(store.pendingSave(copy.text()), std::nullopt);
}

// Queueing every row names each one as the insert trigger did, whatever its id holds: a
// second name for one row would show as a new pending row at generation 0.
TEST_F(SyncStoreTest, MarkAllPendingNamesEveryIdAsTheTriggersDo) {
    // A regular id, blobs that are too short and too long, plain text, a lower-case id as text,
    // and an integer. SQLite stores each of them in the id column, so a name has to be derived for
    // each.
    const std::vector<DatabaseValue> ids = {idBlob(Uuid::random()),
                                            Blob{0x01, 0xAB, 0xFF},
                                            Blob(20, 0x7E),
                                            std::string("abc"),
                                            std::string("a1b2c3d4-0000-4000-8000-00000000000f"),
                                            std::int64_t{42}};
    for (const DatabaseValue& id : ids) {
        data.change([&] {
            data.db.execute(
                "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                "VALUES (?, 'Odd', '#336699', 'EUR', '2025-01-01 00:00:00.000', "
                "'2025-01-01 00:00:00.000')",
                {id});
        });
    }
    // With no link copy in the table, every entry is queued as well.
    data.entry(data.project(data.company()));
    // Six odd companies plus the company, project and entry added just above make 9 rows.
    const auto rows = static_cast<std::int64_t>(ids.size()) + 3;
    store.markAllPending();
    // The inserts queued all nine at generation 0, so markAllPending must raise each to 1. A name
    // spelled differently would add a tenth row instead.
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_pending"), rows);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_pending WHERE generation = 1"), rows);
}

TEST_F(SyncStoreTest, AResetForgetsTheStoreButKeepsTheAccountAndDeletions) {
    const Uuid kept = data.company("Kept");
    const Uuid gone = data.company("Gone");
    data.remove("company", gone);
    // Emptied so that the pending save found at the end can come from nowhere but the reset.
    raw("DELETE FROM sync_pending");
    SyncRecord known("Company", kept.text(), "quib");
    known.changeTag = "1-1";
    store.saveSystemFields(known);
    raw("INSERT INTO sync_orphan(recordType, recordName, record) VALUES ('Project', 'P', X'00')");
    raw("INSERT INTO sync_locked(recordType, recordName) VALUES ('Project', 'L')");
    store.saveStateData(std::string("state"));
    store.setFlag("zoneSaved", true);
    store.setFlag("applying", true);
    store.setUserRecordName("_user-a");

    store.resetCloudState();
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_record"), 0);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_orphan"), 0);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM sync_locked"), 0);
    EXPECT_EQ(store.stateData(), std::nullopt);
    EXPECT_FALSE(store.flag("zoneSaved"));
    EXPECT_FALSE(store.flag("applying"));
    // The account name survives, and so does the tombstone, because a deletion that was never sent
    // cannot be worked out again from the remaining rows.
    EXPECT_EQ(store.userRecordName(), "_user-a");
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM tombstone"), 1);
    // Forgetting the cloud's versions means everything has to be uploaded again, so the surviving
    // row is queued afresh at generation 0.
    EXPECT_EQ(store.pendingSave(kept.text()), (PendingSave{SyncRecordType::company, 0}));
}

TEST_F(SyncStoreTest, CountsAndRowsAreFoundAcrossTheTables) {
    const Uuid company = data.company();
    const Uuid project = data.project(company);
    const Uuid todo = data.todo(project);
    const Uuid gone = data.company("Gone");
    data.remove("company", gone);
    raw("DELETE FROM sync_pending WHERE recordName = ?", {todo.text()});
    raw("INSERT INTO sync_locked(recordType, recordName) VALUES ('Project', 'L')");
    // Two saves, company and project, plus the deletion of Gone make 3 pending. The to-do left the
    // queue above, and the locked record is counted separately.
    EXPECT_EQ(store.counts(), (SyncCounts{3, 0, 1}));
    EXPECT_EQ(store.pendingCount(), 3);
    EXPECT_EQ(store.orphanCount(), 0);
    EXPECT_EQ(store.lockedRecordNames(), std::vector<std::string>{"L"});
    store.forgetLocked("L");
    EXPECT_TRUE(store.lockedRecordNames().empty());

    // The row is found by its name alone, whichever table holds it, even when it is no longer
    // queued. The spelling must again be exact.
    EXPECT_TRUE(store.rowExists(todo.text()));
    EXPECT_TRUE(store.rowExists(company.text()));
    EXPECT_FALSE(store.rowExists(todo.lowerText()));
    EXPECT_FALSE(store.rowExists(gone.text()));
    EXPECT_FALSE(store.rowExists("nothing"));
    // Taking the tombstone away lowers the pending count from 3 to 2, as deletions are part of it.
    store.clearTombstone(gone.text());
    EXPECT_EQ(store.counts(), (SyncCounts{2, 0, 0}));
}

}  // namespace
}  // namespace quib::SyncStoreTest
