#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "database/Database.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncIndex.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "CloudMac.hpp"

namespace quib::CloudPathTwoMacsTest {
namespace {

using ActionSync::Joined;

const std::string keyA = "A1A1A1A1-0000-4000-8000-0000000000A1";
const std::string keyB = "B2B2B2B2-0000-4000-8000-0000000000B2";
const std::string zone = "QuibActions-test-two";

// A Mac with the one zone of these tests.
class CloudMac : public testing::CloudMac {
public:
    CloudMac(const std::string& key, std::shared_ptr<EmulatedCloudStore::Backing> backing,
             const Instant* clock)
        : testing::CloudMac(key, backing, clock, zone) {}
    std::int64_t count(const std::string& table) {
        return app->writer().scalarInteger("SELECT COUNT(*) FROM " + table);
    }
};

class CloudPathTwoMacs : public ::testing::Test {
protected:
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    // The services stamp what they write with the real clock: the passes run just after it.
    Instant start = std::chrono::floor<std::chrono::seconds>(systemNow()) + std::chrono::minutes(1);
    Instant now = start;

    void at(int seconds) { now = start + std::chrono::seconds(seconds); }
    void addEntry(CloudMac& mac, const std::string& note) { mac.addEntry(note, "Acme " + note); }
    // The account's encrypted data is reset: both Macs leave, B makes the zone anew with its
    // own actions only, and A joins it; A's joining pass is answered.
    PathSync::Outcome resetAndJoinAgain(CloudMac& a, CloudMac& b) {
        a.store->resetEncryptedData();
        for (CloudMac* mac : {&a, &b}) {
            at(210);
            EXPECT_THROW(mac->pass(), PathError);
            EXPECT_EQ(mac->state().lastError, std::string(CloudPath::keysResetSentence));
            PathSync::leave(*mac->app);
            mac->path = mac->newPath();
        }
        at(240);
        b.pass();
        at(300);
        EXPECT_EQ(b.pass().joined, Joined::Way::first);
        at(330);
        return a.pass();
    }
};

TEST_F(CloudPathTwoMacs, TwoMacsJoinOneZoneAndExchangeTheirWork) {
    CloudMac a(keyA, backing, &now);
    CloudMac b(keyB, backing, &now);
    addEntry(a, "Survey");

    at(0);
    const PathSync::Outcome waited = a.pass();
    at(60);
    const PathSync::Outcome first = a.pass();
    at(90);
    const PathSync::Outcome took = b.pass();
    EXPECT_EQ(waited.waitingToJoin, PathSync::WaitReason::confirming);
    EXPECT_EQ(first.joined, Joined::Way::first);
    EXPECT_GT(first.sent, 0);
    EXPECT_EQ(took.joined, Joined::Way::merged);
    EXPECT_EQ(b.count("time_entry"), 1);
    EXPECT_EQ(a.state().pathId, b.state().pathId);

    addEntry(b, "Drawing");
    at(120);
    const PathSync::Outcome sentB = b.pass();
    EXPECT_GT(sentB.sent, 0);
    at(150);
    const PathSync::Outcome gotA = a.pass();
    EXPECT_GT(gotA.received, 0);
    EXPECT_EQ(a.count("time_entry"), 2);
    EXPECT_EQ(a.state().lastError, std::nullopt);
    EXPECT_EQ(b.state().lastError, std::nullopt);

    at(180);
    const PathSync::Outcome quietA = a.pass();
    const PathSync::Outcome quietB = b.pass();
    EXPECT_EQ(quietA.sent + quietA.received + quietB.sent + quietB.received, 0);

    // A new path object over B's stored cursor takes over exactly the index the old one kept.
    const auto kept = b.path->withState([](const CloudPath::State& s) { return s.index; });
    const PathState stored = b.state();
    const auto rows = b.app->read([&] { return PathSync::readPathIndex(b.app->writer()); });
    EXPECT_EQ(rows.size(), kept.size());
    std::unique_ptr<CloudPath> resumed = b.newPath();
    resumed->resume(stored.token, stored.pathIndex, [&] { return rows; });
    EXPECT_EQ(resumed->withState([](const CloudPath::State& s) { return s.index; }), kept);
    EXPECT_FALSE(resumed->cursor());
    b.path = std::move(resumed);
    at(210);
    const PathSync::Outcome again = b.pass();
    EXPECT_EQ(again.sent + again.received, 0);
    EXPECT_EQ(b.state().lastError, std::nullopt);
}

// A Mac put back to an older copy gives out some of the numbers it had sent once more, to
// other work; then the account's encrypted data is reset, and nothing of its first history is
// left in the zone to tell it so. The other Mac's clocks still name numbers past its log: the
// restored Mac joins again behind, sends nothing the other would refuse, and is told to
// rejoin.
TEST_F(CloudPathTwoMacs, AMacPutBackToAnOlderCopyBeforeAResetJoinsAgainBehind) {
    CloudMac a(keyA, backing, &now);
    CloudMac b(keyB, backing, &now);
    addEntry(a, "Survey");
    at(0);
    a.pass();
    at(60);
    a.pass();
    at(90);
    b.pass();
    Database copy = Database::openInMemory(true);
    a.app->writer().backupTo(copy);
    const std::int64_t copied = a.count("action");

    addEntry(a, "Lost");
    at(120);
    EXPECT_GT(a.pass().sent, 0);
    at(150);
    EXPECT_GT(b.pass().received, 0);
    addEntry(b, "Drawing");
    at(180);
    EXPECT_GT(b.pass().sent, 0);

    // Put back, A writes fewer numbers than it had sent: the clocks can tell only those.
    copy.backupTo(a.app->writer());
    ASSERT_EQ(a.count("action"), copied);
    const std::int64_t ownTop =
        a.app->writer().scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {keyA});
    CompanyService(a.app).add("Again", "#112233", "EUR", std::nullopt, false, false, systemNow());
    const PathSync::Outcome joined = resetAndJoinAgain(a, b);
    EXPECT_EQ(joined.joined, Joined::Way::received);
    EXPECT_TRUE(joined.behind);
    EXPECT_EQ(joined.sent, 0);
    const PathState state = a.state();
    ASSERT_EQ(state.behind.size(), 1u);
    EXPECT_EQ(state.behind.begin()->first, keyA);
    // From the first number given out twice: B's clock saw it before A wrote it again.
    EXPECT_EQ(state.behind.begin()->second.from, ownTop + 1);
    EXPECT_GT(state.behind.begin()->second.lost.value_or(0), ownTop + 1);
    EXPECT_EQ(a.app->read([&] { return Rejoin::status(a.app->writer(), keyA, now, nullptr); }),
              Rejoin::Reason::behind);

