#include "sync/RejoinRun.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AdoptFixture.hpp"
#include "PathSyncFixture.hpp"
#include "ReceiveFixture.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "model/Calendar.hpp"
#include "model/ColumnValue.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/ActionSyncHeld.hpp"
#include "sync/Fetched.hpp"
#include "sync/RejoinApply.hpp"
#include "sync/RejoinPlan.hpp"
#include "sync/RejoinRead.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::rejoinRunTest {
namespace {

using testing::macDevbox;
using testing::macHere;
using testing::Peer;
using testing::wallNow;

namespace fs = std::filesystem;

struct TempDirectory {
    fs::path folder;
    TempDirectory() {
        std::string pattern = (fs::temp_directory_path() / "quib-rejoin-XXXXXX").string();
        folder = fs::path(::mkdtemp(pattern.data()));
    }
    ~TempDirectory() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    const fs::path& path() const { return folder; }
};

// A second handle on a copy of the Mac's database that holds its key, as an opened data
// folder does.
std::shared_ptr<AppDatabase> holdingKey(Peer& mac, const std::string& key) {
    Database copy = Database::openInMemory(true);
    mac.db().backupTo(copy);
    return AppDatabase::overConnection(std::move(copy), key);
}

// Two Macs that shared their logs, then "here" forgot devbox, which went on working.
struct ForgottenDevbox {
    Peer here{macHere};
    Peer devbox{macDevbox};
    Uuid acme, later;

    ForgottenDevbox() {
        acme = devbox.addCompany("Acme").id;
        here.receive(devbox.wires());
        here.addCompany("Here Co");
        devbox.receive(here.wires());
        MachineService(*here.app).forget(macDevbox, wallNow());
        devbox.receive(here.wires(ActionSync::position(devbox.db())));
        later = devbox.addCompany("Made after the forget").id;
    }

