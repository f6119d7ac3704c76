#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdoptFixture.hpp"
#include "PassPathFake.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/PathState.hpp"
#include "sync/PathSync.hpp"

namespace quib::passadopttest {
namespace {

using namespace adoptfixture;
using passfake::FakePath;
using passfake::fetchedOf;

// Another Mac folded a snapshot this Mac could adopt; this Mac has an entry of its own since.
class PassAdoption : public ::testing::Test {
protected:
    Mac a{keyA}, b{keyB};
    Company acme = a.company("Acme");
    Project site = a.project(acme, "Site");
    Compaction::Snapshot snapshot;

    void SetUp() override {
        a.entry(site, a.now() - std::chrono::hours(1), a.now());
        b.company("Beta");
        deliver(a, b);
        deliver(b, a);
        snapshot = snapshotOf(a, todayCut(), keyA);
        foldGuarded(a, snapshot);
        b.behind(0);
        b.entry(site, b.now() - std::chrono::hours(2), b.now() - std::chrono::hours(1));
        b.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01T00:00:00.000Z')");
        PathState stored;
        stored.pathId = "PATH-1";
        b.app->write([&] { writePathState(b.db(), stored, true); });
    }
};

TEST_F(PassAdoption, WithoutASafetyCopyTheSnapshotIsNotAdoptedAndThePassSaysWhy) {
    const std::vector<std::string> before = records(b);
    FakePath path;
    path.fetches = {fetchedOf(snapshot.head.key, snapshot.actions)};

    std::string text;
    try {
        PathSync::run(*b.app, path, b.now(), true);
        ADD_FAILURE() << "the pass adopted without a copy";
    } catch (const PathSync::BackupFirst& error) {
        EXPECT_EQ(error.key(), snapshot.head.key);
        text = error.what();
    }

    EXPECT_EQ(path.ended, 1);
    EXPECT_EQ(records(b), before);
    EXPECT_FALSE(b.app->read([&] { return Compaction::latestHead(b.db()); }));
    const PathState state = b.app->read([&] { return PathState::read(b.db()); });
    EXPECT_EQ(state.lastError, text);
    EXPECT_FALSE(state.lastReceiveAt.has_value());
}

}  // namespace
}  // namespace quib::passadopttest