    // Still behind a pass later, and B is never offered the numbers given out twice.
    at(360);
    EXPECT_EQ(a.pass().sent, 0);
    EXPECT_EQ(a.state().behind, state.behind);
    at(390);
    const PathSync::Outcome other = b.pass();
    EXPECT_TRUE(other.refused.empty());
    EXPECT_EQ(b.count("time_entry"), 3);
}

TEST_F(CloudPathTwoMacs, AMacPutBackThatWritesAsManyNumbersAsItHadSentBeforeAResetIsBehind) {
    CloudMac a(keyA, backing, &now);
    CloudMac b(keyB, backing, &now);
    addEntry(a, "Survey");
    at(0);
    a.pass();
    at(60);
    a.pass();
    at(90);
    b.pass();
    Database copy = Database::openInMemory(true);
    a.app->writer().backupTo(copy);

    addEntry(a, "Lost");
    at(120);
    EXPECT_GT(a.pass().sent, 0);
    at(150);
    EXPECT_GT(b.pass().received, 0);
    addEntry(b, "Drawing");
    at(180);
    EXPECT_GT(b.pass().sent, 0);
    const std::int64_t sentTop =
        a.app->writer().scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {keyA});

    // Put back, A writes as many numbers as it had sent since, a minute after B's work: its
    // log reaches as far as B's clock names, with other actions under the same numbers.
    copy.backupTo(a.app->writer());
    MachineIdentity::setClockSkew(a.app->writer(), 60);
    const std::int64_t ownTop =
        a.app->writer().scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {keyA});
    addEntry(a, "Again");
    ASSERT_EQ(
        a.app->writer().scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {keyA}),
        sentTop);
    const PathSync::Outcome joined = resetAndJoinAgain(a, b);
    EXPECT_EQ(joined.joined, Joined::Way::received);
    EXPECT_TRUE(joined.behind);
    EXPECT_EQ(joined.sent, 0);
    const PathState state = a.state();
    ASSERT_EQ(state.behind.size(), 1u);
    EXPECT_EQ(state.behind.begin()->first, keyA);
    EXPECT_EQ(state.behind.begin()->second.from, ownTop + 1);
    EXPECT_EQ(state.behind.begin()->second.lost, sentTop);
    EXPECT_EQ(a.app->read([&] { return Rejoin::status(a.app->writer(), keyA, now, nullptr); }),
              Rejoin::Reason::behind);
    // B is never offered the numbers given out twice.
    at(360);
    EXPECT_TRUE(b.pass().refused.empty());
    EXPECT_EQ(b.count("time_entry"), 3);
}

