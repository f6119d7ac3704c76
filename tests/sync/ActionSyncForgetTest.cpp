#include "sync/ActionSyncForget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "ReceiveFixture.hpp"
#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "model/Project.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/ActionSyncKnowers.hpp"
#include "sync/ActionSyncRefusedTail.hpp"

namespace quib {
namespace forgettest {

using ActionSync::Receipt;
using ActionSync::Wire;
using testing::macDevbox;
using testing::macHere;
using testing::macLaptop;
using testing::Peer;
using testing::wallNow;

// devbox names its company anew until its log reaches seq 15; answers the name each seq
// left the company with.
std::map<std::int64_t, std::string> renameUpTo15(Peer& devbox) {
    const Uuid company = devbox.addCompany("Acme").id;
    std::map<std::int64_t, std::string> names;
    for (int round = 1; devbox.count("SELECT MAX(seq) FROM action") < 15; ++round) {
        const std::string name = "Acme " + std::to_string(round);
        devbox.app->write([&] {
            ActionScope::scope(devbox.db(), ActionKind::companyEdit, [&] {
                devbox.db().execute("UPDATE company SET name = ? WHERE id = ?",
                                    {name, columnValue(company)});
            });
        });
        names[devbox.count("SELECT MAX(seq) FROM action")] = name;
    }
    return names;
}

// The name the company has once devbox's actions above `cut` are gone.
std::string nameUpTo(const std::map<std::int64_t, std::string>& names, std::int64_t cut) {
    std::string name = "Acme";
    for (const auto& [seq, after] : names) {
        if (seq <= cut) name = after;
    }
    return name;
}

void setForgotten(Peer& mac, const std::string& key, std::int64_t seq) {
    testing::writeUnlogged(mac.db(), "UPDATE device SET forgottenSeq = ? WHERE id = ?",
                           {seq, columnValue(Uuid::parse(key).value())});
    if (mac.db().changes() == 0) {
        testing::writeUnlogged(mac.db(),
                               "INSERT INTO device(id, name, createdAt, updatedAt, forgottenSeq) "
                               "VALUES (?, 'old', 'c', 'u', ?)",
                               {columnValue(Uuid::parse(key).value()), seq});
    }
}

struct ForgetCase {
    std::string name;
    std::string forgotten;  // the machine forgotten
    std::int64_t at = 10;   // its forgottenSeq
    std::function<void(Peer& here)> setUp = [](Peer&) {};
    ActionSync::Forgotten previous{};
    std::int64_t devboxLast = 10;  // devbox's highest seq left in the log
    std::int64_t seenAtMost = 10;  // log_seen of devbox afterwards
    bool forgottenHere = false;
    bool settled = true;  // a re-settling ran
};

TEST(ForgetTailTest, AForgottenMachinesTailLeavesTheLogAndItsRecordsSettleAgain) {
    const std::vector<ForgetCase> cases = {
        {"devbox forgotten at 10", macDevbox},
        {"the same forget seen before",
         macDevbox,
         10,
         [](Peer&) {},
         {{macDevbox, 10}},
         15,
         15,
         false,
         false},
        {"a forget at another seq than seen before",
         macDevbox,
         10,
         [](Peer&) {},
         {{macDevbox, 12}}},
        {"this Mac's own key without limit", macHere, 0, [](Peer&) {}, {}, 15, 15, true, false},
        {"an own chain key owned up to 12",
         macDevbox,
         10,
         [](Peer& here) {
             here.db().execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, 12)",
                               {macDevbox, macHere});
         },
         {},
         12,
         12,
         true},
        {"a key only stated by this Mac",
         macDevbox,
         10,
         [](Peer& here) {
             testing::writeUnlogged(here.db(), "UPDATE device SET statedBy = ? WHERE id = ?",
                                    {macHere, columnValue(Uuid::parse(macDevbox).value())});
         },
         {},
         15,
         15,
         false,
         false},
        {"actions stored under a lower-case key", macDevbox, 10,
         [](Peer& here) {
             here.db().execute("UPDATE action SET machine = lower(machine) WHERE machine = ?",
                               {macDevbox});
             here.db().execute("UPDATE log_seen SET machine = lower(machine) WHERE machine = ?",
                               {macDevbox});
         }},
        {"nothing above the cut",
         macDevbox,
         20,
         [](Peer& here) {
             here.db().execute("UPDATE log_seen SET seq = 30 WHERE machine = ?", {macDevbox});
         },
         {},
         15,
         20,
         false,
         false},
    };
    for (const ForgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Peer devbox(macDevbox);
        const auto names = renameUpTo15(devbox);
        Peer here(macHere);
        here.addCompany("Mine");
        here.receive(devbox.wires());
        Receipt receipt;
        ActionSync::KeepSet touched;
        ActionSync::Forgotten now;
        here.app->write([&] {
            c.setUp(here);
            setForgotten(here, c.forgotten, c.at);
            now = ActionSync::forgetTail(here.db(), c.previous, macHere, receipt.applied.size(),
                                         receipt, touched, wallNow());
        });
        EXPECT_EQ(now.at(c.forgotten), c.at);
        EXPECT_EQ(
            here.count("SELECT MAX(seq) FROM action WHERE UPPER(machine) = '" + macDevbox + "'"),
            c.devboxLast);
        EXPECT_LE(here.count("SELECT seq FROM log_seen WHERE UPPER(machine) = '" + macDevbox + "'"),
                  c.seenAtMost);
        EXPECT_EQ(receipt.forgottenHere, c.forgottenHere);
        EXPECT_EQ(receipt.rebuilt, c.settled);
        EXPECT_EQ(receipt.replayed > 0, c.settled);
        const std::string expected = nameUpTo(names, c.devboxLast);
        EXPECT_EQ(here.count("SELECT COUNT(*) FROM company WHERE name = '" + expected + "'"), 1)
            << "the company settles to " << expected;
        EXPECT_EQ(here.count("SELECT COUNT(*) FROM company WHERE name = 'Mine'"), 1);
    }
}

