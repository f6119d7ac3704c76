/*
 * Checks that the observer calls back once after a commit that adds or changes rows in the queue
 * of pending sync rows. The call is posted to a manual runner, so the counter moves only when
 * settle runs it. Writes go through the fixture's database, whose own queueing fills the table as
 * edits would.
 */
#include "sync/rowsync/PendingRowsObserver.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "RowSyncFixture.hpp"
#include "platform/TaskRunner.hpp"

namespace quib::PendingRowsObserverTest {
namespace {

using rowsync_testing::idBlob;
using rowsync_testing::RowSyncDatabase;

class PendingRowsObserverTest : public ::testing::Test {
protected:
    RowSyncDatabase data;
    ManualTaskRunner after;
    int calls = 0;
    // Declared last so that it is destroyed first, before the database, runner and counter it
    // uses.
    std::optional<PendingRowsObserver> observer;

    void SetUp() override {
        observer.emplace(data.app, after, [this] { ++calls; });
    }
    void settle() { after.runAll(); }
};

TEST_F(PendingRowsObserverTest, OneCallAfterEachCommitThatQueuedRows) {
    // Three rows in one transaction: the callback belongs to the commit, so the count becomes 1
    // and not 3.
    data.change([&] {
        for (const char* name : {"A", "B", "C"}) {
            data.db.execute(
                "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                "VALUES (?, ?, '#000000', 'EUR', '2025-01-01 00:00:00.000', "
                "'2025-01-01 00:00:00.000')",
                {idBlob(Uuid::random()), std::string(name)});
        }
    });
    EXPECT_EQ(calls, 0);  // after the commit, through the runner
    settle();
    EXPECT_EQ(calls, 1);

    // A further change of a queued row raises its generation: an update counts.
    const Uuid company = data.company();
    settle();
    data.change([&] {
        data.db.execute("UPDATE company SET name = 'Renamed' WHERE id = ?", {idBlob(company)});
    });
    settle();
    // One for the three companies, two for the new company and three for its rename, although that
    // row was already queued.
    EXPECT_EQ(calls, 3);

    // A deletion writes a tombstone.
    data.remove("company", company);
    settle();
    EXPECT_EQ(calls, 4);
}

TEST_F(PendingRowsObserverTest, RollbacksDeletionsAndOtherTablesCallNothing) {
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    // Gives the deletion case below a queued row to remove. The call it causes is let through and
    // cleared from the count first.
    data.company();
    settle();
    calls = 0;
    const std::vector<Case> cases = {
        {"a rolled-back write",
         [&] {
             EXPECT_THROW(data.app->write([&] {
                 data.db.execute(
                     "INSERT INTO sync_pending(recordType, recordName) VALUES ('Company', 'X')");
                 // Thrown after the insert, so the queue was touched inside a transaction that
                 // never commits.
                 throw std::runtime_error("abandoned");
             }),
                          std::runtime_error);
         }},
        {"rows that were sent",
         [&] { data.app->write([&] { data.db.execute("DELETE FROM sync_pending"); }); }},
        {"a table of no interest",
         [&] {
             data.app->write([&] {
                 data.db.execute("INSERT INTO sync_state(key, value) VALUES ('probe', 1)");
             });
         }},
    };
    // One observer goes through the cases in turn, so a mark left by an earlier case would surface
    // in a later one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        settle();
        EXPECT_EQ(calls, 0);
    }
    // The rollback left nothing marked: the next commit without queued rows calls nothing.
    data.app->write([&] { data.db.execute("DELETE FROM sync_state WHERE key = 'probe'"); });
    settle();
    EXPECT_EQ(calls, 0);
}

TEST_F(PendingRowsObserverTest, GoneWithTheObjectAlsoForACallOnItsWay) {
    data.company();
    // The call for the first company is already in the runner but has not run. It has to find the
    // observer gone, and the second company shows that commits are no longer watched either.
    observer.reset();
    settle();
    data.company();
    settle();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quib::PendingRowsObserverTest