TEST_F(CloudPathTwoMacs, ABatchWhosePayloadTheStoreLostIsFetchedAgainByItsOwner) {
    CloudMac a(keyA, backing, &now);
    addEntry(a, "Survey");
    at(0);
    a.pass();
    at(60);
    a.pass();
    // The payloads held by the path are gone with a new process; the index stays.
    const PathState stored = a.state();
    const auto rows = a.app->read([&] { return PathSync::readPathIndex(a.app->writer()); });
    a.path = a.newPath();
    a.path->resume(stored.token, stored.pathIndex, [&] { return rows; });
    at(90);
    const PathSync::Outcome quiet = a.pass();
    EXPECT_EQ(quiet.sent, 0);
    EXPECT_EQ(a.state().lastError, std::nullopt);

    // Another Mac without the account's keys yet reads every batch as locked.
    CloudMac b(keyB, backing, &now);
    b.store->faults().keysMissing = true;
    at(120);
    EXPECT_THROW(b.pass(), PathError);
    EXPECT_EQ(b.state().lastError, std::string(CloudPath::lockedSentence));
    EXPECT_EQ(b.count("time_entry"), 0);
    b.store->faults().keysMissing = false;
    at(150);
    b.pass();
    EXPECT_EQ(b.state().lastError, std::nullopt);
    EXPECT_EQ(b.count("time_entry"), 1);
}

// Records another writer left in the zone that no Mac can read hold a later first join back,
// and the status tells the user to move them aside: once they are, the join goes on.
TEST_F(CloudPathTwoMacs, AFirstJoinHeldBackByAnUnreadableRecordGoesOnOnceItIsMovedAside) {
    const std::string foreign = "F0F0F0F0-0000-4000-8000-0000000000F1";
    struct Case {
        std::string what;
        CloudRecord record;
        std::string id;
    };
    const std::vector<Case> cases = {
        {"a claim without its batch",
         {CloudNames::claimRecord(foreign, 7),
          std::string(CloudNames::claimType),
          {{"format", CloudValue::ofInt(1)},
           {"length", CloudValue::ofInt(120)},
           {"batch", CloudValue::ofString(Batch::name(7, 9, foreign))}},
          {},
          std::nullopt},
         foreign + "/0000000000000000007.claim"},
        {"a claim of negative length",
         {CloudNames::claimRecord(foreign, 10),
          std::string(CloudNames::claimType),
          {{"format", CloudValue::ofInt(1)},
           {"length", CloudValue::ofInt(-5)},
           {"batch", CloudValue::ofString(Batch::name(10, 12, foreign))}},
          {},
          std::nullopt},
         foreign + "/0000000000000000010.claim"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        backing = EmulatedCloudStore::Backing::inMemory();
        CloudMac a(keyA, backing, &now);
        CloudMac b(keyB, backing, &now);
        addEntry(a, "Survey");
        at(0);
        a.pass();
        at(60);
        ASSERT_EQ(a.pass().joined, Joined::Way::first);
        a.store->plant(each.record, zone);

        at(90);
        const PathSync::Outcome held = b.pass();
        EXPECT_EQ(held.waitingToJoin, PathSync::WaitReason::unreadable);
        EXPECT_FALSE(held.joined);
        const PathState waiting = b.state();
        ASSERT_TRUE(Skipped::anyWithId(waiting.skipped, each.id));
        at(120);
        EXPECT_EQ(b.pass().waitingToJoin, PathSync::WaitReason::unreadable);

        EXPECT_EQ(MoveAside::perform(*b.app, *b.path, each.id), each.id);
        at(150);
        const PathSync::Outcome joined = b.pass();
        EXPECT_EQ(joined.waitingToJoin, std::nullopt);
        EXPECT_EQ(joined.joined, Joined::Way::merged);
        EXPECT_EQ(b.count("time_entry"), 1);
        EXPECT_EQ(b.state().lastError, std::nullopt);
        // Gone from the zone for every Mac: A passes on without it.
        at(180);
        a.pass();
        EXPECT_FALSE(Skipped::anyWithId(a.state().skipped, each.id));
        EXPECT_EQ(a.state().lastError, std::nullopt);
    }
}

}  // namespace
}  // namespace quib::CloudPathTwoMacsTest
