#include "sync/PathSyncGuard.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PathSyncFixture.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "services/DataServices.hpp"
#include "sync/PathSync.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::pathSyncGuardTest {
namespace {

namespace fs = std::filesystem;
using ActionSync::BeforeAdopt;
using ActionSync::Receipt;

const std::string snapshotK = "00000000-AAAA-4AAA-8AAA-0000000000A1";
const std::string snapshotL = "00000000-AAAA-4AAA-8AAA-0000000000A2";
const std::string refusal = "Adopting this snapshot would lose entries of this Mac.";

// 2026-03-10 08:00:00.250 UTC and a day before.
const Instant now = Instant(std::chrono::milliseconds(1'773'129'600'250));
const Instant dayBefore = now - std::chrono::hours(24);

// What the guarded operation does when the merge reaches the adoption, or before it.
enum class Then { adopts, refusesAdoption, refusesBefore, noAdoption, refusesSecond };

// A data folder with its database on disk, and an operation standing in for the merge: it
// writes one row in its own write transaction and calls the guard's callback where the merge
// would adopt, so a rolled-back attempt leaves no row.
class GuardTest : public ::testing::Test {
protected:
    // mkdtemp writes the unique name over the X's in place, so the pattern has to be a modifiable
    // string. The probe table is committed before a guarded run starts, so a rollback removes rows
    // but not the table, and a copy can be asked for its count too.
    GuardTest() {
        std::string pattern = (fs::temp_directory_path() / "quib-guard-XXXXXX").string();
        folder = fs::path(::mkdtemp(pattern.data()));
        AppDatabase::OpenOptions options = testing::dataFolderOptions(folder);
        app = AppDatabase::onDisk(options);
        app->writer().execute("CREATE TABLE probe(x INTEGER)");
    }
    // The database is let go before its folder is removed. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~GuardTest() override {
        app.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path file() const { return folder / AppDatabase::fileName; }

    std::vector<std::string> copies(const std::string& prefix = "quib-before-") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::int64_t probes() { return app->writer().scalarInteger("SELECT COUNT(*) FROM probe"); }
    // Reads the row on disk, which can differ from the `state` member: a refusal puts its text in
    // the row's lastError and leaves the member's unset.
    PathState stored() {
        return app->read([&] { return PathState::read(app->writer()); });
    }

    // `then` and `key` are copied into the operation, while `runs` is the fixture's. The count
    // goes up before the write opens, so an attempt that rolls back is counted in `runs` but not
    // in probes().
    PathSync::ReceiveOperation operation(Then then, const std::string& key = snapshotK) {
        return [this, then, key](const BeforeAdopt& beforeAdopt) {
            ++runs;
            return app->write([&] {
                app->writer().execute("INSERT INTO probe(x) VALUES (1)");
                // Thrown before beforeAdopt is called, which is how the guard tells a refused join
                // from a refused adoption: the exception type and text are the same.
                if (then == Then::refusesBefore) throw Rejoin::Failed(refusal);
                if (then == Then::noAdoption) return Receipt{.duplicates = 3};
                Compaction::Head head;
                head.key = key;
                beforeAdopt(head);
                // The callback has returned by now, so this stands for a refusal of the adoption
                // itself. refusesSecond reads the running count, so `runs` must be 0 when the
                // guard starts; its first run is ended by the callback, its second here.
                if (then == Then::refusesAdoption || (then == Then::refusesSecond && runs == 2)) {
                    throw Rejoin::Failed(refusal);
                }
                return Receipt{.duplicates = 3};
            });
        };
    }

    std::optional<Receipt> guard(Then then, std::optional<fs::path> at, Instant time = now) {
        return PathSync::guardedReceive(*app, state, outcome, at, time, operation(then));
    }

    fs::path folder;
    std::shared_ptr<AppDatabase> app;
    PathState state;
    PathSync::Outcome outcome;
    int runs = 0;
};

TEST_F(GuardTest, AFirstAdoptionRollsBackTakesACopyAndAdoptsOnTheSecondRun) {
    const std::optional<Receipt> receipt = guard(Then::adopts, file());

    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->duplicates, 3);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(probes(), 1) << "the first attempt's write stayed";
    EXPECT_EQ(copies(), (std::vector<std::string>{"quib-before-adopt-2026-03-10-080000.sqlite"}));
    // The copy holds the database as it was before either attempt.
    Database copy = Database::open((folder / copies().front()).string());
    EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM probe"), 0);
    EXPECT_TRUE(outcome.adopted);
    EXPECT_EQ(state.needsBackup, false);
    EXPECT_EQ(state.backedUpFor, snapshotK);
    EXPECT_FALSE(outcome.refusedAdoption);
    EXPECT_FALSE(outcome.refusedJoin);
}