    std::vector<std::string> dump() { return ActionReplay::dump(devbox.db()); }
};

Instant secondStart() {
    return std::chrono::floor<std::chrono::seconds>(wallNow()) + std::chrono::milliseconds(100);
}

TEST(RejoinRunTest, AForgottenMacRejoinsUnderANewKeyAndSendsItsLaterWorkAgain) {
    ForgottenDevbox macs;
    ASSERT_EQ(Rejoin::status(macs.devbox.db(), std::nullopt, wallNow(), nullptr),
              Rejoin::Reason::forgotten);

    const Rejoin::Result result =
        Rejoin::run(*macs.devbox.app, wallNow(), std::nullopt, Rejoin::tries, std::nullopt);
    ASSERT_TRUE(result.rejoined) << result.failure.value_or("");
    EXPECT_EQ(result.reason, Rejoin::Reason::forgotten);
    EXPECT_EQ(result.oldKey, macDevbox);
    ASSERT_TRUE(result.newKey);
    EXPECT_NE(*result.newKey, macDevbox);
    EXPECT_GE(result.reissued, 1);
    EXPECT_FALSE(result.failure);

    // The connection writes under the new key, which no longer needs to rejoin.
    EXPECT_EQ(MachineIdentity::machineOf(macs.devbox.db()), *result.newKey);
    EXPECT_EQ(Rejoin::status(macs.devbox.db(), std::nullopt, wallNow(), nullptr), std::nullopt);
    EXPECT_EQ(macs.devbox.count("SELECT COUNT(*) FROM log_rejoined WHERE old = '" + macDevbox +
                                "' AND new = '" + *result.newKey + "'"),
              1);
    // The company made after the forget is still here, and now goes out under the new key.
    EXPECT_EQ(macs.devbox.count("SELECT COUNT(*) FROM company"), 3);
    EXPECT_GE(macs.devbox.count("SELECT COUNT(*) FROM action WHERE machine = '" + *result.newKey +
                                "' AND kind = 'company.create'"),
              1);

    // The other Mac takes the new key's actions and holds every company too.
    macs.here.receive(macs.devbox.wires(ActionSync::position(macs.here.db())));
    EXPECT_EQ(macs.here.records(), macs.devbox.records());
}

// Devbox sent "Path 0" to "Path 2" after a copy of its data was taken; from one of them on
// it had seen laptop's "Gone", which went with laptop's own data being put back, and laptop's
// rejoin forgot that key at the open end. Devbox's data is put back to the copy and it writes
// "Again" there; the path, made anew, holds devbox's three versions and none of laptop's
// "Gone". "here" took them from the path and holds those that saw "Gone" for good, as would
// any Mac: no log or path can give it "Gone".
TEST(RejoinRunTest, PathVersionsThatWaitForNumbersNoMacHoldsComeAgainUnderTheNewKey) {
    const std::string laptopKey = testing::macLaptop;
    struct Case {
        const char* name;
        std::int64_t waitingFrom;  // the first of the three versions that saw "Gone"
    };
    const std::vector<Case> cases = {
        {"from the second version on", 1},
        {"from the first version past the parting on", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer here{macHere};
        Peer devbox{macDevbox};
        Peer laptop{laptopKey};
        devbox.addCompany("Acme");
        laptop.addCompany("Laptop Co");
        const std::int64_t laptopKept = ActionSync::position(laptop.db()).at(laptopKey);
        for (Peer* mac : {&here, &devbox}) mac->receive(laptop.wires());
        here.receive(devbox.wires());
        Database copy = Database::openInMemory(true);
        devbox.db().backupTo(copy);
        const std::int64_t parting = ActionSync::position(devbox.db()).at(macDevbox) + 1;

        for (std::int64_t n = 0; n < 3; ++n) {
            if (n == c.waitingFrom) {
                laptop.addCompany("Gone");
                devbox.receive(laptop.wires(ActionSync::position(devbox.db())));
            }
            devbox.addCompany("Path " + std::to_string(n));
        }
        std::vector<ActionSync::Wire> path;
        for (ActionSync::Wire& wire : devbox.wires()) {
            if (wire.machine == macDevbox && wire.seq >= parting) path.push_back(std::move(wire));
        }
        ASSERT_EQ(path.size(), 3u);
        const std::int64_t top = path.back().seq;

        auto forgetLaptopAtTheOpenEnd = [&](Peer& mac) {
            mac.app->write([&] {
                testing::writeUnlogged(
                    mac.db(), "UPDATE device SET forgottenSeq = ?, forgottenAt = ? WHERE id = ?",
                    {Rejoin::ends, columnValue(wallNow()), columnValue(*Uuid::parse(laptopKey))});
            });
            ASSERT_EQ(mac.count("SELECT COUNT(*) FROM device WHERE forgottenSeq = " +
                                std::to_string(Rejoin::ends)),
                      1);
        };
        forgetLaptopAtTheOpenEnd(here);
        here.receive(path);
        ASSERT_EQ(here.count("SELECT COUNT(*) FROM action_inbox"), 3 - c.waitingFrom);

        copy.backupTo(devbox.db());
        forgetLaptopAtTheOpenEnd(devbox);
        devbox.addCompany("Again");
        PathState state;
        state.behind = {{macDevbox, PathState::Behind{.from = parting, .path = top, .lost = {}}}};
        devbox.app->write([&] { writePathChecks(devbox.db(), true, state); });
        Fetched fetched;
        fetched.position = {{macDevbox, top}, {laptopKey, laptopKept}};
        fetched.batches.push_back(FetchedBatch{.name = Batch::name(parting, top, macDevbox),
                                               .key = macDevbox,
                                               .batch = Batch(macDevbox, macDevbox, path)});

        const Rejoin::Result result =
            Rejoin::run(*devbox.app, wallNow(), std::nullopt, Rejoin::tries, fetched);
        ASSERT_TRUE(result.rejoined) << result.failure.value_or("");
        ASSERT_TRUE(result.newKey);

        // Nothing of the user's is lost: the path's versions and the one written again stand.
        std::set<std::string> names;
        for (const Row& row : devbox.db().query("SELECT name FROM company")) {
            names.insert(row.text("name"));
        }
        EXPECT_EQ(names, (std::set<std::string>{"Acme", "Laptop Co", "Path 0", "Path 1", "Path 2",
                                                "Again"}));
        // The old key is forgotten below the first version that waits, and what devbox
        // writes under the new key names no more of laptop than its log holds.
        const auto forgets = devbox.db().query(
            "SELECT fields FROM action WHERE machine = ? AND kind = 'machine.forget' AND "
            "target = ?",
            {*result.newKey, columnValue(*Uuid::parse(macDevbox))});
        ASSERT_EQ(forgets.size(), 1u);
        EXPECT_EQ(Settle::fieldTexts(forgets[0].text("fields"))->at("forgottenSeq"),
                  std::to_string(parting - 1 + c.waitingFrom));
        for (const ActionSync::Wire& wire : devbox.wires()) {
            if (wire.machine != *result.newKey || !wire.seen) continue;
            const auto named = wire.seen->find(laptopKey);
            if (named != wire.seen->end()) EXPECT_LE(named->second, laptopKept) << wire.id();
        }

        // "here" drops what it held of the old key past the forget, takes those versions
        // again under the new key, and holds what devbox holds.
        here.receive(devbox.wires(ActionSync::position(here.db())));
        EXPECT_EQ(here.count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(here.records(), devbox.records());
    }
}

TEST(RejoinRunTest, NothingToRejoinTakesNoCopyAndWritesNothing) {
    TempDirectory folder;
    Peer here{macHere};
    here.addCompany("Acme");
    const auto before = ActionReplay::dump(here.db());
    const fs::path file = folder.path() / "quib.sqlite";
    const Rejoin::Result result = Rejoin::run(*here.app, wallNow(), file, 3, std::nullopt);
    EXPECT_EQ(result, Rejoin::Result::nothing());
    EXPECT_EQ(ActionReplay::dump(here.db()), before);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(RejoinRunTest, ARefusalOfTheReadTakesNoCopy) {
    TempDirectory folder;
    ForgottenDevbox macs;
    PathState state;
    state.unverified = {
        {macDevbox + "/0000000000000000001-0000000000000000004-" + macDevbox + ".quibbatch",
         wallNow()}};
    macs.devbox.app->write([&] { writePathChecks(macs.devbox.db(), true, state); });
    const Rejoin::Result result =
        Rejoin::run(*macs.devbox.app, wallNow(), folder.path() / "quib.sqlite", 3, std::nullopt);
    EXPECT_EQ(result, Rejoin::Result::refused(std::string(Rejoin::unverifiedRefusal)));
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(RejoinRunTest, ALogThatKeepsChangingIsMovedAfterEveryAttemptWithOneCopy) {
    struct Case {
        int tries;
        int attempts;
    };
    for (const Case c : {Case{0, 1}, Case{-2, 1}, Case{1, 1}, Case{3, 3}}) {
        TempDirectory folder;
        ForgottenDevbox macs;
        const auto before = macs.devbox.count("SELECT COUNT(*) FROM action");
        int writes = 0;
        Rejoin::RunHooks hooks;
        // Another writer slips in between each attempt's read and its write.
        hooks.beforeWrite = [&] {
            ++writes;
            macs.devbox.addCompany("Slipped in " + std::to_string(writes));
        };
        const Rejoin::Result result =
            Rejoin::run(*macs.devbox.app, wallNow(), folder.path() / "quib.sqlite", c.tries,
                        std::nullopt, hooks);
        EXPECT_EQ(result, Rejoin::Result::refused("moved")) << c.tries;
        EXPECT_EQ(writes, c.attempts) << c.tries;
        EXPECT_EQ(MachineIdentity::machineOf(macs.devbox.db()), macDevbox);
        EXPECT_EQ(macs.devbox.count("SELECT COUNT(*) FROM log_rejoined"), 0);
        EXPECT_EQ(macs.devbox.count("SELECT COUNT(*) FROM action"), before + writes);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
                  1);
    }
}

TEST(RejoinRunTest, TwoRunsInOneSecondLeaveTwoCopiesAndTheKeyFilesNameTheNewKey) {
    TempDirectory folder;
    const fs::path file = folder.path() / "quib.sqlite";
    const Instant now = secondStart();
    ForgottenDevbox first;
    const Rejoin::Result one = Rejoin::run(*first.devbox.app, now, file, 3, std::nullopt);
    ASSERT_TRUE(one.rejoined);
    EXPECT_EQ(DeviceKeyFiles::stored(file, std::nullopt), one.newKey);
    ForgottenDevbox second;
    ASSERT_TRUE(Rejoin::run(*second.devbox.app, now, file, 3, std::nullopt).rejoined);
    std::vector<std::string> copies;
    for (const auto& item : fs::directory_iterator(folder.path())) {
        std::string name = item.path().filename().string();
        if (name.starts_with("quib-before-rejoin-")) copies.push_back(name);
    }
    std::sort(copies.begin(), copies.end());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_TRUE(copies[0].ends_with("-2.sqlite")) << copies[0];
    EXPECT_TRUE(copies[1].ends_with(".sqlite"));
}

TEST(RejoinRunTest, ADryRunChangesNothingAndAnswersWhatTheRunDoesButForTheKeys) {
    ForgottenDevbox macs;
    auto app = holdingKey(macs.devbox, macDevbox);
    const auto before = ActionReplay::dump(app->writer());
    const Instant now = wallNow();
    Rejoin::Result dry = Rejoin::dryRun(*app, now, std::nullopt);
    EXPECT_EQ(ActionReplay::dump(app->writer()), before);
    EXPECT_EQ(MachineIdentity::machineOf(app->writer()), macDevbox);
    EXPECT_EQ(app->deviceKey(), macDevbox);

    Rejoin::Result real = Rejoin::run(*app, now, std::nullopt, 3, std::nullopt);
    ASSERT_TRUE(dry.rejoined);
    ASSERT_TRUE(real.rejoined);
    EXPECT_NE(dry.newKey, real.newKey);
    EXPECT_EQ(app->deviceKey(), real.newKey);
    dry.newKey = real.newKey;
    EXPECT_EQ(dry, real);
}

// The run stamps what it sends again with this Mac's clock, skew and all. Where that decides
// how the work falls among another Mac's actions (here an archive reissued after, or before,
// an entry the other Mac made on the project), the dry run must answer what the run does.
TEST(RejoinRunTest, ADryRunOnASkewedClockAnswersWhatTheRunDoes) {
    for (const int entryEndsAgo : {5, 15}) {
        SCOPED_TRACE(entryEndsAgo);
        Peer here{macHere};
        Peer devbox{macDevbox};
        MachineIdentity::setClockSkew(here.db(), -7200);
        MachineIdentity::setClockSkew(devbox.db(), -7200);
        const Instant base = wallNow();
        const Company acme = devbox.addCompany("Acme");
        const Project site = ProjectService(devbox.app).add(
            acme.id, "Site", BillingType::hourly, 0, 0, 0, std::nullopt, std::nullopt, base);
        here.receive(devbox.wires());
        MachineService(*here.app).forget(macDevbox, base);
        devbox.receive(here.wires(ActionSync::position(devbox.db())));
        Project archived = site;
        archived.isArchived = true;
        archived.archivedAt = base;
        ProjectService(devbox.app).update(archived, site, base, Calendar::utc());
        TimeEntryService(here.app).add(site.id, std::nullopt, base - std::chrono::minutes(20),
                                       base - std::chrono::minutes(entryEndsAgo), std::nullopt,
                                       std::nullopt, base);
        devbox.receive(here.wires(ActionSync::position(devbox.db())));

        auto app = holdingKey(devbox, macDevbox);
        MachineIdentity::setClockSkew(app->writer(), -600);
        const Instant now = wallNow();
        Rejoin::Result dry = Rejoin::dryRun(*app, now, std::nullopt);
        Rejoin::Result real = Rejoin::run(*app, now, std::nullopt, 3, std::nullopt);
        ASSERT_TRUE(real.rejoined);
        dry.newKey = real.newKey;
        EXPECT_EQ(dry.toJson(), real.toJson());
    }
}

TEST(RejoinRunTest, AFailedCheckAfterTheKeySwitchLeavesTheConnectionOnTheOldKey) {
    ForgottenDevbox macs;
    Database& db = macs.devbox.db();
    const Instant now = wallNow();
    const auto before = macs.dump();
    auto read = macs.devbox.app->read(
        [&] { return Rejoin::readState(db, macDevbox, now, std::nullopt, 0); });
    ASSERT_TRUE(read);
    Rejoin::Plan plan = Rejoin::makePlan(*read, now);
    ASSERT_FALSE(plan.reissues.empty());
    // A reissue the write never made.
    const std::string missing = plan.reissues.begin()->first;
    plan.reissues.begin()->second = plan.newKey + ":999";
    try {
        macs.devbox.app->write(
            [&] { return Rejoin::applyPlan(db, *read, plan, std::string(macDevbox), now); });
        ADD_FAILURE() << "the check passed";
    } catch (const Rejoin::Failed& failed) {
        EXPECT_EQ(failed.reason(), "a rejoin left 1 action with no reissue: " + missing);
    }
    EXPECT_EQ(MachineIdentity::machineOf(db), macDevbox);
    EXPECT_EQ(macs.dump(), before);
    // A later rollback of an unrelated write switches nothing.
    try {
        macs.devbox.app->write([&] {
            db.execute("DELETE FROM company");
            throw std::runtime_error("rolled back");
        });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(MachineIdentity::machineOf(db), macDevbox);
    // And the plan's database is still the read: a fresh attempt goes through.
    EXPECT_TRUE(Rejoin::run(*macs.devbox.app, now, std::nullopt, 1, std::nullopt).rejoined);
}

TEST(RejoinRunTest, ADatabaseThatMovedSinceTheReadIsLeftAsItIs) {
    ForgottenDevbox macs;
    Database& db = macs.devbox.db();
    const Instant now = wallNow();
    auto read = macs.devbox.app->read(
        [&] { return Rejoin::readState(db, macDevbox, now, std::nullopt, 0); });
    ASSERT_TRUE(read);
    const Rejoin::Plan plan = Rejoin::makePlan(*read, now);
    struct Case {
        const char* name;
        std::function<void(Rejoin::Read&)> change;
    };
    const std::vector<Case> cases = {
        {"another reason", [](Rejoin::Read& r) { r.reason = Rejoin::Reason::behind; }},
        {"an action changed", [](Rejoin::Read& r) { r.log.back().fields = "{}"; }},
        {"an action more", [](Rejoin::Read& r) { r.log.pop_back(); }},
        {"a snapshot head",
         [](Rejoin::Read& r) { r.held = Compaction::Head{"x", 1, "m", {}, {}, {}}; }},
    };
    const auto before = macs.dump();
    for (const Case& c : cases) {
        Rejoin::Read changed = *read;
        c.change(changed);
        const Rejoin::Applied applied = macs.devbox.app->write(
            [&] { return Rejoin::applyPlan(db, changed, plan, std::string(macDevbox), now); });
        EXPECT_EQ(applied, (Rejoin::Applied{0, true})) << c.name;
        EXPECT_EQ(macs.dump(), before) << c.name;
        EXPECT_EQ(MachineIdentity::machineOf(db), macDevbox) << c.name;
    }
}

// Counts the progress callbacks of the write, and stops it after `stopAfter` of them.
struct Interrupter {
    int calls = 0;
    int stopAfter = -1;

    static int step(void* self) {
        auto* me = static_cast<Interrupter*>(self);
        return ++me->calls == me->stopAfter ? 1 : 0;
    }
    Rejoin::RunHooks hooks(Database& db) {
        Rejoin::RunHooks made;
        made.beforeWrite = [this, &db] { sqlite3_progress_handler(db.handle(), 100, step, this); };
        return made;
    }
};

TEST(RejoinRunTest, ARejoinInterruptedInsideItsWriteLeavesEverythingAsItWas) {
    TempDirectory folder;
    const fs::path file = folder.path() / "quib.sqlite";
    Interrupter whole;
    {
        ForgottenDevbox twin;
        ASSERT_TRUE(Rejoin::run(*twin.devbox.app, wallNow(), std::nullopt, 3, std::nullopt,
                                whole.hooks(twin.devbox.db()))
                        .rejoined);
        sqlite3_progress_handler(twin.devbox.db().handle(), 0, nullptr, nullptr);
    }
    ASSERT_GT(whole.calls, 10);
    DeviceKeyFiles::write(macDevbox, file, std::nullopt);
    ForgottenDevbox macs;
    const auto before = macs.dump();
    Interrupter half;
    half.stopAfter = whole.calls / 2;
    EXPECT_ANY_THROW(Rejoin::run(*macs.devbox.app, wallNow(), file, 3, std::nullopt,
                                 half.hooks(macs.devbox.db())));
    sqlite3_progress_handler(macs.devbox.db().handle(), 0, nullptr, nullptr);
    EXPECT_EQ(macs.dump(), before);
    EXPECT_EQ(MachineIdentity::machineOf(macs.devbox.db()), macDevbox);
    EXPECT_EQ(DeviceKeyFiles::stored(file, std::nullopt), macDevbox);
}

namespace afterARival {

using namespace adoptfixture;

const std::int64_t day = todayCut() - dayMs;

// This Mac's own snapshot folded keyN's first actions; a rival cut a day later folds keyM's
// and none of keyN's, and wins. This Mac wrote after both cuts, having seen keyN's actions.
struct LostToARival {
    Mac here{keyB, 0};
    Compaction::Snapshot rival = bareSnapshot(day, keyC, {{keyM, 5}});

    LostToARival() {
        foldIn(here, bareSnapshot(day - dayMs, keyB, {{keyN, 3}}));
        here.company("Written after both cuts");
        holdWires(here, rival.actions);
    }

    // The actions the rejoin wrote under the new key, as the other Macs receive them.
    std::vector<ActionSync::Wire> written(const std::string& key) {
        std::vector<ActionSync::Wire> wires;
        for (const LoggedAction& action : here.log()) {
            if (canonicalMachineKey(action.machine) == canonicalMachineKey(key)) {
                wires.emplace_back(action);
            }
        }
        return wires;
    }
};

TEST(RejoinRunTest, ChangesWrittenAfterLosingToARivalNameOnlyWhatTheRejoinedLogHolds) {
    LostToARival macs;
    ASSERT_EQ(macs.here.app->read(
                  [&] { return Rejoin::status(macs.here.db(), keyB, macs.here.now(), nullptr); }),
              Rejoin::Reason::rivalLost);
    // What this Mac wrote names keyN's folded actions.
    bool namesFolded = false;
    for (const LoggedAction& action : macs.here.log()) {
        const auto seen = ActionSync::seen(action.seen);
        if (action.machine == keyB && seen && seen->contains(keyN)) namesFolded = true;
    }
    ASSERT_TRUE(namesFolded);

    const Rejoin::Result result =
        Rejoin::run(*macs.here.app, macs.here.now(), std::nullopt, Rejoin::tries, std::nullopt);
    ASSERT_TRUE(result.rejoined) << result.failure.value_or("");
    ASSERT_TRUE(result.newKey);
    ASSERT_GE(result.reissued, 1);

    // The rival's log holds nothing of keyN: no Mac can send those actions any more.
    const ActionSync::Position holds =
        macs.here.app->read([&] { return ActionSync::position(macs.here.db()); });
    EXPECT_FALSE(holds.contains(keyN));
    const std::vector<ActionSync::Wire> wires = macs.written(*result.newKey);
    ASSERT_FALSE(wires.empty());
    for (const ActionSync::Wire& wire : wires) {
        if (!wire.seen) continue;
        for (const auto& [key, seq] : *wire.seen) {
            if (key == *result.newKey) continue;
            const auto held = holds.find(key);
            EXPECT_LE(seq, held == holds.end() ? 0 : held->second) << wire.id() << " names " << key;
        }
    }

    // A Mac that took the winning snapshot takes the changes in; it never holds them.
    Mac other{keyA, 0};
    foldIn(other, macs.rival);
    holdWires(other, wires);
    ActionSync::Receipt receipt;
    const std::size_t ready = other.app->write([&] {
        return ActionSync::heldReady(other.db(), {}, {}, other.now().time_since_epoch().count(),
                                     receipt)
            .count();
    });
    EXPECT_EQ(ready, wires.size());
}

}  // namespace afterARival

}  // namespace
}  // namespace quib::rejoinRunTest