TEST(ForgetTailTest, IdsOfRemovedWiresLeaveTheAppliedListAndOthersKeepTheirOrder) {
    Peer devbox(macDevbox);
    renameUpTo15(devbox);
    Peer laptop(macLaptop);
    laptop.addCompany("Other");
    Peer here(macHere);
    std::vector<Wire> wires = devbox.wires();
    for (const Wire& wire : laptop.wires()) wires.push_back(wire);
    Receipt receipt = here.receive(wires);
    const std::vector<std::string> before = receipt.applied;
    ASSERT_EQ(before.size(), wires.size());

    ActionSync::KeepSet touched;
    here.app->write([&] {
        setForgotten(here, macDevbox, 10);
        ActionSync::forgetTail(here.db(), {}, macHere, 0, receipt, touched, wallNow());
    });
    std::vector<std::string> expected;
    for (const std::string& id : before) {
        const bool devboxTail =
            id.starts_with(macDevbox + ":") && std::stoll(id.substr(macDevbox.size() + 1)) > 10;
        if (!devboxTail) expected.push_back(id);
    }
    EXPECT_EQ(receipt.applied, expected);
    EXPECT_EQ(expected.size(), before.size() - 5);
}

TEST(ForgetTailTest, RowsTheRemovedInsertsMadeAreCapturedForTheRecordChecks) {
    Peer devbox(macDevbox);
    renameUpTo15(devbox);
    const Uuid late = devbox.addCompany("Late").id;  // an insert above the cut
    Peer here(macHere);
    here.receive(devbox.wires());
    ActionSync::KeepSet touched;
    Receipt receipt;
    here.app->write([&] {
        setForgotten(here, macDevbox, 10);
        ActionSync::forgetTail(here.db(), {}, macHere, receipt.applied.size(), receipt, touched,
                               wallNow());
    });
    const ActionSync::Record record{LoggedTable::company, late};
    ASSERT_TRUE(touched.rows.contains(record));
    EXPECT_EQ(touched.rows.at(record).text("name"), "Late");
    EXPECT_EQ(here.count("SELECT COUNT(*) FROM company WHERE name = 'Late'"), 0);
}