TEST_F(GuardTest, NoCopyIsTakenWhenNoneIsNeededOrOneWasTakenForThatSnapshot) {
    struct Case {
        const char* name;
        std::optional<bool> needsBackup;
        std::optional<std::string> backedUpFor;
        bool onDisk;
    };
    // A copy already made for the snapshot at hand wins over needsBackup being true, as the second
    // case shows. The last case has no file path, so there is nothing to copy and the adoption
    // goes ahead on the first run.
    const Case cases[] = {
        {"copied for this snapshot already", std::nullopt, snapshotK, true},
        {"copied for it, needing copies", true, snapshotK, true},
        {"a copy is not needed", false, std::nullopt, true},
        {"a database without a file", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        runs = 0;
        outcome = {};
        state = {};
        state.needsBackup = c.needsBackup;
        state.backedUpFor = c.backedUpFor;
        state.refusedSnapshot = snapshotK;
        state.refusedSince = dayBefore;

        ASSERT_TRUE(guard(Then::adopts, c.onDisk ? std::optional(file()) : std::nullopt)) << c.name;

        EXPECT_EQ(runs, 1) << c.name;
        EXPECT_TRUE(copies().empty()) << c.name;
        EXPECT_TRUE(outcome.adopted) << c.name;
        EXPECT_EQ(state.needsBackup, false) << c.name;
        EXPECT_EQ(state.backedUpFor, c.backedUpFor) << c.name;
        EXPECT_FALSE(state.refusedSnapshot) << c.name;
        EXPECT_FALSE(state.refusedSince) << c.name;
    }
    EXPECT_EQ(probes(), 4);
}

TEST_F(GuardTest, AnOperationThatAdoptsNothingChangesNoAdoptionState) {
    state.needsBackup = true;
    const std::optional<Receipt> receipt = guard(Then::noAdoption, file());

    ASSERT_TRUE(receipt);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(outcome.adopted);
    EXPECT_EQ(state.needsBackup, true);
    EXPECT_TRUE(copies().empty());
}

TEST_F(GuardTest, ARefusedAdoptionIsStoredAtOnceAndKeepsTheFirstRefusalDateForTheSameSnapshot) {
    struct Case {
        const char* name;
        std::optional<std::string> refusedBefore;
        std::optional<Instant> sinceBefore;
        Instant since;
    };
    // The date is kept when the same snapshot was refused before and has one: snapshotK with
    // dayBefore stays dayBefore. With snapshotL, no date or no refusal, it becomes `now`.
    const Case cases[] = {
        {"refused before", snapshotK, dayBefore, dayBefore},
        {"another snapshot refused before", snapshotL, dayBefore, now},
        {"refused before without a date", snapshotK, std::nullopt, now},
        {"never refused", std::nullopt, std::nullopt, now},
    };
    for (const Case& c : cases) {
        outcome = {};
        state = {};
        // With false no copy is owed, so the callback returns and the single run reaches the
        // refusal. The refusal then turns the flag back to true.
        state.needsBackup = false;
        state.backedUpFor = snapshotL;
        state.refusedSnapshot = c.refusedBefore;
        state.refusedSince = c.sinceBefore;

        EXPECT_FALSE(guard(Then::refusesAdoption, file())) << c.name;

        EXPECT_EQ(outcome.refusedAdoption, refusal) << c.name;
        EXPECT_FALSE(outcome.refusedJoin) << c.name;
        EXPECT_FALSE(outcome.adopted) << c.name;
        EXPECT_EQ(state.needsBackup, true) << c.name;
        EXPECT_EQ(state.refusedSnapshot, snapshotK) << c.name;
        EXPECT_EQ(state.refusedSince, c.since) << c.name;
        EXPECT_FALSE(state.lastError) << c.name;
        const PathState row = stored();
        EXPECT_EQ(row.needsBackup, true) << c.name;
        EXPECT_EQ(row.lastError, refusal) << c.name;
        EXPECT_EQ(row.refusedSnapshot, snapshotK) << c.name;
        EXPECT_EQ(row.refusedSince, c.since) << c.name;
        EXPECT_EQ(row.backedUpFor, snapshotL) << c.name;
    }
    EXPECT_EQ(probes(), 0);
    EXPECT_TRUE(copies().empty());
}

// The copy for snapshotL does not serve snapshotK, so run 1 ends for a copy and run 2 is refused.
// The copy outlives the rollback, and storing its snapshot lets a later try skip a second copy.
TEST_F(GuardTest, ARefusalOnTheSecondRunStoresTheSnapshotTheCopyWasTakenFor) {
    state.backedUpFor = snapshotL;

    EXPECT_FALSE(guard(Then::refusesSecond, file()));

    EXPECT_EQ(runs, 2);
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(state.backedUpFor, snapshotK);
    EXPECT_EQ(stored().backedUpFor, snapshotK);
    EXPECT_EQ(stored().refusedSnapshot, snapshotK);
    EXPECT_EQ(outcome.refusedAdoption, refusal);
    EXPECT_EQ(probes(), 0);
}

TEST_F(GuardTest, ARefusalBeforeAnyAdoptionIsTheJoinsAndTouchesNoStoredState) {
    PathState before;
    before.pathId = "PATH-1";
    app->write([&] { writePathState(app->writer(), before, true); });
    const PathState row = stored();

    EXPECT_FALSE(guard(Then::refusesBefore, file()));

    EXPECT_EQ(outcome.refusedJoin, refusal);
    EXPECT_FALSE(outcome.refusedAdoption);
    // needsBackup is an optional, so this checks that it is still unset, not that it holds false.
    EXPECT_FALSE(state.needsBackup);
    EXPECT_EQ(stored(), row);
    EXPECT_TRUE(copies().empty());
}

TEST_F(GuardTest, OtherFailuresAndAFailedCopyAreThrownOn) {
    const auto failing = [&](const BeforeAdopt&) -> Receipt {
        throw std::runtime_error("disk full");
    };
    EXPECT_THROW(PathSync::guardedReceive(*app, state, outcome, file(), now, failing),
                 std::runtime_error);

    // A file where the copy's folder should be: the copy cannot be written.
    const fs::path blocked = folder / "blocked";
    { std::ofstream(blocked) << "x"; }
    // The callback ends run 1, the copy fails, and the operation is not run again, so there is no
    // row and no adoption. `failing` does not touch the count, so the 1 comes from this call.
    EXPECT_ANY_THROW(guard(Then::adopts, blocked / AppDatabase::fileName));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(state.backedUpFor);
    EXPECT_FALSE(outcome.adopted);
    EXPECT_FALSE(outcome.refusedAdoption);
    EXPECT_EQ(probes(), 0);
}

TEST_F(GuardTest, TwoCopiesInOneSecondAreNumbered) {
    ASSERT_TRUE(guard(Then::adopts, file()));
    // A refusal elsewhere asks for copies again; the next snapshot is copied for anew.
    state.needsBackup = true;
    // 250 ms plus 500 ms is 750 ms, still within 08:00:00, so the second copy would get the first
    // one's name and takes the suffix -2 instead.
    ASSERT_TRUE(PathSync::guardedReceive(*app, state, outcome, file(),
                                         now + std::chrono::milliseconds(500),
                                         operation(Then::adopts, snapshotL)));

    // '-' sorts before '.', so the numbered copy, though made later, comes first in the list.
    EXPECT_EQ(copies(), (std::vector<std::string>{"quib-before-adopt-2026-03-10-080000-2.sqlite",
                                                  "quib-before-adopt-2026-03-10-080000.sqlite"}));
    EXPECT_EQ(state.backedUpFor, snapshotL);
}

TEST_F(GuardTest, TheJoinTwinGuardsTheSameWay) {
    int joins = 0;
    const PathSync::JoinOperation join = [&](const BeforeAdopt& beforeAdopt) {
        ++joins;
        return app->write([&] {
            app->writer().execute("INSERT INTO probe(x) VALUES (1)");
            Compaction::Head head;
            head.key = snapshotK;
            beforeAdopt(head);
            return ActionSync::Joined(ActionSync::Joined::Way::merged);
        });
    };

    const auto joined = PathSync::guardedJoin(*app, state, outcome, file(), now, join);

    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->way, ActionSync::Joined::Way::merged);
    EXPECT_EQ(joins, 2);
    EXPECT_EQ(probes(), 1);
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_TRUE(outcome.adopted);
    EXPECT_EQ(state.backedUpFor, snapshotK);
}

}  // namespace
}  // namespace quib::pathSyncGuardTest
