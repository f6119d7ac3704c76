#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdoptFixture.hpp"
#include "PassPathFake.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/PathState.hpp"
#include "sync/PathSync.hpp"
#include "sync/RejoinStatus.hpp"

namespace quib::passadopttest {
namespace {

namespace fs = std::filesystem;
using namespace adoptfixture;
using adoptfixture::Mac;
using passfake::FakePath;
using passfake::fetchedOf;

// Another Mac (A) folds a snapshot this Mac (B) may adopt; B's database lives in memory or in
// a data folder of its own. `start` sets up an adoption that goes through: B has an entry of
// its own since the cut.
class PassAdoption : public ::testing::Test {
protected:
    Mac a{keyA};
    std::unique_ptr<Mac> bOwn;
    fs::path folder;
    Compaction::Snapshot snapshot;

    void TearDown() override {
        bOwn.reset();
        if (!folder.empty()) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }

    Mac& start(bool onDisk) {
        Mac& b = open(onDisk);
        const Company acme = a.company("Acme");
        const Project site = a.project(acme, "Site");
        a.entry(site, a.now() - std::chrono::hours(1), a.now());
        b.company("Beta");
        deliver(a, b);
        deliver(b, a);
        snapshot = snapshotOf(a, todayCut(), keyA);
        foldGuarded(a, snapshot);
        b.behind(0);
        b.entry(site, b.now() - std::chrono::hours(2), b.now() - std::chrono::hours(1));
        joinPath(b);
        return b;
    }

    Mac& open(bool onDisk) {
        if (onDisk) {
            std::string pattern = (fs::temp_directory_path() / "quib-adopt-XXXXXX").string();
            folder = fs::path(::mkdtemp(pattern.data()));
            AppDatabase::OpenOptions options = testing::dataFolderOptions(folder);
            bOwn = std::make_unique<Mac>(keyB, AppDatabase::onDisk(options));
        } else {
            bOwn = std::make_unique<Mac>(keyB);
        }
        return *bOwn;
    }

    static void joinPath(Mac& b) {
        b.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01T00:00:00.000Z')");
        PathState stored;
        stored.pathId = "PATH-1";
        b.app->write([&] { writePathState(b.db(), stored, true); });
    }

    std::vector<std::string> copies() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("quib-before-")) names.push_back(name);
        }
        return names;
    }
};

TEST_F(PassAdoption, ADatabaseInMemoryAdoptsTheSnapshotWithoutACopy) {
    Mac& b = start(false);
    const std::vector<std::string> before = records(b);
    FakePath path;
    path.fetches = {fetchedOf(snapshot.head.key, snapshot.actions)};

    const PathSync::Outcome outcome = PathSync::run(*b.app, path, b.now(), true);

    EXPECT_TRUE(outcome.adopted);
    EXPECT_FALSE(outcome.refusedAdoption);
    EXPECT_FALSE(outcome.needsRejoin);
    EXPECT_EQ(path.ended, 1);
    const auto head = b.app->read([&] { return Compaction::latestHead(b.db()); });
    ASSERT_TRUE(head);
    EXPECT_EQ(head->key, snapshot.head.key);
    EXPECT_EQ(records(b), before) << "adopting the snapshot changed the rows";
    const PathState state = b.app->read([&] { return PathState::read(b.db()); });
    EXPECT_EQ(state.needsBackup, false);
    EXPECT_FALSE(state.backedUpFor);
    EXPECT_FALSE(state.lastError);
    EXPECT_TRUE(state.lastReceiveAt);
}

TEST_F(PassAdoption, ADatabaseWithAFileIsCopiedOnceBeforeItAdopts) {
    Mac& b = start(true);
    const std::vector<std::string> before = records(b);
    FakePath path;
    path.fetches = {fetchedOf(snapshot.head.key, snapshot.actions)};

    const PathSync::Outcome outcome = PathSync::run(*b.app, path, b.now(), true);

    EXPECT_TRUE(outcome.adopted);
    const std::vector<std::string> taken = copies();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken.front().starts_with("quib-before-adopt-")) << taken.front();
    // The copy is the log before the adoption: it holds no snapshot yet.
    Database copy = Database::open((folder / taken.front()).string());
    EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM snapshot_head"), 0);
    const auto head = b.app->read([&] { return Compaction::latestHead(b.db()); });
    ASSERT_TRUE(head);
    EXPECT_EQ(head->key, snapshot.head.key);
    EXPECT_EQ(records(b), before);
    const PathState state = b.app->read([&] { return PathState::read(b.db()); });
    EXPECT_EQ(state.needsBackup, false);
    EXPECT_EQ(state.backedUpFor, snapshot.head.key);
    EXPECT_FALSE(state.lastError);
}

