// A Mac whose data folder is put back to an older copy rejoins while the zone still holds
// the actions it sent after that copy; then the zone is reset before it passes again, and
// every Mac joins the new zone. The rejoin must have kept those actions in its log, or the
// other Macs' later work, whose clocks name them, is held on it for good.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionReplay.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/RejoinRun.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "timers/TimerService.hpp"
#include "cloud/CloudMac.hpp"

namespace quib::rejoinPutBackTest {
namespace {

const std::string keyA = "A1A1A1A1-0000-4000-8000-0000000000A1";
const std::string keyB = "B2B2B2B2-0000-4000-8000-0000000000B2";
const std::string keyC = "C3C3C3C3-0000-4000-8000-0000000000C3";
const std::string zone = "QuibActions-test-put-back";

// A Mac with the one zone of these tests; a pass that fails leaves its sentence in the sync
// state, where the test reads it when it matters.
struct Mac : testing::CloudMac {
    Mac(const std::string& key, const std::shared_ptr<EmulatedCloudStore::Backing>& backing,
        const Instant* clock)
        : testing::CloudMac(key, backing, clock, zone) {}
    void pass() {
        try {
            testing::CloudMac::pass();
        } catch (const std::exception&) {
        }
    }
    std::int64_t count(const std::string& sql) { return db().scalarInteger(sql); }
    std::set<std::string> ids(const std::string& machine) {
        std::set<std::string> out;
        for (const Row& row : db().query(
                 "SELECT machine || ':' || seq AS id FROM action WHERE machine = ?", {machine})) {
            out.insert(row.text("id"));
        }
        return out;
    }
    std::set<std::string> companies() {
        std::set<std::string> out;
        for (const Row& row : db().query("SELECT name FROM company")) out.insert(row.text("name"));
        return out;
    }
    std::multiset<std::string> notes() {
        std::multiset<std::string> out;
        for (const Row& row : db().query("SELECT note FROM time_entry")) {
            out.insert(row.optionalText("note").value_or(""));
        }
        return out;
    }
};

class RejoinPutBack : public ::testing::Test {
protected:
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    // The services stamp what they write with the real clock: the passes run just after it.
    Instant start = std::chrono::floor<std::chrono::seconds>(systemNow()) + std::chrono::minutes(1);
    Instant now = start;
    int notes = 0;

