/*
 * Feeds hand-made sync events to a SyncEventHandler and checks what they leave behind: rows in the
 * SyncStore, statuses and upload counts passed to the two callbacks, and calls made on the
 * scheduler. No cloud takes part, since RecordingScheduler notes each request and answers fetches
 * from a prepared map. Creating or editing a row through the fixture's database marks it as
 * pending, so some tests empty sync_pending before the event whose effect they measure. Records
 * from another device are made by a second database with a store of its own.
 */
#include "sync/rowsync/SyncEventHandler.hpp"

#include <gtest/gtest.h>

#include "RowSyncFixture.hpp"

namespace quib::SyncEventHandlerTest {
namespace {

using rowsync_testing::idBlob;

struct RecordingScheduler final : SyncScheduler {
    int queued = 0;
    int zoneSaves = 0;
    std::vector<std::string> requeued;
    std::vector<std::string> forgotten;
    // Filled by the test before the event that fetches. records() returns it whole, whatever names
    // it is asked for.
    SyncRecordAnswers answers;
    std::vector<std::vector<std::string>> asked;

    void queuePending() override { ++queued; }
    void requeueSave(const std::string& name) override { requeued.push_back(name); }
    void forgetPendingDeletions(const std::vector<std::string>& names) override {
        forgotten.insert(forgotten.end(), names.begin(), names.end());
    }
    void saveZone() override { ++zoneSaves; }
    SyncRecordAnswers records(const std::vector<std::string>& names) override {
        asked.push_back(names);
        return answers;
    }
};

class SyncEventHandlerTest : public ::testing::Test {
protected:
    rowsync_testing::RowSyncDatabase data;
    SyncStore store{data.app};
    std::vector<SyncStatus> statuses;
    std::vector<std::pair<SyncProgress::Phase, std::int64_t>> uploads;
    // Declared after store, statuses and uploads, which it uses through a reference and the two
    // callbacks, so they exist before it and outlive it.
    SyncEventHandler handler{store,
                             [this](const SyncStatus& status) { statuses.push_back(status); },
                             [this](SyncProgress::Phase phase, std::int64_t count) {
                                 uploads.emplace_back(phase, count);
                             }};
    RecordingScheduler scheduler;