// B logged work before the cut that A never received, and A's snapshot claims to cover it:
// adopting it would lose B's entries, so B refuses it, pass after pass.
TEST_F(PassAdoption, ARefusedAdoptionIsStoredAtOnceAndTheNextPassCopiesNoMore) {
    Mac& b = open(true);
    const Project site = a.project(a.company("Acme"), "Site");
    deliver(a, b);
    const Instant start = b.now() - std::chrono::hours(80);
    b.entry(site, start, start + std::chrono::minutes(30));
    snapshot = snapshotOf(a, todayCut(), keyA);
    std::map<std::string, std::int64_t> covers = snapshot.head.covers;
    covers[keyB] = b.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyB + "'");
    claimCovers(snapshot, covers);
    joinPath(b);
    const std::vector<std::string> before = records(b);
    const Instant first = b.now();

    for (const Instant now : {first, first + std::chrono::minutes(5)}) {
        FakePath path;
        path.fetches = {fetchedOf(snapshot.head.key, snapshot.actions)};

        const PathSync::Outcome outcome = PathSync::run(*b.app, path, now, true);

        ASSERT_TRUE(outcome.refusedAdoption);
        EXPECT_TRUE(outcome.refusedAdoption->starts_with("an adoption would have lost 1 entry"))
            << *outcome.refusedAdoption;
        EXPECT_FALSE(outcome.adopted);
        EXPECT_EQ(records(b), before);
        EXPECT_FALSE(b.app->read([&] { return Compaction::latestHead(b.db()); }));
        // The copy was written before the attempt that refused; the next pass knows it.
        EXPECT_EQ(copies().size(), 1u);
        const PathState state = b.app->read([&] { return PathState::read(b.db()); });
        EXPECT_EQ(state.lastError, outcome.refusedAdoption);
        EXPECT_EQ(state.needsBackup, true);
        EXPECT_EQ(state.refusedSnapshot, snapshot.head.key);
        EXPECT_EQ(state.refusedSince, first);
        EXPECT_EQ(state.backedUpFor, snapshot.head.key);
        // Nothing was taken in: the pass does not count as having received.
        EXPECT_FALSE(state.lastReceiveAt);
        EXPECT_EQ(state.lastRunAt, now);
    }
}

// B logged work before the cut that A never received, and A's snapshot leaves it out: the
// others moved on without it. B cannot take the snapshot, and each of its passes says why,
// as its status does, while it goes on as a pass that ran.
TEST_F(PassAdoption, APassOvertakenByASnapshotThatLeavesOutItsWorkSaysSo) {
    Mac& b = open(false);
    const Project site = a.project(a.company("Acme"), "Site");
    deliver(a, b);
    const Instant start = b.now() - std::chrono::hours(80);
    b.entry(site, start, start + std::chrono::minutes(30));
    snapshot = snapshotOf(a, todayCut(), keyA);
    joinPath(b);
    const std::vector<std::string> before = records(b);

    for (const Instant now : {b.now(), b.now() + std::chrono::minutes(5)}) {
        FakePath path;
        path.fetches = {fetchedOf(snapshot.head.key, snapshot.actions)};

        const PathSync::Outcome outcome = PathSync::run(*b.app, path, now, true);

        EXPECT_EQ(outcome.needsRejoin, Rejoin::Reason::overtaken);
        EXPECT_FALSE(outcome.forgottenBy);
        EXPECT_FALSE(outcome.adopted);
        EXPECT_FALSE(outcome.refusedAdoption);
        EXPECT_EQ(b.app->read([&] { return Rejoin::status(b.db(), keyB, now, nullptr); }),
                  Rejoin::Reason::overtaken);
        EXPECT_EQ(records(b), before);
        EXPECT_FALSE(b.app->read([&] { return PathState::read(b.db()); }).lastError);
    }
}

}  // namespace
}  // namespace quib::passadopttest
