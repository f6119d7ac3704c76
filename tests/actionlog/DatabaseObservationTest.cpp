/*
 * Tests an observation that reads a value from the database, delivers it, and reads again after
 * commits that touch the tables it read. The first read happens while the observation is being
 * made; later ones wait as tasks on the owner, a runner the tests drive by hand. That lets a test
 * look at the state between a commit and the read it causes.
 */
#include "actionlog/DatabaseObservation.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "database/Database.hpp"
#include "database/Statement.hpp"

namespace quib {
namespace {

// Two tables without triggers, and an observation of the first one's row count.
class DatabaseObservationTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    ManualTaskRunner owner;
    std::vector<std::int64_t> seen;
    std::vector<std::string> failures;
    bool failing = false;

    void SetUp() override {
        app->writer().executeScript(
            "CREATE TABLE watched(x INTEGER); CREATE TABLE other(x INTEGER);"
            "INSERT INTO watched VALUES (1), (2);");
    }

    // No table is named here, so the observed set has to come from the read itself. The callbacks
    // capture the fixture; each test holds the observation in a local, which is gone before the
    // members they use.
    std::unique_ptr<DatabaseObservation> observe() {
        return DatabaseObservation::value<std::int64_t>(
            app, owner,
            [this](Database& db) {
                if (failing) throw std::runtime_error("read failed");
                return db.scalarInteger("SELECT COUNT(*) FROM watched");
            },
            [this](std::int64_t count) { seen.push_back(count); },
            [this](std::exception_ptr failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    failures.emplace_back(error.what());
                }
            });
    }

    void write(const std::string& sql) {
        app->write([&] { app->writer().executeScript(sql); });
    }
};

TEST_F(DatabaseObservationTest, DeliversTheFirstReadBeforeStartReturns) {
    auto observation = observe();
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});
    EXPECT_EQ(observation->fetchCount(), 1u);
    EXPECT_EQ(observation->tablesRead(), std::set<std::string>{"watched"});
    EXPECT_EQ(owner.pending(), 0u);
}

TEST_F(DatabaseObservationTest, CommitsOfTheReadTablesOnAnyThreadGiveOneReadOnTheOwner) {
    auto observation = observe();
    std::thread writer([&] {
        write("INSERT INTO watched VALUES (3)");
        // The count of 3 after the first commit is never delivered: the second commit joins the
        // read already waiting, which then finds 4 rows.
        write("INSERT INTO watched VALUES (4); INSERT INTO other VALUES (1)");
    });
    writer.join();
    EXPECT_EQ(seen.size(), 1u);  // nothing runs until the owner does
    EXPECT_EQ(owner.runAll(), 1u);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(observation->fetchCount(), 2u);
}

TEST_F(DatabaseObservationTest, CommitsElsewhereAndRollbacksReadNothing) {
    auto observation = observe();
    write("INSERT INTO other VALUES (1)");
    EXPECT_THROW(app->write([&] {
        // The insert does run on the watched table before the throw undoes it, so a change alone
        // must not queue a read.
        app->writer().execute("INSERT INTO watched VALUES (9)");
        throw std::runtime_error("undone");
    }),
                 std::runtime_error);
    EXPECT_EQ(owner.runAll(), 0u);
    EXPECT_EQ(observation->fetchCount(), 1u);
}

TEST_F(DatabaseObservationTest, ADeleteOfEveryRowPreparedBeforehandIsSeen) {
    // Kept prepared by the connection before the observation began.
    app->write([&] { app->writer().prepare("DELETE FROM watched").run(); });
    write("INSERT INTO watched VALUES (1), (2), (3)");
    auto observation = observe();
    ASSERT_EQ(seen, std::vector<std::int64_t>{3});
    // Same text as above, so the kept statement is used. SQLite can clear a table without triggers
    // in one sweep when DELETE has no WHERE, without calling its update hook for the rows, so this
    // change is easily missed.
    app->write([&] { app->writer().prepare("DELETE FROM watched").run(); });
    EXPECT_EQ(owner.runAll(), 1u);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{3, 0}));
}

TEST_F(DatabaseObservationTest, ADroppedObservationDeliversNothingMore) {
    auto observation = observe();
    write("INSERT INTO watched VALUES (3)");
    ASSERT_EQ(owner.pending(), 1u);
    // Dropped while a read is still queued: that task must deliver nothing when the owner runs,
    // and the next commit must queue none.
    observation.reset();
    owner.runAll();
    write("INSERT INTO watched VALUES (4)");
    EXPECT_EQ(owner.runAll(), 0u);
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});
}

TEST_F(DatabaseObservationTest, AFailedReadIsReportedAndTheNextCommitReadsAgain) {
    auto observation = observe();
    // Set after observe(), whose first read has to succeed. The failed read delivers no count, so
    // seen goes from 2 straight to 4.
    failing = true;
    write("INSERT INTO watched VALUES (3)");
    owner.runAll();
    EXPECT_EQ(failures, std::vector<std::string>{"read failed"});
    failing = false;
    write("INSERT INTO watched VALUES (4)");
    owner.runAll();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 4}));
}

}  // namespace
}  // namespace quib