// Devbox made a project and the laptop recorded an entry on it; here took both in. The
// studio, which had not taken the project in yet, forgot devbox as far as it had it, and
// the laptop goes for good, so its own record check never puts the project back. Here keeps
// the project for the entry, whether the entry stands in its log or still waits in its inbox
// (the laptop's clock ran ahead), and the studio, taking the entry in, has it on the project.
TEST(ForgetTailTest, AForgetThatLagsKeepsWhatAnotherMacsWorkStandsOn) {
    const std::string macStudio = "44444444-4444-4444-8444-444444444444";
    for (const bool entryWaits : {false, true}) {
        SCOPED_TRACE(entryWaits ? "the entry waits here" : "the entry stands here");
        Peer here(macHere);
        Peer devbox(macDevbox);
        Peer laptop(macLaptop);
        Peer studio(macStudio);
        devbox.addCompany("Devbox's");
        studio.receive(devbox.wires());
        const Uuid company = devbox.addCompany("North").id;
        const Project site = devbox.projects.add(company, "Site", BillingType::hourly, 9000, 0, 0,
                                                 std::nullopt, std::nullopt, wallNow());
        laptop.receive(devbox.wires());
        const Instant now = wallNow();
        if (entryWaits) MachineIdentity::setClockSkew(laptop.db(), 600);
        TimeEntryService(laptop.app)
            .add(site.id, std::nullopt, now - std::chrono::hours(2), now - std::chrono::hours(1),
                 "on the site", std::nullopt, now);
        here.receive(devbox.wires(), now);
        ASSERT_EQ(here.receive(laptop.wires(), now).waiting > 0, entryWaits);

        (void)MachineService(*studio.app).forget(macDevbox, now);
        here.receive(studio.wires(), now);
        ASSERT_EQ(here.count("SELECT COUNT(*) FROM device WHERE forgottenSeq IS NOT NULL"), 1);
        here.receive({}, now + std::chrono::minutes(20));
        EXPECT_EQ(here.count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(here.count("SELECT COUNT(*) FROM time_entry WHERE note = 'on the site'"), 1);
        EXPECT_EQ(here.count("SELECT COUNT(*) FROM project WHERE name = 'Site'"), 1);
        EXPECT_EQ(here.count("SELECT COUNT(*) FROM company WHERE name = 'North'"), 1);
        EXPECT_EQ(here.count("SELECT COUNT(*) FROM action WHERE machine = '" + macDevbox +
                             "' AND tbl = 'project'"),
                  0)
            << "devbox's tail stays cut";

        studio.receive(laptop.wires(), now + std::chrono::minutes(20));
        studio.receive(here.wires(), now + std::chrono::minutes(20));
        EXPECT_EQ(studio.records(), here.records());
        EXPECT_EQ(ActionReplay::differences(here.db(), DataServices::dataSteps()),
                  std::vector<std::string>{});
    }
}

// The actions `mac` wrote itself, as its own batches on a path hold them.
std::vector<Wire> ownWires(Peer& mac, const std::string& key) {
    std::vector<Wire> own;
    for (Wire& wire : mac.wires()) {
        if (wire.machine == key) own.push_back(std::move(wire));
    }
    return own;
}

// Devbox made a project and the laptop recorded an entry on it; the studio, which never
// held either, forgot devbox as far as it had it. Then devbox and the laptop stop syncing:
// nobody who held the entry meets the forget. What still travels is on the path: devbox's
// batches past the forget, which every pass reads and refuses, and the laptop's entry. The
// studio keeps the project the entry stands on, from devbox's refused actions, whether both
// come in one receive or the entry comes first, and a Mac that joins afterwards settles to
// the same rows. A project of the tail nothing stands on stays cut, and so does one whose
// entry the laptop deleted again.
TEST(ForgetTailTest, AForgetTakenBeforeTheEntryCameKeepsWhatTheEntryStandsOn) {
    const std::string macStudio = "44444444-4444-4444-8444-444444444444";
    const std::string macLater = "55555555-5555-4555-8555-555555555555";
    struct Case {
        const char* name;
        bool entryFirst;    // the entry comes in a receive of its own, before the tail
        bool entryDeleted;  // the laptop deleted the entry again
    };
    for (const Case& c :
         {Case{"all in one receive", false, false}, Case{"the entry comes first", true, false},
          Case{"the entry deleted again", false, true}}) {
        SCOPED_TRACE(c.name);
        Peer devbox(macDevbox);
        Peer laptop(macLaptop);
        Peer studio(macStudio);
        devbox.addCompany("Devbox's");
        studio.receive(devbox.wires());
        const Uuid company = devbox.addCompany("North").id;
        const Project site = devbox.projects.add(company, "Site", BillingType::hourly, 9000, 0, 0,
                                                 std::nullopt, std::nullopt, wallNow());
        (void)devbox.projects.add(company, "Unused", BillingType::hourly, 9000, 0, 0, std::nullopt,
                                  std::nullopt, wallNow());
        laptop.receive(devbox.wires());
        const Instant now = wallNow();
        TimeEntryService entries(laptop.app);
        const TimeEntry entry =
            entries.add(site.id, std::nullopt, now - std::chrono::hours(3),
                        now - std::chrono::hours(2), "on the site", std::nullopt, now);
        if (c.entryDeleted) entries.remove(entry.id);
        const std::int64_t kept = c.entryDeleted ? 0 : 1;

        (void)MachineService(*studio.app).forget(macDevbox, now);
        const std::int64_t forgotten =
            studio.count("SELECT MAX(seq) FROM action WHERE machine = '" + macDevbox + "'");
        ASSERT_LT(forgotten,
                  devbox.count("SELECT MAX(seq) FROM action WHERE machine = '" + macDevbox + "'"));
        if (c.entryFirst) {
            studio.receive(ownWires(laptop, macLaptop), now);
            studio.receive(devbox.wires(), now);
        } else {
            std::vector<Wire> fetched = devbox.wires();
            for (const Wire& wire : ownWires(laptop, macLaptop)) fetched.push_back(wire);
            studio.receive(fetched, now);
        }
        EXPECT_EQ(studio.count("SELECT COUNT(*) FROM time_entry WHERE note = 'on the site'"), kept);
        EXPECT_EQ(studio.count("SELECT COUNT(*) FROM project WHERE name = 'Site'"), kept);
        EXPECT_EQ(studio.count("SELECT COUNT(*) FROM company WHERE name = 'North'"), kept);
        EXPECT_EQ(studio.count("SELECT COUNT(*) FROM project WHERE name = 'Unused'"), 0);
        EXPECT_EQ(studio.count("SELECT COUNT(*) FROM action WHERE machine = '" + macDevbox +
                               "' AND seq > " + std::to_string(forgotten)),
                  0)
            << "devbox's tail stays cut";
        EXPECT_EQ(ActionReplay::differences(studio.db(), DataServices::dataSteps()),
                  std::vector<std::string>{});
        const std::vector<std::string> settled = studio.records();
        studio.receive(devbox.wires(), now);
        EXPECT_EQ(studio.records(), settled) << "a pass reading the tail again keeps nothing more";

        Peer later(macLater);
        std::vector<Wire> path = devbox.wires();
        for (Peer* mac : {&laptop, &studio}) {
            for (const Wire& wire : mac->wires()) path.push_back(wire);
        }
        later.receive(path, now);
        EXPECT_EQ(later.records(), studio.records());
        studio.receive(later.wires(), now);
        EXPECT_EQ(later.records(), studio.records());
    }
}

// Devbox made North and its project Site after the studio forgot it; the laptop's entry on
// Site stands in the studio's log. What the studio reads of devbox's refused actions decides
// what it keeps for the entry: the project with the company it needs, unless the actions
// cannot be read, are of a later format, or took the project away again.
TEST(RefusedTailTest, KeepsWhatTheLogsWorkStandsOnOnlyFromActionsThatReadAndStand) {
    const std::string macStudio = "44444444-4444-4444-8444-444444444444";
    struct Case {
        std::string name;
        std::function<void(std::vector<Wire>&, const Uuid& site)> change;
        std::size_t kept;
    };
    const auto siteInsert = [](std::vector<Wire>& tail, const Uuid& site) -> Wire& {
        for (Wire& wire : tail) {
            if (wire.table == "project" && wire.target == site && wire.op == "insert") return wire;
        }
        throw std::logic_error("no insert of the project");
    };
    const std::vector<Case> cases = {
        {"actions as devbox wrote them", [](std::vector<Wire>&, const Uuid&) {}, 1},
        {"the project's insert of a later format",
         [&](std::vector<Wire>& tail, const Uuid& site) { siteInsert(tail, site).version = 2; }, 0},
        {"fields that do not read",
         [&](std::vector<Wire>& tail, const Uuid& site) {
             siteInsert(tail, site).fields = "{\"name\": not a literal";
         },
         0},
        {"a column the table lacks",
         [&](std::vector<Wire>& tail, const Uuid& site) {
             siteInsert(tail, site).fields = "{\"nosuch\":\"'x'\"}";
         },
         0},
        {"the project deleted again",
         [&](std::vector<Wire>& tail, const Uuid& site) {
             Wire gone = siteInsert(tail, site);
             gone.seq = tail.back().seq + 1;
             gone.atWall = tail.back().atWall + 1;
             gone.op = "delete";
             gone.fields = "{}";
             tail.push_back(gone);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer devbox(macDevbox);
        Peer laptop(macLaptop);
        Peer studio(macStudio);
        devbox.addCompany("Devbox's");
        studio.receive(devbox.wires());
        const std::int64_t forgotten = devbox.count("SELECT MAX(seq) FROM action");
        const Uuid company = devbox.addCompany("North").id;
        const Project site = devbox.projects.add(company, "Site", BillingType::hourly, 9000, 0, 0,
                                                 std::nullopt, std::nullopt, wallNow());
        laptop.receive(devbox.wires());
        const Instant now = wallNow();
        TimeEntryService(laptop.app)
            .add(site.id, std::nullopt, now - std::chrono::hours(2), now - std::chrono::hours(1),
                 "on the site", std::nullopt, now);
        (void)MachineService(*studio.app).forget(macDevbox, now);
        studio.receive(ownWires(laptop, macLaptop), now);
        ASSERT_EQ(studio.count("SELECT COUNT(*) FROM project"), 0);

        std::vector<Wire> tail = devbox.wires({{macDevbox, forgotten}});
        c.change(tail, site.id);
        ActionSync::KeepSet keep;
        ActionSync::RefusedTail refused;
        const std::size_t kept = studio.app->write([&] {
            for (const Wire& wire : tail) refused.note(studio.db(), wire);
            return refused.keepStoodOn(studio.db(), keep);
        });
        EXPECT_EQ(kept, c.kept);
        const ActionSync::Record project{LoggedTable::project, site.id};
        const ActionSync::Record north{LoggedTable::company, company};
        EXPECT_EQ(keep.known.contains(project), c.kept == 1);
        EXPECT_FALSE(keep.known.contains(north)) << "kept for the project, not for itself";
        EXPECT_EQ(keep.rows.contains(north), c.kept == 1);
        if (c.kept == 1) EXPECT_EQ(keep.rows.at(project).text("name"), "Site");
        EXPECT_EQ(studio.count("SELECT COUNT(*) FROM project"), 0) << "nothing is written yet";
        EXPECT_EQ(studio.count("SELECT COUNT(*) FROM company WHERE name = 'North'"), 0);
    }
}

// Devbox forgot laptop and here took the forget in. Then devbox's old key is cut below that
// forget: by devbox's own rejoin (its copy put back to one older than the forget, the path
// holding no more of the key), or by another Mac's forget of devbox. A rejoin's cut leaves
// laptop forgotten at the seq devbox named, through a forget here writes again; the other
// Mac's forget cuts devbox's work, that forget with it; and where here forgot laptop itself
// too, nothing more is written. The cut tail also forgets devbox's own earlier key and a key
// that stated what the others held, as a rejoin does: those are devbox's to forget again.
TEST(ForgetTailTest, AForgetARejoinCutsOutIsWrittenAgainWhereNothingElseKeepsIt) {
    struct Case {
        std::string name;
        bool rejoin;            // the cut is devbox's rejoin, with a successor key
        bool forgottenHereToo;  // here forgot laptop itself before devbox's forget came
        bool laptopForgotten;   // laptop stays forgotten at devbox's seq
        std::int64_t written;   // forgets here writes in the cut, all of laptop
    };
    const std::vector<Case> cases = {
        {"devbox's rejoin", true, false, true, 1},
        {"another Mac's forget of devbox", false, false, false, 0},
        {"devbox's rejoin, laptop forgotten here too", true, true, true, 0},
    };
    const std::string newKey = "55555555-5555-4555-8555-555555555555";
    const std::string earlierKey = "44444444-4444-4444-8444-444444444444";
    const std::string statedKey = "66666666-6666-4666-8666-666666666666";
    const auto rowOf = [](const std::string& key) {
        return " FROM device WHERE hex(id) = replace('" + key + "', '-', '')";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer laptop(macLaptop);
        laptop.addCompany("Laptop");
        Peer earlier(earlierKey);
        earlier.addCompany("Earlier");
        MachineService(*earlier.app).rename(earlierKey, "Earlier", wallNow());
        Peer devbox(macDevbox);
        devbox.receive(laptop.wires());
        devbox.receive(earlier.wires());
        devbox.addCompany("Devbox");
        const std::int64_t kept =
            devbox.count("SELECT MAX(seq) FROM action WHERE machine = '" + macDevbox + "'");
        const std::int64_t earlierLast = earlier.count("SELECT MAX(seq) FROM action");
        devbox.app->write([&] {
            ActionScope::scope(devbox.db(), ActionKind::machineForget, [&] {
                for (const std::string& key : {earlierKey, statedKey}) {
                    Device row =
                        deviceRowMakingIfMissing(devbox.db(), Uuid::parse(key).value(), wallNow());
                    row.forgottenAt = wallNow();
                    row.forgottenSeq = key == earlierKey ? earlierLast : 0;
                    if (key == earlierKey) row.successor = macDevbox;
                    if (key == statedKey) row.statedBy = macDevbox;
                    saveDevice(devbox.db(), row);
                }
            });
        });
        MachineService(*devbox.app).forget(macLaptop, wallNow());
        const std::string laptopSeq = "SELECT COALESCE(MAX(forgottenSeq), -1)" + rowOf(macLaptop);
        const std::int64_t forgotten = devbox.count(laptopSeq);
        ASSERT_GT(forgotten, 0);
        ASSERT_GT(devbox.count("SELECT MAX(seq) FROM action WHERE machine = '" + macDevbox + "'"),
                  kept);

        Peer here(macHere);
        here.receive(laptop.wires());
        here.receive(earlier.wires());
        if (c.forgottenHereToo) MachineService(*here.app).forget(macLaptop, wallNow());
        here.receive(devbox.wires());
        ASSERT_EQ(here.count(laptopSeq), forgotten);
        ASSERT_EQ(here.count("SELECT COUNT(*)" + rowOf(statedKey)), 1);
        // Every forget here writes but the one that stands for devbox's rejoin below.
        const std::string ownForgets =
            "SELECT COUNT(*) FROM action WHERE machine = '" + macHere +
            "' AND kind = 'machine.forget' AND hex(target) != replace('" + macDevbox +
            "', '-', '')";
        const std::int64_t ownBefore = here.count(ownForgets);

        Receipt receipt;
        ActionSync::KeepSet touched;
        here.app->write([&] {
            const ActionSync::Forgotten before = ActionSync::forgottenSeqs(here.db());
            ActionScope::scope(here.db(), ActionKind::machineForget, [&] {
                here.db().execute("UPDATE device SET forgottenSeq = ?, successor = ? WHERE id = ?",
                                  {kept, c.rejoin ? DatabaseValue(newKey) : DatabaseValue(),
                                   columnValue(Uuid::parse(macDevbox).value())});
            });
            ActionSync::forgetTail(here.db(), before, macHere, receipt.applied.size(), receipt,
                                   touched, wallNow());
        });
        ASSERT_EQ(here.count("SELECT MAX(seq) FROM action WHERE machine = '" + macDevbox + "'"),
                  kept);
        EXPECT_EQ(here.count(laptopSeq), c.laptopForgotten ? forgotten : -1);
        EXPECT_EQ(here.count(ownForgets) - ownBefore, c.written);
        EXPECT_EQ(here.count("SELECT COUNT(*)" + rowOf(earlierKey) + " AND forgottenSeq IS NULL"),
                  1);
        EXPECT_EQ(here.count("SELECT COUNT(*)" + rowOf(statedKey)), 0);
        EXPECT_EQ(ActionReplay::differences(here.db(), DataServices::dataSteps()),
                  std::vector<std::string>{});
    }
}

void renameCompany(Peer& mac, const Uuid& company, const std::string& name) {
    mac.app->write([&] {
        ActionScope::scope(mac.db(), ActionKind::companyEdit, [&] {
            mac.db().execute("UPDATE company SET name = ? WHERE id = ?",
                             {name, columnValue(company)});
        });
    });
}

// Here's delete of Acme came after laptop's rename only by way of devbox's tail: its own
// seen clock of laptop is older, as on a Mac whose data folder was put back to an older
// copy. It knew of the tail itself, or only through a studio Mac's action that did. Once the
// tail is gone the delete and the rename stand concurrent, and what the forget leaves must
// be what the log replays to.
TEST(ForgetTailTest, RecordsOfActionsThatKnewOfTheRemovedTailSettleAgain) {
    const std::string macStudio = "44444444-4444-4444-8444-444444444444";
    for (const bool throughStudio : {false, true}) {
        SCOPED_TRACE(throughStudio ? "through the studio Mac" : "directly");
        Peer laptop(macLaptop);
        const Uuid acme = laptop.addCompany("Acme").id;
        const std::int64_t laptopBefore = laptop.count("SELECT MAX(seq) FROM action");
        Peer devbox(macDevbox);
        const Uuid other = devbox.addCompany("Other").id;
        const std::int64_t kept = devbox.count("SELECT MAX(seq) FROM action");
        renameCompany(laptop, acme, "Laptop");
        devbox.receive(laptop.wires());
        renameCompany(devbox, other, "Other 2");

        Peer here(macHere);
        here.receive(laptop.wires());
        here.receive(devbox.wires());
        if (throughStudio) {
            Peer studio(macStudio);
            studio.receive(laptop.wires());
            studio.receive(devbox.wires());
            testing::writeUnlogged(studio.db(), "UPDATE log_seen SET seq = ? WHERE machine = ?",
                                   {laptopBefore, macLaptop});
            studio.addCompany("Studio");
            here.receive(studio.wires());
            testing::writeUnlogged(here.db(), "UPDATE log_seen SET seq = ? WHERE machine = ?",
                                   {kept, macDevbox});
        }
        testing::writeUnlogged(here.db(), "UPDATE log_seen SET seq = ? WHERE machine = ?",
                               {laptopBefore, macLaptop});
        here.companies.remove(acme, wallNow());
        ASSERT_EQ(here.db().scalarInteger("SELECT COUNT(*) FROM company WHERE id = ?",
                                          {columnValue(acme)}),
                  0);

        Receipt receipt;
        ActionSync::KeepSet touched;
        here.app->write([&] {
            // Logged, as a forget is, so that the log explains the device row too.
            ActionScope::scope(here.db(), ActionKind::machineForget, [&] {
                here.db().execute("UPDATE device SET forgottenSeq = ? WHERE id = ?",
                                  {kept, columnValue(Uuid::parse(macDevbox).value())});
            });
            ActionSync::forgetTail(here.db(), {}, macHere, receipt.applied.size(), receipt, touched,
                                   wallNow());
        });
        ASSERT_EQ(here.count("SELECT MAX(seq) FROM action WHERE machine = '" + macDevbox + "'"),
                  kept);
        EXPECT_EQ(ActionReplay::differences(here.db(), DataServices::dataSteps()),
                  std::vector<std::string>{});
        // The rename no longer came before the delete: Acme stands again under laptop's name.
        EXPECT_EQ(here.db().scalarInteger(
                      "SELECT COUNT(*) FROM company WHERE id = ? AND name = ?",
                      {columnValue(acme), std::string("Laptop")}),
                  1);
    }
}

// The search the forget shares with a join that takes the path's versions.
namespace knowers {

const std::string cut = "CCCCCCCC-0000-4000-8000-00000000000C";
const std::string a = "AAAAAAAA-0000-4000-8000-00000000000A";
const std::string b = "BBBBBBBB-0000-4000-8000-00000000000B";
const std::string d = "DDDDDDDD-0000-4000-8000-00000000000D";
const std::string e = "EEEEEEEE-0000-4000-8000-00000000000E";

void act(Database& db, const std::string& machine, std::int64_t seq, std::int64_t wall,
         std::int64_t count, const std::string& seen) {
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields, seen) "
        "VALUES (?, ?, ?, ?, 'company.add', 'company', ?, 'insert', '{}', ?)",
        {machine, seq, wall, count, columnValue(Uuid::random()), seen});
}

// The cut machine's actions above 5 left the log; the earliest of them was stamped at wall
// 100. An action before that in log order never took a cut one's clock over, whatever its
// seen clock names, and neither did one before a knower; one stamped at the same wall after
// it did, and so did one that saw a knower after it.
TEST(KnewOfCutsTest, OnlyActionsAfterTheEarliestCutOneInLogOrderKnewOfIt) {
    auto app = AppDatabase::inMemory(DataServices::groupEndSteps());
    Database& db = app->writer();
    const std::string sawCut6 = "{\"" + cut + "\":6}";
    act(db, b, 1, 90, 0, sawCut6);                                          // before the cut ones
    act(db, b, 2, 100, 1, sawCut6);                                         // the same wall, after
    act(db, a, 1, 150, 0, "{\"cccccccc-0000-4000-8000-00000000000c\":7}");  // any spelling
    act(db, d, 1, 120, 0, "{\"" + cut + "\":5}");                           // only what stays
    act(db, e, 1, 80, 0, "{\"" + a + "\":1}");   // before the knower it names
    act(db, e, 2, 200, 0, "{\"" + a + "\":1}");  // after it

    const std::map<std::string, std::int64_t> expected = {{a, 1}, {b, 2}, {e, 2}};
    EXPECT_EQ(ActionSync::knewOfCuts(db, {{cut, 5}}, 100), expected);
    // A cut above every number the clocks name: nothing knew of it.
    EXPECT_EQ(ActionSync::knewOfCuts(db, {{cut, 7}}, 100), (std::map<std::string, std::int64_t>{}));
}

}  // namespace knowers

}  // namespace forgettest
}  // namespace quib