    // One scheduler serves the whole test, so its counts and lists add up over events unless a
    // test clears them.
    void handle(SyncEvent::Kind kind) { handler.handle(SyncEvent{std::move(kind)}, scheduler); }
    // The record as the store would send it now. The row has to exist, because the result is
    // dereferenced without a check.
    SyncRecord uploadOf(const Uuid& id, SyncRecordType type = SyncRecordType::company) {
        return *store.recordForUpload(type, id.text());
    }
    // For filling or emptying the sync tables themselves, where a test needs a state that no event
    // has produced.
    void raw(const std::string& sql, std::initializer_list<DatabaseValue> values = {}) {
        data.app->write([&] { data.db.execute(sql, values); });
    }
};

TEST_F(SyncEventHandlerTest, StateIsKeptAndAStateThatCannotBeEncodedIsReported) {
    handle(SyncEvent::StateUpdate{std::string("{\"format\":1}")});
    EXPECT_EQ(store.stateData(), "{\"format\":1}");
    EXPECT_TRUE(statuses.empty());
    // No value means the state could not be encoded. Only this case gives a status; a successful
    // save is silent.
    handle(SyncEvent::StateUpdate{std::nullopt});
    EXPECT_EQ(statuses,
              std::vector<SyncStatus>{SyncStatus::error("the sync state could not be saved")});
}

TEST_F(SyncEventHandlerTest, AccountChangesUploadEverythingUnlessTheSameUserSignsIn) {
    using Phase = SyncProgress::Phase;
    data.company("A");
    data.company("B");
    // Creating the companies made them pending. With the table empty, anything found there later
    // was put there by the handler.
    raw("DELETE FROM sync_pending");
    handle(SyncEvent::AccountChange{SyncAccountChange::signIn, std::string("_user-a")});
    // No user was stored before, so this sign-in is a first sync and counts both companies.
    EXPECT_EQ(uploads, (std::vector<std::pair<Phase, std::int64_t>>{{Phase::firstSync, 2}}));
    EXPECT_EQ(store.userRecordName(), "_user-a");
    EXPECT_EQ(scheduler.zoneSaves, 1);
    EXPECT_EQ(statuses.back(), SyncStatus::syncing());
    EXPECT_TRUE(handler.hadSavedState());

    uploads.clear();
    raw("DELETE FROM sync_pending");
    // The same user again: nothing is marked for upload and the pending table stays empty.
    handle(SyncEvent::AccountChange{SyncAccountChange::signIn, std::string("_user-a")});
    EXPECT_TRUE(uploads.empty());
    EXPECT_EQ(store.pendingCount(), 0);
    // Counted over both sign-ins so far.
    EXPECT_EQ(scheduler.queued, 2);

    // An account switch uploads everything even when the name equals the stored one, as _user-a
    // does in the first round. Only a sign-in compares the two.
    for (const auto& user : {std::string("_user-a"), std::string("_user-b")}) {
        uploads.clear();
        handle(SyncEvent::AccountChange{SyncAccountChange::switchAccounts, user});
        EXPECT_EQ(uploads,
                  (std::vector<std::pair<Phase, std::int64_t>>{{Phase::accountChanged, 2}}))
            << user;
    }
    uploads.clear();
    // The stored user is _user-b by now, so a different name is an account change, not a first
    // sync.
    handle(SyncEvent::AccountChange{SyncAccountChange::signIn, std::string("_user-c")});
    EXPECT_EQ(uploads.at(0).first, Phase::accountChanged);

    uploads.clear();
    store.saveStateData(std::string("kept"));
    // Signing out stores the name that came with the event but keeps the sync state and uploads
    // nothing.
    handle(SyncEvent::AccountChange{SyncAccountChange::signOut, std::string("_user-d")});
    EXPECT_EQ(statuses.back(), SyncStatus::noAccount());
    EXPECT_EQ(store.userRecordName(), "_user-d");
    EXPECT_EQ(store.stateData(), "kept");
    EXPECT_TRUE(uploads.empty());
}

TEST_F(SyncEventHandlerTest, ASavedRecordClearsItsPendingRowOnlyAtTheGenerationSent) {
    const Uuid company = data.company();
    const SyncRecord sent = uploadOf(company);
    // Notes that the copy being sent is of generation 0. The edit below moves the row past it
    // while the save is still under way.
    handler.noteInFlight(company.text(), 0);
    data.change([&] {
        data.db.execute("UPDATE company SET colorHex = '#000000' WHERE id = ?", {idBlob(company)});
    });
    SyncRecord saved = sent;
    saved.changeTag = "1-1";
    handle(SyncEvent::SentRecordZoneChanges{{saved}, {}, {}, {}});
    // The server now has the older contents, so the row stays pending and goes again. The new tag
    // is stored all the same, or the next upload would be based on a version the server has
    // already replaced.
    EXPECT_EQ(scheduler.requeued, std::vector<std::string>{company.text()});
    EXPECT_TRUE(store.pendingSave(company.text()));
    EXPECT_EQ(store.recordForUpload(SyncRecordType::company, company.text())->changeTag, "1-1");

    // A save this handler never handed out clears the row whatever its generation.
    handle(SyncEvent::SentRecordZoneChanges{{saved}, {}, {}, {}});
    EXPECT_FALSE(store.pendingSave(company.text()));
}

TEST_F(SyncEventHandlerTest, RefusedSavesAreRetriedDroppedOrReportedByTheirCode) {
    const Uuid company = data.company();
    const SyncRecord record = uploadOf(company);
    using C = CloudErrorCode;
    // status is the last one reported, or none. keepsPending tells whether the row still waits for
    // upload afterwards.
    struct Case {
        CloudErrorCode code;
        bool requeued;
        std::optional<SyncStatus> status;
        bool keepsPending;
    };
    // Passing failures are retried without a word, and a full storage is retried but reported.
    // Without an account the row keeps waiting but is not queued again. A refused permission drops
    // the row, since sending it again would not help.
    const std::vector<Case> cases = {
        {C::zoneBusy, true, std::nullopt, true},
        {C::networkFailure, true, std::nullopt, true},
        {C::quotaExceeded, true, SyncStatus::error("iCloud storage is full"), true},
        {C::notAuthenticated, false, SyncStatus::noAccount(), true},
        {C::permissionFailure, false, SyncStatus::error("permissionFailure"), false},
    };
    for (const auto& c : cases) {
        // The last case removes the pending row, so each round marks everything again and does not
        // depend on the order of the cases.
        store.markAllPending();
        scheduler.requeued.clear();
        statuses.clear();
        handle(SyncEvent::SentRecordZoneChanges{{}, {}, {{record, CloudError(c.code)}}, {}});
        EXPECT_EQ(!scheduler.requeued.empty(), c.requeued) << cloudErrorCodeText(c.code);
        EXPECT_EQ(statuses.empty() ? std::nullopt : std::optional(statuses.back()), c.status)
            << cloudErrorCodeText(c.code);
        EXPECT_EQ(store.pendingSave(company.text()).has_value(), c.keepsPending)
            << cloudErrorCodeText(c.code);
    }
}

TEST_F(SyncEventHandlerTest, AnUnknownItemGoesUpAsNewWhileTheRowLives) {
    const Uuid company = data.company();
    SyncRecord record = uploadOf(company);
    record.changeTag = "1-1";
    // Gives the row a stored version, as if it had been uploaded before.
    store.saveSystemFields(record);
    handle(SyncEvent::SentRecordZoneChanges{
        {}, {}, {{record, CloudError(CloudErrorCode::unknownItem)}}, {}});
    // The server no longer has the record, so an edit of version 1-1 can't succeed. Dropping the
    // stored version makes the next upload a new record.
    EXPECT_FALSE(store.hasSystemFields(company.text()));
    EXPECT_EQ(scheduler.requeued, std::vector<std::string>{company.text()});

    // Only a pending row exists under this name and no company, so there is nothing to send and
    // the pending row is cleared.
    SyncRecord gone("Company", Uuid::random().text(), "quib");
    raw("INSERT INTO sync_pending(recordType, recordName) VALUES ('Company', ?)", {gone.name});
    handle(SyncEvent::SentRecordZoneChanges{
        {}, {}, {{gone, CloudError(CloudErrorCode::unknownItem)}}, {}});
    EXPECT_FALSE(store.pendingSave(gone.name));
}

TEST_F(SyncEventHandlerTest, AConflictKeepsTheNewerEditOnTopOfTheServersVersion) {
    const Uuid company = data.company("Local");
    SyncRecord attempt = uploadOf(company);
    // The server's copy differs from the attempt only in its tag, its name and, further down, its
    // time.
    CloudRecord server = attempt.cloudRecord();
    server.changeTag = "1-7";
    server.encrypted.insert_or_assign("name", CloudValue::ofString("Server"));

    // The attempt is newer: it goes again, based on the server's version.
    attempt.setField("updatedAt", CloudValue::ofDate(fromUnixSeconds(1'800'000'000)));
    server.fields.insert_or_assign("updatedAt", CloudValue::ofDate(fromUnixSeconds(1'700'000'000)));
    handle(SyncEvent::SentRecordZoneChanges{
        {},
        {},
        {{attempt, CloudError(CloudErrorCode::serverRecordChanged, std::nullopt, server)}},
        {}});
    EXPECT_EQ(scheduler.requeued, std::vector<std::string>{company.text()});
    // The server's tag has been stored, so the retry is an edit of 1-7 and does not meet the same
    // conflict again.
    EXPECT_EQ(store.recordForUpload(SyncRecordType::company, company.text())->changeTag, "1-7");

    // The server is newer: its version lands here and the older attempt is dropped.
    scheduler.requeued.clear();
    // 1'900'000'000 is later than the attempt's 1'800'000'000, which turns the outcome round.
    server.fields.insert_or_assign("updatedAt", CloudValue::ofDate(fromUnixSeconds(1'900'000'000)));
    handle(SyncEvent::SentRecordZoneChanges{
        {},
        {},
        {{attempt, CloudError(CloudErrorCode::serverRecordChanged, std::nullopt, server)}},
        {}});
    EXPECT_TRUE(scheduler.requeued.empty());
    EXPECT_EQ(
        data.db.queryRow("SELECT name FROM company WHERE id = ?", {idBlob(company)})->text("name"),
        "Server");
    EXPECT_FALSE(store.pendingSave(company.text()));
}

TEST_F(SyncEventHandlerTest, DeletionsClearTombstonesAndALostZoneUploadsEverything) {
    const Uuid kept = data.company("Kept");
    const Uuid gone = data.company("Gone");
    data.remove("company", gone);
    // Deleting a record the server doesn't have counts as done. The one pending row left is the
    // save of Kept.
    handle(SyncEvent::SentRecordZoneChanges{
        {}, {}, {}, {{gone.text(), CloudError(CloudErrorCode::unknownItem)}}});
    EXPECT_EQ(store.counts().pending, 1);
    raw("DELETE FROM sync_pending");
    // One save refused because the zone was deleted is enough to create the zone again and mark
    // the rows for upload, including kept, whose pending row was just removed.
    handle(SyncEvent::SentRecordZoneChanges{
        {}, {}, {{uploadOf(kept), CloudError(CloudErrorCode::userDeletedZone)}}, {}});
    EXPECT_EQ(scheduler.zoneSaves, 1);
    EXPECT_TRUE(store.pendingSave(kept.text()));
    // The loss of a zone other than the store's own is ignored. Only the event naming quib raises
    // the count to 2.
    handle(SyncEvent::FetchedDatabaseChanges{{"another"}});
    EXPECT_EQ(scheduler.zoneSaves, 1);
    handle(SyncEvent::FetchedDatabaseChanges{{"quib"}});
    EXPECT_EQ(scheduler.zoneSaves, 2);
}

TEST_F(SyncEventHandlerTest, AnApplyErrorStaysOnShowUntilACleanBatch) {
    rowsync_testing::RowSyncDatabase mac;
    SyncStore macStore(mac.app);
    auto broken = [&](const std::string& name) {
        SyncRecord record =
            *macStore.recordForUpload(SyncRecordType::company, mac.company(name).text());
        // colorHex is a plain field that a new company can't be applied without. Its absence is
        // therefore an error, not a locked record waiting for a readable value.
        record.setField("colorHex", std::nullopt);
        return record;
    };
    const SyncRecord first = broken("One");
    handle(SyncEvent::FetchedRecordZoneChanges{{first}, {}});
    EXPECT_EQ(statuses.back(),
              SyncStatus::error("a record could not be applied (" + first.name + ")"));
    const SyncRecord second = broken("Two");
    const SyncRecord third = broken("Three");
    handle(SyncEvent::FetchedRecordZoneChanges{{second, third}, {}});
    // The count covers this batch alone, 2 and not 3, and the first name stands for the rest.
    const std::string sentence = "2 records could not be applied (" + second.name + " and 1 more)";
    EXPECT_EQ(statuses.back(), SyncStatus::error(sentence));
    // The end of a sync must not cover the error with idle.
    handle(SyncEvent::DidSync{});
    EXPECT_EQ(statuses.back(), SyncStatus::error(sentence));
    // An empty batch has no failures and so counts as clean, which lets the next end of sync
    // report idle.
    handle(SyncEvent::FetchedRecordZoneChanges{{}, {}});
    handle(SyncEvent::DidSync{});
    EXPECT_EQ(statuses.back(), SyncStatus::idle());
}

TEST_F(SyncEventHandlerTest, LockedRecordsAreFetchedAgainAtTheEndOfASync) {
    rowsync_testing::RowSyncDatabase mac;
    SyncStore macStore(mac.app);
    // The row exists only in the second database, so finding it in store at the end shows that the
    // fetched record was applied.
    const SyncRecord readable =
        *macStore.recordForUpload(SyncRecordType::company, mac.company().text());
    SyncRecord locked = readable;
    // A name that is there but can't be read makes the record locked, so it is noted for later and
    // not applied.
    locked.encrypted.insert_or_assign("name", std::nullopt);
    const std::string goneName = Uuid::random().text();
    // A record locked by an earlier batch, which the server will turn out not to have.
    raw("INSERT INTO sync_locked(recordType, recordName) VALUES ('Company', ?)", {goneName});
    handle(SyncEvent::FetchedRecordZoneChanges{{locked}, {}});
    EXPECT_EQ(store.lockedRecordNames().size(), 2u);

    scheduler.answers.emplace(readable.name, readable);
    scheduler.answers.emplace(goneName, CloudError(CloudErrorCode::unknownItem));
    handle(SyncEvent::DidSync{});
    // Both names are fetched in a single request. The readable answer is applied and the unknown
    // item is forgotten, so neither is asked for again.
    ASSERT_EQ(scheduler.asked.size(), 1u);
    EXPECT_TRUE(store.lockedRecordNames().empty());
    EXPECT_TRUE(store.rowExists(readable.name));
    EXPECT_EQ(statuses.back(), SyncStatus::idle());
}

}  // namespace
}  // namespace quib::SyncEventHandlerTest