    void later(int seconds = 60) { now += std::chrono::seconds(seconds); }
    void addEntry(Mac& mac) {
        const std::string name = std::to_string(notes++);
        mac.addEntry("n" + name, "Co " + name);
    }
    void round(std::vector<Mac*> macs) {
        for (Mac* mac : macs) {
            later();
            mac->pass();
        }
    }
    // The store's keys are reset: each Mac of `order` finds out at its next pass, leaves and
    // takes a new path.
    void resetAndLeave(Mac& any, const std::vector<Mac*>& order) {
        any.store->resetEncryptedData();
        for (Mac* mac : order) {
            later();
            mac->pass();
            ASSERT_TRUE(mac->state().lastError) << "the reset goes unnoticed";
            PathSync::leave(*mac->app);
            mac->path = mac->newPath();
        }
    }
    // The Mac rejoins from what its path holds now.
    void rejoinFromPath(Mac& mac) {
        later();
        const std::optional<Fetched> fetched = PathSync::chainForRejoin(*mac.app, *mac.path);
        ASSERT_TRUE(fetched);
        const Rejoin::Result result =
            Rejoin::run(*mac.app, now, std::nullopt, Rejoin::tries, fetched);
        ASSERT_TRUE(result.rejoined) << result.failure.value_or("");
    }
    // Nothing held, no error, no reason to rejoin, and the rows stand as the log says.
    void expectSettled(Mac& mac) {
        EXPECT_EQ(mac.count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(mac.state().lastError, std::nullopt);
        EXPECT_EQ(
            mac.app->read([&] { return Rejoin::status(mac.db(), std::nullopt, now, nullptr); }),
            std::nullopt);
        EXPECT_EQ(ActionReplay::differences(mac.db(), DataServices::dataSteps()),
                  std::vector<std::string>{});
    }
    void putBackRejoinAndReset(bool tailInRejoinFolder);
};

// Put back, rejoined, then the zone reset: with the tail in the folder the rejoin reads, or
// without it, so that it comes from the zone in A's next pass instead.
void RejoinPutBack::putBackRejoinAndReset(bool tailInRejoinFolder) {
    Mac a(keyA, backing, &now);
    Mac b(keyB, backing, &now);
    Mac c(keyC, backing, &now);
    addEntry(a);
    round({&a, &a, &b, &c, &b, &c});
    ASSERT_EQ(b.notes(), a.notes());
    ASSERT_EQ(c.notes(), a.notes());

    Database copy = Database::openInMemory(true);
    a.db().backupTo(copy);
    addEntry(a);
    addEntry(a);
    round({&a, &b, &c});
    ASSERT_EQ(b.ids(keyA), a.ids(keyA));
    const std::set<std::string> sent = a.ids(keyA);

    // Put back, A finds on joining again that the others' clocks name numbers past its log.
    copy.backupTo(a.db());
    ASSERT_LT(a.ids(keyA).size(), sent.size());
    PathSync::leave(*a.app);
    a.path = a.newPath();
    round({&a, &a});
    ASSERT_EQ(a.app->read([&] { return Rejoin::status(a.db(), keyA, now, nullptr); }),
              Rejoin::Reason::behind);

    later();
    std::optional<Fetched> fetched = PathSync::chainForRejoin(*a.app, *a.path);
    ASSERT_TRUE(fetched);
    if (!tailInRejoinFolder) fetched->batches.clear();
    const Rejoin::Result result =
        Rejoin::run(*a.app, now, std::nullopt, Rejoin::tries, fetched);
    ASSERT_TRUE(result.rejoined) << result.failure.value_or("");
    if (!tailInRejoinFolder) {
        ASSERT_LT(a.ids(keyA).size(), sent.size());
        later();
        a.pass();
    }
    // The zone still held what A sent after the copy: the rejoin wrote it back, or A's pass
    // took it in, and A answers for the old key as far as it sent it.
    EXPECT_EQ(a.ids(keyA), sent);
    const PathSync::Keys keys = a.app->read([&] { return PathSync::readKeys(a.db(), keyA); });
    EXPECT_EQ(keys.own.at(keyA), static_cast<std::int64_t>(sent.size()));

    // B writes on, its clock naming all of A's old key; the zone goes before A passes.
    addEntry(b);
    later();
    b.pass();
    ASSERT_NO_FATAL_FAILURE(resetAndLeave(a, {&a, &b, &c}));
    addEntry(c);
    for (int i = 0; i < 4; ++i) round({&b, &a, &c});

    for (Mac* mac : {&a, &b, &c}) {
        EXPECT_EQ(mac->count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(mac->notes(), b.notes());
        EXPECT_EQ(mac->state().lastError, std::nullopt);
        EXPECT_EQ(mac->ids(keyA), sent);
    }
    EXPECT_EQ(b.notes().size(), static_cast<std::size_t>(notes));
    // The new zone holds the old key whole again, sent by the Mac that answers for it.
    const std::optional<Fetched> zoneNow = PathSync::chainForRejoin(*c.app, *c.path);
    ASSERT_TRUE(zoneNow);
    EXPECT_EQ(zoneNow->position.at(keyA), static_cast<std::int64_t>(sent.size()));
}

TEST_F(RejoinPutBack, ARejoinKeepsTheOldKeysTailThroughAZoneReset) {
    putBackRejoinAndReset(true);
}

TEST_F(RejoinPutBack, AnOldKeysTailThatComesInAfterTheRejoinIsKeptThroughAZoneReset) {
    putBackRejoinAndReset(false);
}

// A alone on a zone; put back later to a copy from before that zone's reset. In between it
// joined the new zone B had made by merging, which wrote its work again under its key from
// number 1, and B took those actions in. Then the zone is reset once more and B makes it
// anew with its own actions only: B's clock names A's numbers, but what B holds under the
// lower of them is the merge's second version, not what A's put-back log holds there. The
// rejoin must not count those as held by B, or B keeps part of work A no longer has, and A
// never gets it.
TEST_F(RejoinPutBack, NumbersAMergingJoinGaveAgainAreNotTakenAsHeldAfterAPutBack) {
    Mac a(keyA, backing, &now);
    addEntry(a);  // n0
    round({&a, &a});
    ASSERT_EQ(a.count("SELECT COUNT(*) FROM log_join"), 1);
    Database copy = Database::openInMemory(true);
    a.db().backupTo(copy);
    const std::set<std::string> copied = a.ids(keyA);
    addEntry(a);  // n1, which the put-back takes away again
    round({&a});

    ASSERT_NO_FATAL_FAILURE(resetAndLeave(a, {&a}));
    Mac b(keyB, backing, &now);
    addEntry(b);  // n2
    round({&b, &b});
    ASSERT_EQ(b.count("SELECT COUNT(*) FROM log_join"), 1);
    round({&a, &a, &b});
    // A merged: its work is on B under A's numbers from 1, and B writes on after seeing it.
    ASSERT_EQ(b.notes(), (std::multiset<std::string>{"n0", "n1", "n2"}));
    ASSERT_TRUE(b.ids(keyA).contains(keyA + ":1"));
    addEntry(b);  // n3
    round({&b});

    copy.backupTo(a.db());
    ASSERT_EQ(a.ids(keyA), copied);
    // The services stamp with the real clock, which runs behind the passes' here: set on to
    // the passes' time, A's new numbers are plainly written after B saw the merge's.
    MachineIdentity::setClockSkew(
        a.db(), std::chrono::duration<double>(now - systemNow()).count() + 1);
    addEntry(a);  // n4
    MachineIdentity::setClockSkew(a.db(), 0);
    ASSERT_NO_FATAL_FAILURE(resetAndLeave(a, {&a, &b}));
    round({&b, &b, &a, &a});
    ASSERT_EQ(a.app->read([&] { return Rejoin::status(a.db(), keyA, now, nullptr); }),
              Rejoin::Reason::behind);

    ASSERT_NO_FATAL_FAILURE(rejoinFromPath(a));
    for (int i = 0; i < 2; ++i) round({&a, &b});

    // Both hold what A holds since the put-back and B's own work, and nothing else.
    const std::multiset<std::string> expected{"n0", "n2", "n3", "n4"};
    EXPECT_EQ(a.notes(), expected);
    EXPECT_EQ(b.notes(), expected);
    EXPECT_EQ(b.companies(), a.companies());
    for (Mac* mac : {&a, &b}) {
        EXPECT_EQ(mac->count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(mac->state().lastError, std::nullopt);
        EXPECT_EQ(
            mac->app->read([&] { return Rejoin::status(mac->db(), std::nullopt, now, nullptr); }),
            std::nullopt);
    }
}

// A forgets C and B takes the forget in; C, not knowing yet, writes on and sends it. A is put
// back to a copy from before its forget and joins again, so it takes C's later work in as
// anyone's. Its rejoin writes its tail back, the forget with it: C's work past the forget
// must leave A's log then, as it left B's, or A's rows replay it and never agree with B's.
TEST_F(RejoinPutBack, AForgetWrittenBackTakesTheForgottenMacsLaterWorkOut) {
    Mac a(keyA, backing, &now);
    Mac b(keyB, backing, &now);
    Mac c(keyC, backing, &now);
    addEntry(a);  // n0
    addEntry(c);  // n1
    round({&a, &a, &b, &c, &b, &c, &a});
    ASSERT_EQ(c.notes(), a.notes());
    Database copy = Database::openInMemory(true);
    a.db().backupTo(copy);

    MachineService(*a.app).forget(keyC, systemNow());
    round({&a, &b});
    const std::string forgottenSeq =
        "SELECT COALESCE(MAX(forgottenSeq), -1) FROM device WHERE hex(id) = replace('" + keyC +
        "', '-', '')";
    const std::int64_t forgotten = b.count(forgottenSeq);
    ASSERT_GT(forgotten, 0) << "B has not taken the forget in";
    addEntry(c);  // n2, past the forget
    round({&c, &b});
    ASSERT_GT(c.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyC + "'"), forgotten);
    ASSERT_EQ(b.notes(), (std::multiset<std::string>{"n0", "n1"}));

    copy.backupTo(a.db());
    ASSERT_EQ(a.count(forgottenSeq), -1);
    PathSync::leave(*a.app);
    a.path = a.newPath();
    round({&a, &a});
    ASSERT_EQ(a.app->read([&] { return Rejoin::status(a.db(), keyA, now, nullptr); }),
              Rejoin::Reason::behind);
    ASSERT_EQ(a.notes(), (std::multiset<std::string>{"n0", "n1", "n2"}))
        << "A has not taken C's later work in";

    ASSERT_NO_FATAL_FAILURE(rejoinFromPath(a));

    EXPECT_EQ(a.count(forgottenSeq), forgotten);
    EXPECT_EQ(a.ids(keyC), b.ids(keyC));
    EXPECT_EQ(a.notes(), b.notes());
    EXPECT_EQ(ActionReplay::differences(a.db(), DataServices::dataSteps()),
              std::vector<std::string>{});
    for (int i = 0; i < 2; ++i) round({&a, &b});
    for (Mac* mac : {&a, &b}) {
        EXPECT_EQ(mac->count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(mac->notes(), (std::multiset<std::string>{"n0", "n1"}));
        EXPECT_EQ(mac->ids(keyC), b.ids(keyC));
    }
}

// C makes a project and A records an entry on it; then C goes for good. A is put back to a
// copy from before C's project and forgets C there, so its forget names less of C than A's
// own entry was written on. The rejoin sends that forget again under A's new key: were it
// to cut C's project, the entry would go with it on every Mac, its insert still logged.
TEST_F(RejoinPutBack, AForgetWrittenOnAnOlderCopyKeepsWhatTheMacsOwnWorkWasBuiltOn) {
    Mac a(keyA, backing, &now);
    Mac b(keyB, backing, &now);
    Mac c(keyC, backing, &now);
    addEntry(a);  // n0
    addEntry(c);  // n1
    round({&a, &a, &b, &c, &b, &c, &a});
    Database copy = Database::openInMemory(true);
    a.db().backupTo(copy);

    const Uuid company =
        CompanyService(c.app)
            .add("Co of C", "#112233", "EUR", std::nullopt, false, false, systemNow())
            .id;
    const Project site = ProjectService(c.app).add(company, "Site of C", BillingType::hourly, 9000,
                                                   0, 0, std::nullopt, std::nullopt, systemNow());
    round({&c, &a});
    TimeEntryService(a.app).add(site.id, std::nullopt, systemNow() - std::chrono::hours(2),
                                systemNow() - std::chrono::hours(1), "on C's site", std::nullopt,
                                systemNow());
    round({&a, &b});
    const std::multiset<std::string> all{"n0", "n1", "on C's site"};
    ASSERT_EQ(b.notes(), all);

    // C is gone; A, put back, forgets it as far as the copy holds it.
    copy.backupTo(a.db());
    MachineService(*a.app).forget(keyC, systemNow());
    const std::string forgottenSeq =
        "SELECT COALESCE(MAX(forgottenSeq), -1) FROM device WHERE hex(id) = replace('" + keyC +
        "', '-', '')";
    ASSERT_LT(a.count(forgottenSeq),
              c.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyC + "'"));
    PathSync::leave(*a.app);
    a.path = a.newPath();
    round({&a, &a});
    ASSERT_EQ(a.app->read([&] { return Rejoin::status(a.db(), keyA, now, nullptr); }),
              Rejoin::Reason::behind);

    ASSERT_NO_FATAL_FAILURE(rejoinFromPath(a));
    for (int i = 0; i < 3; ++i) round({&a, &b});

    for (Mac* mac : {&a, &b}) {
        EXPECT_EQ(mac->notes(), all);
        EXPECT_EQ(mac->count("SELECT COUNT(*) FROM project WHERE name = 'Site of C'"), 1);
        EXPECT_EQ(mac->count(forgottenSeq), b.count(forgottenSeq));
        EXPECT_GE(mac->count(forgottenSeq), 0) << "C is not forgotten";
        EXPECT_EQ(mac->ids(keyC), b.ids(keyC));
        expectSettled(*mac);
    }
}

// A forgets C, which writes nothing more, and B takes the forget in and writes on after it.
// A is put back to a copy from before its forget and the zone is reset, so that no path
// holds the forget any more: only B does, and A's rejoin has the others drop A's old key
// past what the new zone holds of it, the forget with it. C must stay forgotten all the
// same, at the seq A forgot it at, on B and on A.
TEST_F(RejoinPutBack, AForgetInALostTailStaysInForceAfterTheRejoin) {
    Mac a(keyA, backing, &now);
    Mac b(keyB, backing, &now);
    Mac c(keyC, backing, &now);
    addEntry(a);  // n0
    addEntry(c);  // n1
    const Uuid company =
        CompanyService(c.app)
            .add("Co timer", "#112233", "EUR", std::nullopt, false, false, systemNow())
            .id;
    const Project site = ProjectService(c.app).add(company, "Site", BillingType::hourly, 9000, 0, 0,
                                                   std::nullopt, std::nullopt, systemNow());
    TimerService(c.app, keyC).start(site.id, std::nullopt, false, systemNow());
    round({&a, &a, &b, &c, &b, &c, &a});
    ASSERT_EQ(c.notes(), a.notes());
    const std::string running = "SELECT COUNT(*) FROM time_entry WHERE endedAt IS NULL";
    ASSERT_EQ(b.count(running), 1);
    Database copy = Database::openInMemory(true);
    a.db().backupTo(copy);

    MachineService(*a.app).forget(keyC, systemNow());
    round({&a, &b});
    const std::string forgottenSeq =
        "SELECT COALESCE(MAX(forgottenSeq), -1) FROM device WHERE hex(id) = replace('" + keyC +
        "', '-', '')";
    const std::int64_t forgotten = b.count(forgottenSeq);
    ASSERT_GT(forgotten, 0) << "B has not taken the forget in";
    ASSERT_EQ(b.count(running), 0) << "the forget has not ended C's timer";
    addEntry(b);  // n2, its clock naming A's forget
    round({&b});

    copy.backupTo(a.db());
    ASSERT_EQ(a.count(forgottenSeq), -1);
    ASSERT_NO_FATAL_FAILURE(resetAndLeave(a, {&b, &a}));
    round({&b, &b, &a, &a});
    ASSERT_EQ(a.app->read([&] { return Rejoin::status(a.db(), keyA, now, nullptr); }),
              Rejoin::Reason::behind);
    ASSERT_TRUE(a.state().behind.at(keyA).lost) << "A's tail is not lost";

    ASSERT_NO_FATAL_FAILURE(rejoinFromPath(a));
    for (int i = 0; i < 3; ++i) round({&a, &b});

    for (Mac* mac : {&a, &b}) {
        EXPECT_EQ(mac->count(forgottenSeq), forgotten);
        EXPECT_EQ(mac->count(running), 0) << "C's timer runs again";
        EXPECT_EQ(mac->count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(mac->state().lastError, std::nullopt);
        EXPECT_EQ(
            mac->app->read([&] { return Rejoin::status(mac->db(), std::nullopt, now, nullptr); }),
            std::nullopt);
        EXPECT_EQ(mac->notes(), b.notes());
        EXPECT_EQ(mac->ids(keyC), b.ids(keyC));
    }
}

// A is put back and finds that it is behind; before it rejoins, the store's keys are reset
// and each Mac leaves as told and takes the new zone. The one Mac whose clock shows that A
// wrote its numbers again after it had seen them is away for good, so nothing on the new
// zone can tell A that again: A must still know after leaving, send none of those numbers
// there before its rejoin, and agree with B after it.
TEST_F(RejoinPutBack, AMacFoundBehindStaysBehindThroughALeaveUntilItRejoins) {
    Mac a(keyA, backing, &now);
    Mac b(keyB, backing, &now);
    Mac c(keyC, backing, &now);
    const auto statusOf = [&](Mac& mac) {
        return mac.app->read([&] { return Rejoin::status(mac.db(), std::nullopt, now, nullptr); });
    };
    addEntry(a);  // n0
    round({&a, &a, &b, &c, &b, &c});
    Database copy = Database::openInMemory(true);
    a.db().backupTo(copy);
    const std::size_t copied = a.ids(keyA).size();
    addEntry(a);  // n1, which the put-back takes away
    round({&a, &b, &c});
    ASSERT_EQ(c.notes(), a.notes());
    addEntry(c);  // n2, its clock naming n1's numbers
    round({&c, &b});
    ASSERT_EQ(b.notes(), (std::multiset<std::string>{"n0", "n1", "n2"}));

    copy.backupTo(a.db());
    // Stamped on the passes' time, A's new numbers are plainly written after C saw n1's.
    MachineIdentity::setClockSkew(
        a.db(), std::chrono::duration<double>(now - systemNow()).count() + 1);
    addEntry(a);  // n3, under numbers n1 had
    MachineIdentity::setClockSkew(a.db(), 0);
    round({&a});
    ASSERT_EQ(statusOf(a), Rejoin::Reason::behind);

    ASSERT_NO_FATAL_FAILURE(resetAndLeave(a, {&a, &b}));
    EXPECT_EQ(statusOf(a), Rejoin::Reason::behind) << "the leave forgot that A is behind";
    EXPECT_FALSE(PathSync::joinedThroughAPath(*a.app));
    round({&b, &b, &a, &a});
    EXPECT_EQ(statusOf(a), Rejoin::Reason::behind) << "the new zone took the mark away";
    const std::optional<Fetched> zoneBefore = PathSync::chainForRejoin(*b.app, *b.path);
    ASSERT_TRUE(zoneBefore);
    const auto sentOfA = zoneBefore->position.find(keyA);
    EXPECT_LE(sentOfA == zoneBefore->position.end() ? 0 : sentOfA->second,
              static_cast<std::int64_t>(copied))
        << "A sent numbers it wrote again before its rejoin";

    ASSERT_NO_FATAL_FAILURE(rejoinFromPath(a));
    for (int i = 0; i < 3; ++i) round({&a, &b});

    // What A sent first stays with the others, and what it wrote again comes under its new
    // key.
    const std::multiset<std::string> expected{"n0", "n1", "n2", "n3"};
    for (Mac* mac : {&a, &b}) {
        EXPECT_EQ(mac->notes(), expected);
        EXPECT_EQ(mac->count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(mac->state().lastError, std::nullopt);
        EXPECT_EQ(statusOf(*mac), std::nullopt);
    }
    EXPECT_EQ(a.companies(), b.companies());
}

// B forgets A as far as it holds A; A, not knowing yet, records an entry (n1), its data
// folder is copied, and it records another (n2) and sends both. Put back to the copy, A
// writes again under n2's numbers (n3), takes B's forget in and finds itself behind only
// where n2 was: the zone holds n1 just as A's log does. B dropped both with everything of A
// past its forget all the same, and A's rejoin forgets its old key there too: n1, and n2
// that the zone still holds, must come again under A's new key, or no Mac keeps them.
TEST_F(RejoinPutBack, WorkPastAForgetComesAgainThoughTheZoneHoldsItAsTheLogDoes) {
    Mac a(keyA, backing, &now);
    Mac b(keyB, backing, &now);
    addEntry(a);  // n0
    round({&a, &a, &b, &a});
    ASSERT_EQ(b.notes(), a.notes());
    const std::string forgottenSeq =
        "SELECT COALESCE(MAX(forgottenSeq), -1) FROM device WHERE hex(id) = replace('" + keyA +
        "', '-', '')";
    MachineService(*b.app).forget(keyA, systemNow());
    const std::int64_t forgotten = b.count(forgottenSeq);
    ASSERT_GT(forgotten, 0);

    addEntry(a);  // n1, past the forget
    Database copy = Database::openInMemory(true);
    a.db().backupTo(copy);
    addEntry(a);  // n2, which the put-back takes away
    round({&a});
    ASSERT_GT(a.count("SELECT MAX(seq) FROM action WHERE machine = '" + keyA + "'"), forgotten);

    copy.backupTo(a.db());
    ASSERT_EQ(a.count(forgottenSeq), -1);
    MachineIdentity::setClockSkew(
        a.db(), std::chrono::duration<double>(now - systemNow()).count() + 1);
    addEntry(a);  // n3, under numbers n2 had
    MachineIdentity::setClockSkew(a.db(), 0);
    PathSync::leave(*a.app);
    a.path = a.newPath();
    round({&b, &a, &a});
    // A took B's forget in on the way, and the zone parts from its log only where n2 was.
    ASSERT_EQ(a.app->read([&] { return Rejoin::status(a.db(), keyA, now, nullptr); }),
              Rejoin::Reason::forgotten);
    ASSERT_EQ(a.count(forgottenSeq), forgotten);
    const PathState state = a.state();
    ASSERT_TRUE(state.behind.contains(keyA)) << "A does not know it is behind";
    ASSERT_GT(state.behind.at(keyA).from, forgotten + 1);
    ASSERT_EQ(a.notes(), (std::multiset<std::string>{"n0", "n1", "n3"}));

    ASSERT_NO_FATAL_FAILURE(rejoinFromPath(a));
    const std::multiset<std::string> all{"n0", "n1", "n2", "n3"};
    EXPECT_EQ(a.notes(), all);
    for (int i = 0; i < 3; ++i) round({&a, &b});

    for (Mac* mac : {&a, &b}) {
        EXPECT_EQ(mac->notes(), all);
        EXPECT_EQ(mac->count(forgottenSeq), forgotten);
        expectSettled(*mac);
    }
}

}  // namespace
}  // namespace quib::rejoinPutBackTest
