/*
 * Checks how SyncStore::apply brings fetched records and deletions into a database, by looking at
 * the rows, the action log and the sync tables afterwards. Most tests start with sharedTree(),
 * which writes linked rows on `mac`, turns them into records with recordOf() and applies them to
 * `here`; the two databases meet only through such records. A test then edits one side or both,
 * often empties sync_pending so that only the effect under test can queue something, and applies
 * again. Calls to recordOf() must follow the edits on `mac`, since a record is a snapshot of the
 * row.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RowSyncFixture.hpp"
#include "sync/rowsync/SyncRecordArchive.hpp"
#include "sync/rowsync/SyncStore.hpp"

namespace quib::SyncApplyTest {
namespace {

using rowsync_testing::idBlob;
using rowsync_testing::RowSyncDatabase;

// Two Macs: records are made on `mac` from its rows, as its upload would make them, and
// applied to `here`.
class SyncApplyTest : public ::testing::Test {
protected:
    RowSyncDatabase mac;
    SyncStore macStore{mac.app};
    RowSyncDatabase here;
    SyncStore store{here.app};
    // Numbers the change tags, "1-1", "1-2" and so on, so no two records from recordOf() in one
    // test share a tag.
    int versions = 0;

    // Reads the row as it is now, so the row must already exist on `mac`. Each call gives a new
    // tag: two calls for an unchanged row yield two versions with equal fields, which is how a
    // test gets a newer version without an edit.
    SyncRecord recordOf(SyncRecordType type, const Uuid& id) {
        auto record = macStore.recordForUpload(type, id.text());
        EXPECT_TRUE(record) << id.text();
        record->changeTag = "1-" + std::to_string(++versions);
        return *record;
    }
    SyncApplyResult apply(const std::vector<SyncRecord>& records,
                          const std::vector<std::string>& deleted = {}) {
        return store.apply(records, deleted);
    }
    std::int64_t count(const std::string& sql, std::initializer_list<DatabaseValue> values = {}) {
        return here.db.scalarInteger(sql, values);
    }
    // Looks in an app table by its binary id. The sync tables are keyed by the id's text instead;
    // inTable() is for those.
    bool exists(const std::string& table, const Uuid& id) {
        return count("SELECT COUNT(*) FROM " + table + " WHERE id = ?", {idBlob(id)}) == 1;
    }
    std::int64_t inTable(const std::string& table, const std::string& name) {
        return count("SELECT COUNT(*) FROM " + table + " WHERE recordName = ?", {name});
    }
    // Writes to `here` without opening an action scope, to plant a state and not to play a user's
    // edit. Edits that must count as the user's go through change().
    void raw(const std::string& sql, std::initializer_list<DatabaseValue> values = {}) {
        here.app->write([&] { here.db.execute(sql, values); });
    }
    // Moves one row's updatedAt, on either Mac, because the fixture gives rows the same fixed
    // times and the later time decides which edit wins.
    void setUpdatedAt(RowSyncDatabase& data, const std::string& table, const Uuid& id,
                      const std::string& at) {
        data.change([&] {
            data.db.execute("UPDATE " + table + " SET updatedAt = ? WHERE id = ?",
                            {at, idBlob(id)});
        });
    }
    // The same company, project, to-do and entry on both Macs, the way a first sync leaves them.
    struct Tree {
        Uuid company, project, todo, entry;
    };
    // Call it before other records are made: the four records then carry tags 1-1 to 1-4. The
    // entry's to-do is set by a second statement because the fixture's entry() takes only a
    // project, and it must be set before recordOf() reads the row. The ids returned are valid on
    // both Macs.
    Tree sharedTree() {
        Tree tree;
        tree.company = mac.company();
        tree.project = mac.project(tree.company);
        tree.todo = mac.todo(tree.project);
        tree.entry = mac.entry(tree.project);
        mac.change([&] {
            mac.db.execute("UPDATE time_entry SET planItemId = ? WHERE id = ?",
                           {idBlob(tree.todo), idBlob(tree.entry)});
        });
        const auto result = apply({recordOf(SyncRecordType::company, tree.company),
                                   recordOf(SyncRecordType::project, tree.project),
                                   recordOf(SyncRecordType::planItem, tree.todo),
                                   recordOf(SyncRecordType::timeEntry, tree.entry)});
        EXPECT_TRUE(result.isClean());
        return tree;
    }
};

TEST_F(SyncApplyTest, ParentsGoFirstAndNothingApplyingIsQueuedAgain) {
    const Uuid company = mac.company("Acme");
    const Uuid project = mac.project(company, "Site");
    const std::int64_t actionsBefore = count("SELECT COUNT(*) FROM action");
    // The project comes before its company in the list, so a plain walk through the records would
    // meet a child without its parent.
    const auto result = apply(
        {recordOf(SyncRecordType::project, project), recordOf(SyncRecordType::company, company)});
    EXPECT_TRUE(result.isClean());
    EXPECT_TRUE(exists("project", project));
    EXPECT_EQ(
        here.db.queryRow("SELECT name FROM company WHERE id = ?", {idBlob(company)})->text("name"),
        "Acme");
    // An upload queued here would send the fetched rows straight back to the cloud they came from.
    // The 'applying' key belongs to the call and must not outlast it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_pending"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE key = 'applying'"), 0);
    EXPECT_TRUE(store.hasSystemFields(project.text()));
    // Not queued does not mean not logged: the fetched rows still enter the action log, the
    // project with exactly one insert.
    EXPECT_GT(count("SELECT COUNT(*) FROM action"), actionsBefore);
    EXPECT_EQ(count("SELECT COUNT(*) FROM action WHERE tbl = 'project' AND op = 'insert'"), 1);
}

TEST_F(SyncApplyTest, AnEntryWaitsForItsProjectAndIsAppliedWhenItArrives) {
    const Uuid company = mac.company();
    const Uuid project = mac.project(company);
    const Uuid entry = mac.entry(project);
    apply({recordOf(SyncRecordType::company, company)});
    // The entry's project is still unknown here. That is no failure: the result stays clean, the
    // record is parked in the orphan table, and its system fields are stored although there is no
    // row yet.
    const auto parked = apply({recordOf(SyncRecordType::timeEntry, entry)});
    EXPECT_TRUE(parked.isClean());
    EXPECT_FALSE(exists("time_entry", entry));
    EXPECT_EQ(store.orphanCount(), 1);
    EXPECT_TRUE(store.hasSystemFields(entry.text()));

    // Only the project is in this fetch. The entry is written from its parked copy, which then
    // leaves the orphan table.
    const auto arrived = apply({recordOf(SyncRecordType::project, project)});
    EXPECT_TRUE(arrived.isClean());
    EXPECT_TRUE(exists("time_entry", entry));
    EXPECT_EQ(store.orphanCount(), 0);
    // A new entry from another Mac keeps the copies that Mac made.
    EXPECT_EQ(count("SELECT copiesFrozen FROM time_entry WHERE id = ?", {idBlob(entry)}), 1);
}

TEST_F(SyncApplyTest, AnUpdatedEntryKeepsItsOwnCopiesSettingAndStopsItsHeartbeat) {
    const Tree tree = sharedTree();
    // An entry inserted by a fetch has copiesFrozen set to 1, so it is turned to 0 here to show
    // that an update leaves this Mac's own setting alone.
    raw("UPDATE time_entry SET copiesFrozen = 0 WHERE id = ?", {idBlob(tree.entry)});
    // A heartbeat marks the entry as alive at 09:59. The fetched version has an end time, so the
    // heartbeat must go with the update.
    raw("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, '2025-01-01 09:59:00.000')",
        {idBlob(tree.entry)});
    // One day later than the shared row, so the fetched version wins and is really written.
    setUpdatedAt(mac, "time_entry", tree.entry, "2025-01-02 00:00:00.000");
    EXPECT_TRUE(apply({recordOf(SyncRecordType::timeEntry, tree.entry)}).isClean());
    EXPECT_EQ(count("SELECT copiesFrozen FROM time_entry WHERE id = ?", {idBlob(tree.entry)}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM heartbeat"), 0);
}

// An edit from another Mac logs the columns it changes and no others, a field the record
// lacks clears its column, and a record equal to the row logs nothing.
TEST_F(SyncApplyTest, AnEditFromAnotherMacLogsWhatItChanges) {
    const Tree tree = sharedTree();
    auto editsLogged = [&] {
        return count("SELECT COUNT(*) FROM action WHERE tbl = 'time_entry' AND op = 'update'");
    };
    // Takes the newest update action, lists the keys of its JSON `fields` in sorted order and
    // joins them with spaces. An edit of updatedAt and note thus reads "note updatedAt" whatever
    // the order in the JSON.
    auto keysOfLastEdit = [&] {
        return here.db
            .queryRow(
                "SELECT group_concat(key, ' ') AS keys FROM (SELECT key FROM json_each((SELECT "
                "fields FROM action WHERE tbl = 'time_entry' AND op = 'update' ORDER BY rowid "
                "DESC LIMIT 1)) ORDER BY key)")
            ->text("keys");
    };
    const std::int64_t before = editsLogged();
    // The record has a new change tag but the same fields as the row, so the tag alone must not
    // produce an update action.
    EXPECT_TRUE(apply({recordOf(SyncRecordType::timeEntry, tree.entry)}).isClean());
    EXPECT_EQ(editsLogged(), before);

    // The cleared note travels as a field the record lacks, and the later updatedAt lets this edit
    // win over the note written on `here` below.
    mac.change([&] {
        mac.db.execute(
            "UPDATE time_entry SET note = NULL, updatedAt = '2025-01-03 00:00:00.000' WHERE id = ?",
            {idBlob(tree.entry)});
    });
    raw("UPDATE time_entry SET note = 'Here' WHERE id = ?", {idBlob(tree.entry)});
    // Counted after the raw write, so the one extra action can only come from apply(). Note goes
    // from 'Here' to NULL and updatedAt moves to January 3; the other columns are equal and must
    // stay out of the log.
    const std::int64_t edited = editsLogged();
    EXPECT_TRUE(apply({recordOf(SyncRecordType::timeEntry, tree.entry)}).isClean());
    EXPECT_EQ(editsLogged(), edited + 1);
    EXPECT_EQ(keysOfLastEdit(), "note updatedAt");
    const auto row = here.db.queryRow(
        "SELECT note, updatedAt, planItemId FROM time_entry WHERE id = ?", {idBlob(tree.entry)});
    EXPECT_EQ(row->optionalText("note"), std::nullopt);
    EXPECT_EQ(row->text("updatedAt"), "2025-01-03 00:00:00.000");
    EXPECT_EQ(row->uuid("planItemId"), tree.todo);
}

TEST_F(SyncApplyTest, ADeletionWaitsForALocalChangeToGoUp) {
    const Tree tree = sharedTree();
    // A scoped edit, so the company has an unsent save when its deletion arrives.
    here.change([&] {
        here.db.execute("UPDATE company SET colorHex = '#000000' WHERE id = ?",
                        {idBlob(tree.company)});
    });
    const auto result = apply({}, {tree.company.text()});
    // The deletion is reported in keptLocally and changes nothing: the row, its queued save and
    // its system fields all stay.
    EXPECT_EQ(result.keptLocally, std::vector<std::string>{tree.company.text()});
    EXPECT_TRUE(exists("company", tree.company));
    EXPECT_TRUE(store.pendingSave(tree.company.text()));
    EXPECT_TRUE(store.hasSystemFields(tree.company.text()));
}

TEST_F(SyncApplyTest, ACompanysDeletionTakesItsRowsAndTombstonesOnlyWhatTheCloudHeld) {
    const Tree tree = sharedTree();
    // Without system fields and, after the next statement, without a queued save, this entry gives
    // no sign that the cloud ever held it. If its save were left queued, it would get a tombstone
    // too.
    const Uuid localOnly = here.entry(tree.project);  // never uploaded
    raw("DELETE FROM sync_pending");
    // Planted to show that the cleanup covers the bookkeeping of rows that fall with the company,
    // not just that of the company itself.
    raw("INSERT INTO sync_locked(recordType, recordName) VALUES ('TimeEntry', ?)",
        {tree.entry.text()});
    const auto result = apply({}, {tree.company.text()});
    EXPECT_TRUE(result.isClean());
    for (const auto& [table, id] :
         std::vector<std::pair<std::string, Uuid>>{{"company", tree.company},
                                                   {"project", tree.project},
                                                   {"plan_item", tree.todo},
                                                   {"time_entry", tree.entry},
                                                   {"time_entry", localOnly}}) {
        EXPECT_FALSE(exists(table, id)) << table;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_record"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_locked"), 0);
    // The company needs no tombstone, since the cloud has already deleted it. Its project, to-do
    // and uploaded entry were not named in the deletion, so each gets one; the local entry does
    // not.
    EXPECT_EQ(inTable("tombstone", tree.company.text()), 0);
    EXPECT_EQ(inTable("tombstone", tree.project.text()), 1);
    EXPECT_EQ(inTable("tombstone", tree.todo.text()), 1);
    EXPECT_EQ(inTable("tombstone", tree.entry.text()), 1);
    EXPECT_EQ(inTable("tombstone", localOnly.text()), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM action WHERE tbl = 'company' AND op = 'delete'"), 1);
}

TEST_F(SyncApplyTest, AToDosDeletionQueuesItsOwnEntriesButNotThoseDeletedWithIt) {
    const Tree tree = sharedTree();
    const Uuid second = here.entry(tree.project);
    // Both entries now hang on the to-do, but only the second is in the deletion list below. The
    // queue is emptied next because a waiting save would keep the second entry's deletion back.
    raw("UPDATE time_entry SET planItemId = ? WHERE id = ?", {idBlob(tree.todo), idBlob(second)});
    raw("DELETE FROM sync_pending");
    const auto result = apply({}, {tree.todo.text(), second.text()});
    EXPECT_TRUE(result.isClean());
    EXPECT_FALSE(exists("plan_item", tree.todo));
    EXPECT_TRUE(exists("time_entry", tree.entry));
    // Losing the to-do changes this entry's row, so it must be uploaded again. The second entry
    // loses it as well but is deleted in the same call, and no save may stay queued for it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entry WHERE id = ? AND planItemId IS NULL",
                    {idBlob(tree.entry)}),
              1);
    EXPECT_TRUE(store.pendingSave(tree.entry.text()));
    EXPECT_FALSE(exists("time_entry", second));
    EXPECT_FALSE(store.pendingSave(second.text()));
}

TEST_F(SyncApplyTest, ADeletionOfANameNoTableHoldsStillClearsItsBookkeeping) {
    // No company row has this name, so the bookkeeping is planted directly. A deletion must work
    // from the record name alone, without a row to find first.
    const std::string name = Uuid::random().text();
    raw("INSERT INTO sync_record(recordType, recordName, systemFields) VALUES ('Company', ?, "
        "X'00')",
        {name});
    raw("INSERT INTO sync_pending(recordType, recordName) VALUES ('Company', ?)", {name});
    raw("INSERT INTO sync_orphan(recordType, recordName, record) VALUES ('Company', ?, X'00')",
        {name});
    raw("INSERT INTO sync_locked(recordType, recordName) VALUES ('Company', ?)", {name});
    // A pending save keeps a deletion back; without it the rest goes.
    EXPECT_EQ(apply({}, {name}).keptLocally, std::vector<std::string>{name});
    // With the queued save gone, the same deletion goes through and takes the system fields, the
    // parked copy and the lock with it.
    raw("DELETE FROM sync_pending");
    EXPECT_TRUE(apply({}, {name}).keptLocally.empty());
    for (const char* table : {"sync_record", "sync_orphan", "sync_locked"}) {
        EXPECT_EQ(inTable(table, name), 0) << table;
    }
}

TEST_F(SyncApplyTest, AReferenceToADeletedToDoOrProjectIsClearedAndTheRowQueued) {
    const Tree tree = sharedTree();
    const Uuid newEntry = mac.entry(tree.project);
    mac.change([&] {
        mac.db.execute("UPDATE time_entry SET planItemId = ? WHERE id = ?",
                       {idBlob(tree.todo), idBlob(newEntry)});
    });
    raw("DELETE FROM sync_pending");
    // The entry and the deletion of its to-do come in one call. An entry can do without a to-do,
    // so it goes in with planItemId NULL rather than being parked, and it is queued because the
    // row now differs from the fetched record.
    const auto result = apply({recordOf(SyncRecordType::timeEntry, newEntry)}, {tree.todo.text()});
    EXPECT_TRUE(result.isClean());
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entry WHERE id = ? AND planItemId IS NULL",
                    {idBlob(newEntry)}),
              1);
    EXPECT_TRUE(store.pendingSave(newEntry.text()));

    // A link whose project is deleted here and not yet sent goes in without its project.
    const Uuid gone = here.project(tree.company, "Gone");
    // This deletion is what separates the case from an unknown project: a parent deleted here will
    // not arrive later, so waiting for it would be pointless.
    here.remove("project", gone);
    const Uuid link = Uuid::random();
    // Built by hand because the fixture has no helper for links. The name and repository path go
    // in as encrypted values, the rest as plain fields.
    SyncRecord record("RepositoryLink", link.text(), "quib");
    record.setField("projectId", CloudValue::ofString(gone.text()));
    record.setField("isIgnored", CloudValue::ofInt(0));
    record.setField("createdAt", CloudValue::ofDate(fromUnixSeconds(1'766'000'000)));
    record.setField("updatedAt", CloudValue::ofDate(fromUnixSeconds(1'766'000'000)));
    record.setEncrypted("name", CloudValue::ofString("quib"));
    record.setEncrypted("repository", CloudValue::ofString("/src/quib"));
    EXPECT_TRUE(apply({record}).isClean());
    EXPECT_EQ(count("SELECT COUNT(*) FROM repository_link WHERE id = ? AND projectId IS NULL",
                    {idBlob(link)}),
              1);
    EXPECT_TRUE(store.pendingSave(link.text()));
}

// The colour shows who won: #111111 is the local edit, #222222 the fetched one. On a tie the
// fetched record wins, and a record without a time loses.
TEST_F(SyncApplyTest, TheLaterEditByWholeMillisecondsWins) {
    const Tree tree = sharedTree();
    raw("DELETE FROM sync_pending");
    struct Case {
        std::string name;
        std::string local;
        std::optional<std::string> fetched;  // none: the record carries no updatedAt
        bool localWins;
    };
    // In the first case 10:00:00.002 against 10:00:00.000 keeps #111111 and queues the company; in
    // the third, .001 against .000 gives #222222 and queues nothing.
    const std::vector<Case> cases = {
        {"local 2 ms later", "2025-03-01 10:00:00.002", "2025-03-01 10:00:00.000", true},
        {"the same millisecond", "2025-03-01 11:00:00.000", "2025-03-01 11:00:00.000", false},
        {"fetched later", "2025-03-01 12:00:00.000", "2025-03-01 12:00:00.001", false},
        {"fetched without a time", "2025-03-01 13:00:00.000", std::nullopt, true},
    };
    for (const auto& c : cases) {
        raw("UPDATE company SET updatedAt = ?, colorHex = '#111111' WHERE id = ?",
            {c.local, idBlob(tree.company)});
        // A round won by the local edit leaves the company queued. Without this the second case
        // would start with the first one's pending save and its check for an empty queue would
        // fail.
        raw("DELETE FROM sync_pending");
        mac.change([&] {
            mac.db.execute("UPDATE company SET colorHex = '#222222' WHERE id = ?",
                           {idBlob(tree.company)});
        });
        SyncRecord record = recordOf(SyncRecordType::company, tree.company);
        // Overrides the time taken from the row on `mac`, which the colour edit above does not
        // move. An empty optional leaves the record without updatedAt.
        record.setField("updatedAt",
                        c.fetched
                            ? std::optional(CloudValue::ofDate(*parseStoredInstant(*c.fetched)))
                            : std::nullopt);
        EXPECT_TRUE(apply({record}).isClean()) << c.name;
        const std::string color =
            here.db.queryRow("SELECT colorHex FROM company WHERE id = ?", {idBlob(tree.company)})
                ->text("colorHex");
        EXPECT_EQ(color, c.localWins ? "#111111" : "#222222") << c.name;
        EXPECT_EQ(store.pendingSave(tree.company.text()).has_value(), c.localWins) << c.name;
        // The fetched change tag is stored even when the local edit wins, so the upload that
        // follows builds on the cloud's current version and not on an older one.
        EXPECT_EQ(store.recordForUpload(SyncRecordType::company, tree.company.text())->changeTag,
                  record.changeTag)
            << c.name;
    }
}

TEST_F(SyncApplyTest, ALocalDeletionStandsAgainstTheVersionItKnewAndFallsToANewerOne) {
    const Tree tree = sharedTree();
    // This record has tag 1-5, while the shared tree left the company at 1-3 or lower. Applying it
    // makes 1-5 the version this Mac knows at the time of its deletion.
    const SyncRecord known = recordOf(SyncRecordType::company, tree.company);
    EXPECT_TRUE(apply({known}).isClean());
    here.remove("project", tree.project);
    here.remove("company", tree.company);
    EXPECT_EQ(inTable("tombstone", tree.company.text()), 1);

    // The same tag again tells nothing new, so the local deletion stands.
    EXPECT_TRUE(apply({known}).isClean());
    EXPECT_FALSE(exists("company", tree.company));

    // Only the tag differs; the fields and updatedAt are the same. That is enough for the company
    // to return, be listed in `revived` and lose its tombstone, so times play no part in this
    // decision.
    SyncRecord changed = known;
    changed.changeTag = "2-1";
    const auto result = apply({changed});
    EXPECT_TRUE(exists("company", tree.company));
    EXPECT_EQ(result.revived, std::vector<std::string>{tree.company.text()});
    EXPECT_EQ(inTable("tombstone", tree.company.text()), 0);
}

TEST_F(SyncApplyTest, ARecordThisMacCannotReadWaitsUntilItCan) {
    const Uuid company = mac.company("Secret");
    SyncRecord locked = recordOf(SyncRecordType::company, company);
    // The key stays in the map with an empty value: the field is there but could not be read. A
    // field the record lacks is another matter, as that clears its column.
    locked.encrypted.insert_or_assign("name", std::nullopt);
    // An unreadable record is not a failure. It is listed as locked and no row is written, and a
    // later readable version both writes the row and removes the lock.
    EXPECT_TRUE(apply({locked}).isClean());
    EXPECT_FALSE(exists("company", company));
    EXPECT_EQ(store.lockedRecordNames(), std::vector<std::string>{company.text()});

    EXPECT_TRUE(apply({recordOf(SyncRecordType::company, company)}).isClean());
    EXPECT_TRUE(exists("company", company));
    EXPECT_TRUE(store.lockedRecordNames().empty());
}

TEST_F(SyncApplyTest, ANewerLockedVersionDropsAnOlderCopyParkedForItsParent) {
    const Uuid company = mac.company();
    const Uuid project = mac.project(company);
    const Uuid entry = mac.entry(project);
    apply({recordOf(SyncRecordType::company, company)});
    const SyncRecord older = recordOf(SyncRecordType::timeEntry, entry);
    // Parked because the project has not arrived, although the company has.
    apply({older});
    EXPECT_EQ(store.orphanCount(), 1);

    SyncRecord newer = recordOf(SyncRecordType::timeEntry, entry);
    // The later time makes this version clearly the newer one, and its unreadable note makes it
    // locked instead of parked.
    newer.setField("updatedAt", CloudValue::ofDate(fromUnixSeconds(1'800'000'000)));
    newer.encrypted.insert_or_assign("note", std::nullopt);
    apply({newer});
    // The parked copy has to go at this point. If it stayed, the project's arrival would write the
    // older version as though it were current.
    EXPECT_EQ(store.orphanCount(), 0);
    EXPECT_EQ(store.lockedRecordNames(), std::vector<std::string>{entry.text()});

    // The parent arriving brings back nothing older; the locked record waits to be read.
    EXPECT_TRUE(apply({recordOf(SyncRecordType::project, project)}).isClean());
    EXPECT_FALSE(exists("time_entry", entry));
    EXPECT_EQ(store.lockedRecordNames(), std::vector<std::string>{entry.text()});
}

TEST_F(SyncApplyTest, AChildWaitingToGoUpIsTombstonedWithItsDeletedParent) {
    const Tree tree = sharedTree();
    const Uuid waiting = here.entry(tree.project);  // its save may have gone up unanswered
    // The entry is queued but has no system fields, so the queued save is the only sign that the
    // cloud might hold it.
    EXPECT_TRUE(store.pendingSave(waiting.text()));
    EXPECT_FALSE(store.hasSystemFields(waiting.text()));
    // Keeps this entry's save and drops all others, so no other queued change affects the
    // project's deletion.
    raw("DELETE FROM sync_pending WHERE recordName <> ?", {waiting.text()});
    EXPECT_TRUE(apply({}, {tree.project.text()}).isClean());
    EXPECT_FALSE(exists("time_entry", waiting));
    // The queued save is replaced by a tombstone: the row it would send is gone, while a copy that
    // did reach the cloud still has to be deleted.
    EXPECT_EQ(inTable("tombstone", waiting.text()), 1);
    EXPECT_EQ(inTable("sync_pending", waiting.text()), 0);
}

TEST_F(SyncApplyTest, AFetchedEntryReplacesALocalLinkCopyWithoutAnAction) {
    const Tree tree = sharedTree();
    const Uuid entry = mac.entry(tree.project);
    // Inserted by hand because the fixture's entry() makes its own random id, and here the local
    // copy must have the same id as the fetched entry.
    here.change([&] {
        here.db.execute(
            "INSERT INTO time_entry(id, projectId, startedAt, createdAt, updatedAt, linkCopy) "
            "VALUES (?, ?, '2024-01-01 09:00:00.000', '2024-01-01 09:00:00.000', "
            "'2024-01-01 09:00:00.000', 1)",
            {idBlob(entry), idBlob(tree.project)});
    });
    const std::int64_t deletes =
        count("SELECT COUNT(*) FROM action WHERE tbl = 'time_entry' AND op = 'delete'");
    EXPECT_TRUE(apply({recordOf(SyncRecordType::timeEntry, entry)}).isClean());
    // linkCopy turns from 1 to 0, so the fetched entry took the copy's place. The replacement logs
    // no delete action, and log_quiet must be empty again afterwards.
    EXPECT_EQ(count("SELECT linkCopy FROM time_entry WHERE id = ?", {idBlob(entry)}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM action WHERE tbl = 'time_entry' AND op = 'delete'"),
              deletes);
    EXPECT_EQ(count("SELECT COUNT(*) FROM log_quiet"), 0);
}

TEST_F(SyncApplyTest, OneFailingRecordLeavesTheOthersApplied) {
    const Uuid good = mac.company("Good");
    const Uuid bad = mac.company("Bad");
    SyncRecord broken = recordOf(SyncRecordType::company, bad);
    broken.setField("colorHex", std::nullopt);  // NOT NULL
    // The broken record goes first, so the good company is written only if apply() carries on
    // after a failure.
    const auto result = apply({broken, recordOf(SyncRecordType::company, good)});
    EXPECT_FALSE(result.isClean());
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].recordName, bad.text());
    // SQLite's own constraint message is passed on in the failure, next to the record's name.
    EXPECT_NE(result.failures[0].message.find("NOT NULL"), std::string::npos);
    EXPECT_TRUE(exists("company", good));
    EXPECT_FALSE(exists("company", bad));
}

// New rows go in many to a statement: the log still holds one action a row in the fetched
// order, and a row that cannot be written fails alone, its neighbours' bookkeeping kept.
TEST_F(SyncApplyTest, ManyNewRowsAreLoggedInTheirOrderAndOneFailureStaysAlone) {
    std::vector<Uuid> companies(300);
    mac.change([&] {
        for (std::size_t i = 0; i < companies.size(); ++i) {
            companies[i] = Uuid::random();
            mac.db.execute(
                "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                "VALUES (?, ?, '#336699', 'EUR', '2025-01-01 00:00:00.000', "
                "'2025-01-01 00:00:00.000')",
                {idBlob(companies[i]), "Client " + std::to_string(i)});
        }
    });
    std::vector<SyncRecord> records;
    for (const Uuid& id : companies) records.push_back(recordOf(SyncRecordType::company, id));
    // The broken record sits among new rows on both sides, so its failure must not undo the others
    // written with it. Of 300 companies, 299 rows and 299 sync records remain, and neither exists
    // for this one.
    records[150].setField("colorHex", std::nullopt);  // NOT NULL
    const auto result = apply(records);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].recordName, companies[150].text());
    EXPECT_EQ(count("SELECT COUNT(*) FROM company"), 299);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_record"), 299);
    EXPECT_EQ(inTable("sync_record", companies[150].text()), 0);
    std::vector<Uuid> logged;
    // Sorted by seq, the order in which the actions were logged. It must equal the fetched order
    // with only index 150 taken out.
    for (const Row& row : here.db.query(
             "SELECT target FROM action WHERE tbl = 'company' AND op = 'insert' ORDER BY seq")) {
        logged.push_back(row.uuid("target"));
    }
    std::vector<Uuid> expected = companies;
    expected.erase(expected.begin() + 150);
    EXPECT_EQ(logged, expected);
}

// A changed row among new ones is written in its place: the actions follow the fetch.
TEST_F(SyncApplyTest, NewAndChangedRowsAreLoggedInTheFetchedOrder) {
    const Uuid kept = mac.company("Kept");
    // Brings one company over beforehand, so that in the next fetch it is an update while its two
    // neighbours are inserts.
    ASSERT_TRUE(apply({recordOf(SyncRecordType::company, kept)}).isClean());
    const Uuid first = mac.company("First");
    const Uuid last = mac.company("Last");
    mac.change([&] {
        mac.db.execute(
            "UPDATE company SET name = 'Renamed', updatedAt = '2025-01-02 00:00:00.000' WHERE "
            "id = ?",
            {idBlob(kept)});
    });
    // Marks the end of the log so that only the coming actions are compared; COALESCE gives 0 if
    // the log is empty.
    const std::int64_t before = count("SELECT COALESCE(MAX(seq), 0) FROM action");
    ASSERT_TRUE(
        apply({recordOf(SyncRecordType::company, first), recordOf(SyncRecordType::company, kept),
               recordOf(SyncRecordType::company, last)})
            .isClean());
    std::vector<std::pair<Uuid, std::string>> logged;
    for (const Row& row :
         here.db.query("SELECT target, op FROM action WHERE tbl = 'company' AND seq > ? ORDER BY "
                       "seq",
                       {before})) {
        logged.emplace_back(row.uuid("target"), row.text("op"));
    }
    // If the new rows were written together and the changed one afterwards, this would read
    // insert, insert, update.
    const std::vector<std::pair<Uuid, std::string>> expected = {
        {first, "insert"}, {kept, "update"}, {last, "insert"}};
    EXPECT_EQ(logged, expected);
}

TEST_F(SyncApplyTest, NamesInAnotherSpellingAndUnknownTypesAreIgnored) {
    const Uuid company = mac.company();
    SyncRecord lower = recordOf(SyncRecordType::company, company);
    // Record names and types are compared exactly. The name in lower case and the type "company"
    // instead of "Company" match nothing, in records and deletions alike, and are passed over
    // without a failure, a stored sync record or a lock.
    lower.name = company.lowerText();
    SyncRecord other = recordOf(SyncRecordType::company, company);
    other.type = "company";
    const auto result = apply({lower, other}, {company.lowerText()});
    EXPECT_TRUE(result.isClean());
    EXPECT_FALSE(exists("company", company));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_record"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_locked"), 0);
}

TEST_F(SyncApplyTest, AParkedCopyThatCannotBeReadIsDroppedAndReported) {
    // Planted bytes that do not form a record. The fetch below is empty, yet apply() still goes
    // through the parked copies and comes upon this one.
    raw("INSERT INTO sync_orphan(recordType, recordName, record) VALUES ('TimeEntry', 'P', "
        "X'7B7D')");
    const auto result = apply({});
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], (SyncApplyFailure{"P", "the parked copy could not be read"}));
    // The copy is removed as well as reported; left in place, it would fail again on later calls.
    EXPECT_EQ(store.orphanCount(), 0);
}

TEST(SyncApplyDerivedTest, AFailureOfTheDerivedWorkKeepsTheAppliedRows) {
    RowSyncDatabase mac;
    const Uuid company = mac.company("Kept");
    const auto record = SyncStore(mac.app).recordForUpload(SyncRecordType::company, company.text());
    ASSERT_TRUE(record);
    // This database is made without the fixture because it needs a callback for the derived work,
    // one that throws when it runs.
    auto here = AppDatabase::inMemory(
        {[](Database&) { throw std::runtime_error("the link copies could not be made"); }});
    const auto result = SyncStore(here).apply({*record}, {});
    // The exception does not leave apply(): its text goes to derivedFailure and the result is no
    // longer clean, but the company written before it stays.
    EXPECT_EQ(result.derivedFailure, "the link copies could not be made");
    EXPECT_FALSE(result.isClean());
    EXPECT_EQ(here->writer().scalarInteger("SELECT COUNT(*) FROM company"), 1);
}

}  // namespace
}  // namespace quib::SyncApplyTest
