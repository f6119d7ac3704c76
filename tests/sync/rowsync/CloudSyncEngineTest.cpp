/*
 * Drives the real sync engine on two Macs that share one in-memory cloud and one virtual clock.
 * Rows go into a Mac's own database, queuePending or a start hands them to the engine, and the
 * runner or sync lets the exchange happen, so each test decides when saves and answers arrive. The
 * results are read from the pending count, the recorded uploads and statuses, and the records the
 * cloud answers with.
 */
#include "sync/rowsync/CloudSyncEngine.hpp"

#include <gtest/gtest.h>

#include "RowSyncMac.hpp"

namespace quib::CloudSyncEngineTest {
namespace {

using rowsync_testing::idBlob;
using rowsync_testing::RowSyncMac;

class CloudSyncEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    Instant now = fromUnixSeconds(1'766'000'000);
    // Built after backing and now, which both Macs use. The clock function reads now at each call,
    // so moving it in a test moves time for both.
    RowSyncMac a{backing, [this] { return now; }};
    RowSyncMac b{backing, [this] { return now; }};

    std::int64_t rows(RowSyncMac& mac, const std::string& table) {
        return mac.data.db.scalarInteger("SELECT COUNT(*) FROM " + table);
    }
};

TEST_F(CloudSyncEngineTest, AFirstSyncUploadsEverythingAndAnotherMacReceivesIt) {
    const Uuid company = a.data.company("Acme");
    const Uuid project = a.data.project(company);
    a.data.entry(project);
    a.engine.start();
    EXPECT_FALSE(a.engine.handler().hadSavedState());
    a.sync();
    // One signal for the whole upload, with 3 rows: the company, the project and the entry.
    EXPECT_EQ(a.uploads, (std::vector<std::pair<SyncProgress::Phase, std::int64_t>>{
                             {SyncProgress::Phase::firstSync, 3}}));
    EXPECT_EQ(a.store.pendingCount(), 0);
    EXPECT_TRUE(a.store.flag("zoneSaved"));
    EXPECT_TRUE(a.store.stateData());
    EXPECT_EQ(a.statuses.back(), SyncStatus::idle());

    b.engine.start();
    b.sync();
    EXPECT_EQ(rows(b, "company"), 1);
    EXPECT_EQ(rows(b, "project"), 1);
    EXPECT_EQ(rows(b, "time_entry"), 1);
    EXPECT_EQ(b.statuses.back(), SyncStatus::idle());

    // An edit on B comes back to A as a change of the version A knows.
    now += Milliseconds(5000);
    b.data.change([&] {
        b.data.db.execute("UPDATE company SET colorHex = '#000000', updatedAt = ? WHERE id = ?",
                          {storedInstantText(now), idBlob(company)});
    });
    b.engine.queuePending();
    b.sync();
    EXPECT_EQ(b.store.pendingCount(), 0);
    a.sync();
    EXPECT_EQ(a.data.db.queryRow("SELECT colorHex FROM company")->text("colorHex"), "#000000");
    // Zero shows that taking in B's edit did not queue it on A as an edit of A's own, which would
    // send it round again.
    EXPECT_EQ(a.store.pendingCount(), 0);
}

TEST_F(CloudSyncEngineTest, ARestartKeepsItsStateAndTheSameUserUploadsNothingAgain) {
    a.data.company();
    a.engine.start();
    a.sync();
    a.engine.stop();
    a.uploads.clear();
    a.engine.queuePending();  // stopped: nothing
    a.engine.start();
    EXPECT_TRUE(a.engine.handler().hadSavedState());
    a.sync();
    EXPECT_TRUE(a.uploads.empty());

    // Text that does not parse as JSON counts as no saved state, so the engine begins afresh
    // instead of failing.
    a.store.saveStateData(std::string("not json"));
    a.engine.start();
    EXPECT_FALSE(a.engine.handler().hadSavedState());
}

TEST_F(CloudSyncEngineTest, ARowGoneBeforeItsSaveIsDroppedFromTheEngine) {
    const Uuid company = a.data.company();
    a.engine.start();
    a.runner.runAll();
    const Uuid gone = a.data.company("Gone");
    a.engine.queuePending();
    // queuePending has already told the engine of this record. Removing just the queue row leaves
    // the engine with a change it can no longer send, which it has to drop or it would hold it for
    // good.
    a.data.app->write(
        [&] { a.data.db.execute("DELETE FROM sync_pending WHERE recordName = ?", {gone.text()}); });
    a.runner.runAll();
    EXPECT_TRUE(a.backend->pendingRecordZoneChanges().empty());
    const auto answers = a.handle->records({company.text(), gone.text()}, "quib");
    EXPECT_TRUE(std::holds_alternative<CloudRecord>(answers.at(company.text())));
    // The lookup with at needs an answer for the name, so the record must be answered for, but
    // with something other than a record.
    EXPECT_FALSE(std::holds_alternative<CloudRecord>(answers.at(gone.text())));
}

TEST_F(CloudSyncEngineTest, BusyStoresAreRetriedAndADeletedZoneIsUploadedAgain) {
    a.data.company();
    a.engine.start();
    a.runner.runAll();
    a.statuses.clear();
    const Uuid second = a.data.company("Second");
    // One call fails and the next goes through. queuePending is not called again after the
    // failure, so the retry has to happen within the same runAll.
    a.handle->faults().busyCalls = 1;
    a.handle->faults().busyCode = CloudErrorCode::zoneBusy;
    a.engine.queuePending();
    a.runner.runAll();
    EXPECT_EQ(a.store.pendingCount(), 0);
    EXPECT_TRUE(a.handle->records({second.text()}, "quib").contains(second.text()));
    EXPECT_EQ(a.statuses.back(), SyncStatus::idle());

    // Nothing is pending at this point, so the row can return to the cloud only if the fetch that
    // finds the zone gone queues the rows again.
    a.handle->userDeletesZone("quib");
    a.engine.fetchChanges();
    a.runner.runAll();
    const auto answers = a.handle->records({second.text()}, "quib");
    EXPECT_TRUE(std::holds_alternative<CloudRecord>(answers.at(second.text())));
    EXPECT_EQ(a.store.pendingCount(), 0);
}

TEST_F(CloudSyncEngineTest, AnAccountChangeOnTheHandleIsToldAndSignOutStopsNothingElse) {
    a.data.company();
    a.engine.start();
    a.sync();
    a.handle->signOut();
    a.backend->checkAccount();
    EXPECT_EQ(a.statuses.back(), SyncStatus::noAccount());
    a.handle->signIn("_another-user");
    a.uploads.clear();
    a.backend->checkAccount();
    a.runner.runAll();
    // The company was already uploaded for the first user; another user's cloud has to receive it
    // again. The assertion stops the test here because the next line reads the first element.
    ASSERT_EQ(a.uploads.size(), 1u);
    EXPECT_EQ(a.uploads[0].first, SyncProgress::Phase::accountChanged);
    EXPECT_EQ(a.store.userRecordName(), "_another-user");
    EXPECT_EQ(a.store.pendingCount(), 0);
}

}  // namespace
}  // namespace quib::CloudSyncEngineTest
