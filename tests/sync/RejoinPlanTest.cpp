#include "sync/RejoinPlan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ReceiveFixture.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/SettleRecords.hpp"
#include "model/BillingType.hpp"
#include "sync/RejoinRead.hpp"
#include "timers/TimerService.hpp"

namespace quib::rejoinPlanTest {
namespace {

using testing::macDevbox;
using testing::macHere;
using testing::macLaptop;
using testing::Peer;
using testing::wallNow;

// Devbox started a timer "here" never heard of, "here" forgot devbox, and devbox then renamed
// its company twice in one group and made another.
struct Forgotten {
    Peer here{macHere};
    Peer devbox{macDevbox};
    Uuid acme;
    Uuid entry;

    Forgotten() {
        acme = devbox.addCompany("Acme").id;
        const Project site = devbox.projects.add(acme, "Site", BillingType::hourly, 9000, 0, 0,
                                                 std::nullopt, std::nullopt, wallNow());
        here.receive(devbox.wires());
        devbox.receive(here.wires());
        entry =
            TimerService(devbox.app, macDevbox).start(site.id, std::nullopt, false, wallNow()).id;
        MachineService(*here.app).forget(macDevbox, wallNow());
        devbox.receive(here.wires(ActionSync::position(devbox.db())));
        devbox.app->write([&] {
            ActionScope::scope(devbox.db(), ActionKind::companyEdit, [&] {
                devbox.db().execute("UPDATE company SET name = 'Acme 2' WHERE id = ?",
                                    {columnValue(acme)});
                devbox.db().execute("UPDATE company SET colorHex = '#112233' WHERE id = ?",
                                    {columnValue(acme)});
            });
        });
        devbox.addCompany("Later");
    }

    Rejoin::Read read() {
        auto r = devbox.app->read(
            [&] { return Rejoin::readState(devbox.db(), macDevbox, wallNow(), std::nullopt, 0); });
        if (!r) throw std::logic_error("nothing to rejoin");
        return *r;
    }
};

std::vector<const ActionSync::Wire*> under(const Rejoin::Plan& plan, const std::string& group) {
    std::vector<const ActionSync::Wire*> out;
    for (const auto& wire : plan.wires) {
        if (wire.group && wire.group->starts_with(group)) out.push_back(&wire);
    }
    return out;
}

// `mac`, under the key its first rejoin gave it (its earlier key owned up to `ownTo`), sends
// new work that `other` takes in, then forgets it; answers the read of its next rejoin.
std::optional<Rejoin::Read> forgottenSinceItsRejoin(Peer& mac, Peer& other, std::int64_t ownTo) {
    mac.addCompany("Later");
    other.receive(mac.wires());
    MachineService(*other.app).forget(macLaptop, wallNow());
    mac.receive(other.wires(ActionSync::position(mac.db())));
    mac.app->write([&] {
        ActionScope::quiet(mac.db(), QuietReason::replaying, [&] {
            mac.db().execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, ?)",
                             {macDevbox, macLaptop, ownTo});
        });
    });
    return mac.app->read(
        [&] { return Rejoin::readState(mac.db(), macLaptop, wallNow(), std::nullopt, 0); });
}

TEST(RejoinPlanTest, AForgottenMacsPlanAnnouncesForgetsReissuesAndAdopts) {
    Forgotten macs;
    const Rejoin::Read read = macs.read();
    const std::int64_t forgottenSeq = *read.devices.at(macDevbox).forgottenSeq;
    const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());

    EXPECT_NE(plan.newKey, plan.statedKey);
    EXPECT_NE(plan.newKey, macDevbox);
    EXPECT_EQ(plan.counts, (std::map<std::string, std::int64_t>{{macDevbox, forgottenSeq}}));
    EXPECT_EQ(plan.ownTo, forgottenSeq);
    EXPECT_FALSE(plan.dropping);
    // The work is this Mac's actions past the forget, and nothing of it stays as it was.
    ASSERT_FALSE(plan.work.empty());
    std::set<std::string> kept(plan.kept.begin(), plan.kept.end());
    for (const LoggedAction& action : plan.work) {
        EXPECT_GT(action.seq, forgottenSeq);
        EXPECT_FALSE(kept.contains(action.id()));
    }
    EXPECT_EQ(plan.reissues.size() + plan.leftOut.size(), plan.work.size());

    // The machines group: this Mac's key, the new key and the stated key announced, then
    // the old key forgotten with the new key as successor and the stated key at 0.
    const auto machines = under(plan, "rejoin:" + plan.newKey + ":machines");
    ASSERT_EQ(machines.size(), 5u);
    auto fields = [](const ActionSync::Wire* wire) { return *Settle::fieldTexts(wire->fields); };
    EXPECT_EQ(machines[0]->target.text(), macDevbox);
    EXPECT_EQ(machines[1]->target.text(), plan.newKey);
    // The new key keeps the name this Mac's row has.
    EXPECT_EQ(fields(machines[1]).at("name"),
              Rejoin::sqlLiteral(DatabaseValue(read.devices.at(macDevbox).name)));
    EXPECT_EQ(machines[2]->target.text(), plan.statedKey);
    EXPECT_EQ(fields(machines[2]).at("name"), "'your other Macs'");
    EXPECT_EQ(fields(machines[2]).at("statedBy"), "'" + plan.newKey + "'");
    EXPECT_EQ(machines[3]->kind, "machine.forget");
    EXPECT_EQ(fields(machines[3]).at("successor"), "'" + plan.newKey + "'");
    EXPECT_EQ(fields(machines[3]).at("forgottenSeq"), std::to_string(forgottenSeq));
    EXPECT_EQ(machines[4]->target.text(), plan.statedKey);
    EXPECT_EQ(fields(machines[4]).at("forgottenSeq"), "0");
    for (std::size_t i = 0; i < machines.size(); ++i) {
        EXPECT_EQ(machines[i]->groupEnd.value_or(false), i + 1 == machines.size()) << i;
        EXPECT_EQ(machines[i]->machine, plan.newKey);
        EXPECT_EQ(machines[i]->seq, static_cast<std::int64_t>(i) + 1);
    }
    EXPECT_TRUE(under(plan, "rejoin:" + plan.statedKey).empty());

    // One reissue group per old group: the two renames stay together and end once.
    std::map<std::string, std::vector<const ActionSync::Wire*>> groups;
    for (const auto* wire : under(plan, "reissue:" + plan.newKey + ":")) {
        groups[*wire->group].push_back(wire);
    }
    std::set<std::string> oldGroups;
    for (const LoggedAction& action : plan.work) {
        if (!plan.leftOut.contains(action.id()))
            oldGroups.insert(action.group.value_or(action.id()));
    }
    EXPECT_EQ(groups.size(), oldGroups.size());
    bool sawPair = false;
    for (const auto& [group, wires] : groups) {
        for (std::size_t i = 0; i < wires.size(); ++i) {
            EXPECT_EQ(wires[i]->groupEnd.value_or(false), i + 1 == wires.size()) << group;
        }
        if (wires.size() == 2 && wires[0]->kind == "company.edit") sawPair = true;
    }
    EXPECT_TRUE(sawPair);

    // The running timer's start goes out again naming the new key, so nothing adopts it.
    bool started = false;
    for (const auto& wire : plan.wires) {
        if (wire.target == macs.entry && wire.op == "insert") {
            started = true;
            EXPECT_EQ(fields(&wire).at("deviceKey"), "'" + plan.newKey + "'");
        }
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(under(plan, "rejoin:" + plan.newKey + ":timers").empty());

    // The replayed log holds every company, the later one included.
    EXPECT_EQ(plan.replayed.rows.at(LoggedTable::company).size(), 2u);
}

// A behind key's own tail goes back into the log only as far as the other Macs keep the
// key, and the Mac answers for it no further: past that they drop the key's actions, so a
// tail written back there would stay on this Mac alone, and owning it would have the Mac
// forgotten below what it owns. What the log holds there comes again under the new key, and
// so does the tail past a forget of the key in force, however far the path holds it.
TEST(RejoinPlanTest, AnOwnTailGoesBackOnlyAsFarAsTheOthersKeepTheKey) {
    Forgotten macs;
    const Rejoin::Read plain = macs.read();
    const std::int64_t forgotten = *plain.devices.at(macDevbox).forgottenSeq;
    std::vector<LoggedAction> tail;
    std::int64_t top = 0;
    for (const LoggedAction& action : plain.log) {
        if (action.machine != macDevbox) continue;
        top = std::max(top, action.seq);
        if (action.seq >= 3) tail.push_back(action);
    }
    ASSERT_GT(top, 3);
    ASSERT_GE(forgotten, 3);
    ASSERT_LT(forgotten, top);
    struct Case {
        const char* name;
        bool forgetInForce;
        std::int64_t othersReach;
        std::int64_t writtenBackTo;  // below 3: nothing written back
        std::int64_t ownTo;
        std::int64_t tailAgain;  // the tail's versions that come again under the new key
    };
    const std::vector<Case> cases = {
        {"kept through the tail", false, top, top, top, 0},
        {"kept only below the mark", false, 1, 0, 1, 0},
        {"kept up to a forget in force", true, top, forgotten, forgotten, top - forgotten},
        {"kept below the mark under a forget", true, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rejoin::Read read = plain;
        if (!c.forgetInForce) read.devices.at(macDevbox).forgottenSeq.reset();
        read.behind = {{macDevbox, PathState::Behind{.from = 3, .path = top, .lost = top}}};
        read.lostReach = {{macDevbox, c.othersReach}};
        read.ownTail = tail;
        const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());
        std::vector<std::int64_t> back;
        for (const ActionSync::Wire& wire : plan.writeBack) {
            EXPECT_EQ(wire.machine, macDevbox);
            back.push_back(wire.seq);
        }
        std::vector<std::int64_t> expected;
        for (std::int64_t seq = 3; seq <= c.writtenBackTo; ++seq) expected.push_back(seq);
        EXPECT_EQ(back, expected);
        EXPECT_EQ(plan.ownTo, c.ownTo);
        EXPECT_EQ(plan.deleteFrom.at(macDevbox), std::min<std::int64_t>(2, c.othersReach));
        // The log's own actions past the mark come again, and so do the tail's versions
        // that are not written back when a forget cuts them off.
        std::int64_t again = 0;
        for (const LoggedAction& action : plan.work) {
            if (action.machine == macDevbox) ++again;
        }
        EXPECT_EQ(again, top - plan.deleteFrom.at(macDevbox) + c.tailAgain);
    }
}

// Devbox forgets laptop after "here" has forgotten devbox, so that forget lies in the part of
// devbox's key every Mac drops, and reaches the others only from the path. Devbox is then
// put back to a copy from before its forget and takes laptop's later work in as anyone's.
// Its rejoin sends the forget again from the path's tail; the others dropped laptop's work
// past it long ago, so the rejoin's log keeps none of it either.
TEST(RejoinPlanTest, AForgetInThePathsTailTakesTheForgottenMacsLaterWorkOutOfTheLog) {
    Peer here{macHere};
    Peer devbox{macDevbox};
    Peer laptop{macLaptop};
    laptop.addCompany("Laptop 1");
    devbox.receive(laptop.wires());
    here.receive(laptop.wires());
    devbox.addCompany("Devbox 1");
    here.receive(devbox.wires(ActionSync::position(here.db())));
    Database copy = Database::openInMemory(true);
    devbox.db().backupTo(copy);
    const auto forgottenSeqOf = [](Peer& peer, const std::string& key) {
        return peer.count(
            "SELECT COALESCE(MAX(forgottenSeq), -1) FROM device WHERE hex(id) = replace('" + key +
            "', '-', '')");
    };

    MachineService(*here.app).forget(macDevbox, wallNow());
    const std::int64_t devboxForgotten = forgottenSeqOf(here, macDevbox);
    MachineService(*devbox.app).forget(macLaptop, wallNow());
    const std::int64_t laptopForgotten = forgottenSeqOf(devbox, macLaptop);
    ASSERT_GT(laptopForgotten, 0);
    // The path's tail of devbox's key: everything past what "here" forgot it at.
    std::vector<LoggedAction> tail;
    std::int64_t top = 0;
    for (const ActionSync::Wire& wire : devbox.wires()) {
        if (wire.machine != macDevbox || wire.seq <= devboxForgotten) continue;
        tail.push_back(wire.loggedAction());
        top = std::max(top, wire.seq);
    }
    ASSERT_TRUE(std::any_of(tail.begin(), tail.end(), [](const LoggedAction& action) {
        return action.kind == "machine.forget";
    }));

    laptop.addCompany("Laptop 2");
    copy.backupTo(devbox.db());
    devbox.receive(laptop.wires(ActionSync::position(devbox.db())));
    devbox.receive(here.wires(ActionSync::position(devbox.db())));
    ASSERT_EQ(forgottenSeqOf(devbox, macLaptop), -1);
    ASSERT_GT(devbox.count("SELECT MAX(seq) FROM action WHERE machine = '" + macLaptop + "'"),
              laptopForgotten);
    std::optional<Rejoin::Read> read = devbox.app->read(
        [&] { return Rejoin::readState(devbox.db(), macDevbox, wallNow(), std::nullopt, 0); });
    ASSERT_TRUE(read);
    read->behind = {
        {macDevbox, PathState::Behind{.from = devboxForgotten + 1, .path = top, .lost = top}}};
    read->lostReach = {{macDevbox, top}};
    read->ownTail = tail;

    const Rejoin::Plan plan = Rejoin::makePlan(*read, wallNow());

    std::vector<std::int64_t> laptopKept;
    for (const std::string& id : plan.kept) {
        if (id.starts_with(macLaptop + ":")) laptopKept.push_back(std::stoll(id.substr(37)));
    }
    ASSERT_FALSE(laptopKept.empty());
    EXPECT_LE(*std::max_element(laptopKept.begin(), laptopKept.end()), laptopForgotten);
    EXPECT_TRUE(std::any_of(plan.wires.begin(), plan.wires.end(), [&](const auto& wire) {
        return wire.kind == "machine.forget" && wire.target.text() == macLaptop;
    })) << "the forget is not sent again";
}

TEST(RejoinPlanTest, ATimerThatStaysInTheLogIsAdoptedByTheNewKey) {
    Forgotten macs;
    Rejoin::Read read = macs.read();
    // Forgotten only after the start, which then stays in the log as it is.
    std::int64_t start = 0;
    for (const LoggedAction& action : read.log) {
        if (action.target == macs.entry && action.op == "insert") start = action.seq;
    }
    ASSERT_GT(start, 0);
    read.devices.at(macDevbox).forgottenSeq = start;
    const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());
    const auto timers = under(plan, "rejoin:" + plan.newKey + ":timers");
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0]->kind, "entry.adopt");
    EXPECT_EQ(timers[0]->target, macs.entry);
    EXPECT_EQ(*Settle::fieldTexts(timers[0]->fields),
              (Settle::Fields{{"deviceKey", "'" + plan.newKey + "'"}}));
    EXPECT_TRUE(timers[0]->groupEnd.value_or(false));
    EXPECT_TRUE(timers[0]->background);
}

TEST(RejoinPlanTest, ATakenCutAfterThisMacsClockStampsEveryWireAtTheCut) {
    Forgotten macs;
    Rejoin::Read read = macs.read();
    const std::int64_t cut = read.clock.wall + 86'400'000;
    ActionSync::WaitingSnapshot taken;
    taken.head.key = "00000000-1A2B-43C4-8D5E-018BCFE56800";
    taken.head.cut = cut;
    taken.head.maker = macHere;
    taken.judgement = Compaction::Judgement::adopt;
    read.taken = taken;
    const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());
    ASSERT_GE(plan.wires.size(), 3u);
    for (std::size_t i = 0; i < plan.wires.size(); ++i) {
        EXPECT_EQ(plan.wires[i].atWall, cut);
        EXPECT_EQ(plan.wires[i].atCount, static_cast<std::int64_t>(i));
    }
    // Without the snapshot the wires go on from this Mac's clock.
    read.taken.reset();
    const Rejoin::Plan own = Rejoin::makePlan(read, wallNow());
    EXPECT_EQ(own.wires.front().atWall, read.clock.wall);
    EXPECT_EQ(own.wires.front().atCount, read.clock.count);
}

// Another Mac forgot this Mac's key and the forget waits here, held behind an action of its
// writer that this Mac never got; the path is then behind on the key, so the rejoin forgets
// it where the others' reach ends. The other Macs have dropped the key past that forget,
// and the rejoin's own forget names no more: the cut stays should the other forget leave
// the logs (as it does when its writer's tail is forgotten), or a clock naming the dropped
// actions would be held for good.
TEST(RejoinPlanTest, AKeysForgetNamesNoMoreThanAForgetOfItHeldBack) {
    const std::string openEnd = "9223372036854775807";
    struct Case {
        const char* name;
        bool forgetHeld;
        bool writerForgottenBelow;  // the receive refuses such a forget
        bool namesReach;            // else the open end
    };
    const std::vector<Case> cases = {
        {"a forget held back", true, false, true},
        {"no forget held back", false, false, false},
        {"the writer forgotten below its forget", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer here{macHere};
        Peer devbox{macDevbox};
        devbox.addCompany("Acme");
        devbox.addCompany("Beta");
        here.receive(devbox.wires());
        const std::int64_t reached = ActionSync::position(here.db()).at(macDevbox);
        here.addCompany("Gamma");
        MachineService(*here.app).forget(macDevbox, wallNow());
        std::vector<ActionSync::Wire> forgets;
        for (const ActionSync::Wire& wire : here.wires()) {
            if (wire.kind == "machine.forget") forgets.push_back(wire);
        }
        ASSERT_EQ(forgets.size(), 1u);
        if (c.forgetHeld) {
            devbox.receive(forgets);
            ASSERT_EQ(devbox.db().scalarInteger("SELECT COUNT(*) FROM action_inbox"), 1);
        }
        if (c.writerForgottenBelow) {
            devbox.app->write([&] {
                ActionScope::quiet(devbox.db(), QuietReason::replaying, [&] {
                    devbox.db().execute(
                        "INSERT INTO device(id, name, forgottenSeq, createdAt, updatedAt) "
                        "VALUES (?, 'Mac', ?, ?, ?)",
                        {columnValue(*Uuid::parse(macHere)), forgets[0].seq - 1,
                         columnValue(wallNow()), columnValue(wallNow())});
                });
            });
        }
        devbox.addCompany("Delta");
        PathState state;
        state.behind = {{macDevbox, PathState::Behind{.from = 2, .path = 0, .lost = {}}}};
        devbox.app->write([&] { writePathChecks(devbox.db(), true, state); });

        const std::optional<Rejoin::Read> read = devbox.app->read(
            [&] { return Rejoin::readState(devbox.db(), macDevbox, wallNow(), std::nullopt, 0); });
        ASSERT_TRUE(read);
        ASSERT_EQ(read->reason, Rejoin::Reason::behind);
        const Rejoin::Plan plan = Rejoin::makePlan(*read, wallNow());
        std::vector<std::string> named;
        for (const auto* wire : under(plan, "rejoin:" + plan.newKey + ":machines")) {
            if (wire->kind != "machine.forget" || wire->target.text() != macDevbox) continue;
            named.push_back(Settle::fieldTexts(wire->fields)->at("forgottenSeq"));
        }
        EXPECT_EQ(named,
                  (std::vector<std::string>{c.namesReach ? std::to_string(reached) : openEnd}));
    }
}

// A Mac put back to an older copy rejoined, owning its earlier key only up to the copy; the
// path then gave back the versions it had sent past the copy, which the others kept. Another
// Mac had forgotten that key below them, and the Mac now rejoins taking that Mac's snapshot,
// which counts the key only up to its forget: the others drop the key's actions past it, the
// versions with them, and this log holds the last copy. They come again under the new key,
// with the key's owned work past the count.
TEST(RejoinPlanTest, AnEarlierKeysVersionsPastWhereItIsOwnedComeAgainPastItsCount) {
    Peer before{macDevbox};  // the Mac under its earlier key, before the copy was put back
    for (const char* name : {"Acme", "Beta", "Gamma", "Delta"}) before.addCompany(name);
    Peer mac{macLaptop};  // the same Mac under the key its first rejoin gave it
    Peer other{macHere};
    mac.receive(before.wires());
    std::vector<std::int64_t> earlier;
    for (const ActionSync::Wire& wire : before.wires()) earlier.push_back(wire.seq);
    ASSERT_GE(earlier.size(), 4u);
    const std::int64_t count = earlier[0];
    const std::int64_t ownTo = earlier[1];
    const std::optional<Rejoin::Read> got = forgottenSinceItsRejoin(mac, other, ownTo);
    ASSERT_TRUE(got);
    Rejoin::Read read = *got;
    ASSERT_EQ(read.chain.keys, (std::vector<std::string>{macDevbox, macLaptop}));
    ActionSync::WaitingSnapshot taken;
    taken.head.key = "00000000-1A2B-43C4-8D5E-018BCFE56800";
    taken.head.cut = read.clock.wall;
    taken.head.maker = macHere;
    taken.head.covers = {{macDevbox, count}};
    taken.judgement = Compaction::Judgement::adopt;
    read.taken = taken;

    const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());
    EXPECT_EQ(plan.counts.at(macDevbox), count);
    // The rejoin forgets the earlier key there: no Mac keeps its actions past the count.
    std::vector<std::string> named;
    for (const auto* wire : under(plan, "rejoin:" + plan.newKey + ":machines")) {
        if (wire->kind != "machine.forget" || wire->target.text() != macDevbox) continue;
        named.push_back(Settle::fieldTexts(wire->fields)->at("forgottenSeq"));
    }
    EXPECT_EQ(named, std::vector<std::string>{std::to_string(count)});
    std::vector<std::int64_t> work;
    for (const LoggedAction& action : plan.work) {
        if (action.machine != macDevbox) continue;
        work.push_back(action.seq);
        EXPECT_TRUE(plan.reissues.contains(action.id())) << action.id();
    }
    EXPECT_EQ(work, std::vector<std::int64_t>(earlier.begin() + 1, earlier.end()));
}

// A Mac folded past where the path parts ways with it, so its rejoin writes back what the
// path holds and its log lacks. The path still holds a third Mac's actions past where that
// Mac is forgotten here: it sent them before it learned of the forget, and this Mac's
// receive refused them. Written back, they would replay to rows no other Mac has.
TEST(RejoinPlanTest, APathsActionsPastAForgetHeldHereAreNotWrittenBack) {
    struct Case {
        const char* name;
        bool forgotten;
    };
    for (const Case& c : {Case{"forgotten", true}, Case{"not forgotten", false}}) {
        SCOPED_TRACE(c.name);
        Forgotten macs;
        Peer laptop{macLaptop};
        laptop.addCompany("Early");
        macs.devbox.receive(laptop.wires());
        const std::int64_t reach = ActionSync::position(macs.devbox.db()).at(macLaptop);
        if (c.forgotten) MachineService(*macs.devbox.app).forget(macLaptop, wallNow());
        laptop.addCompany("Late");
        Rejoin::Read read = macs.read();
        read.chainMode = Rejoin::ChainMode{};
        for (const ActionSync::Wire& wire : laptop.wires()) {
            if (wire.seq > reach) read.chainMode->writeBack.push_back(wire.loggedAction());
        }
        ASSERT_FALSE(read.chainMode->writeBack.empty());
        const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());
        std::vector<std::int64_t> back;
        for (const ActionSync::Wire& wire : plan.writeBack) {
            if (wire.machine == macLaptop) back.push_back(wire.seq);
        }
        std::vector<std::int64_t> expected;
        if (!c.forgotten) {
            for (const LoggedAction& action : read.chainMode->writeBack) {
                expected.push_back(action.seq);
            }
        }
        EXPECT_EQ(back, expected);
    }
}

// A Mac folded its earlier key's actions away, and its log no longer holds them; the path
// parts ways with it inside the folded time and has no snapshot, so its rejoin takes the
// path's copies of them as what the others keep. The forget it writes for the earlier key
// keeps them: named below them, it would take them out of every Mac's log while nothing of
// this Mac's brings their records again.
TEST(RejoinPlanTest, AnEarlierKeyFoldedAwayIsForgottenNoLowerThanThePathHoldsIt) {
    Peer before{macDevbox};  // the Mac under its earlier key
    for (const char* name : {"Acme", "Beta"}) before.addCompany(name);
    Peer mac{macLaptop};  // the same Mac under the key its first rejoin gave it
    Peer other{macHere};
    mac.receive(before.wires());
    other.receive(before.wires());
    const std::int64_t top = ActionSync::position(mac.db()).at(macDevbox);
    const std::optional<Rejoin::Read> got = forgottenSinceItsRejoin(mac, other, top);
    ASSERT_TRUE(got);
    Rejoin::Read read = *got;
    ASSERT_EQ(read.chain.keys, (std::vector<std::string>{macDevbox, macLaptop}));
    // The fold took the earlier key's actions out of the log; the path holds them.
    read.chainMode = Rejoin::ChainMode{};
    std::erase_if(read.log, [&](const LoggedAction& action) {
        if (action.machine != macDevbox) return false;
        read.chainMode->window.push_back(action);
        read.chainMode->shared.insert(macDevbox);
        return true;
    });
    ASSERT_FALSE(read.chainMode->window.empty());

    const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());
    EXPECT_EQ(plan.counts.at(macDevbox), top);
    std::vector<std::string> named;
    for (const auto* wire : under(plan, "rejoin:" + plan.newKey + ":machines")) {
        if (wire->kind != "machine.forget" || wire->target.text() != macDevbox) continue;
        named.push_back(Settle::fieldTexts(wire->fields)->at("forgottenSeq"));
    }
    EXPECT_EQ(named, std::vector<std::string>{std::to_string(top)});
}

// The path is behind on this Mac's key with nothing lost: its put-back copy wrote numbers
// again that the path already held, and the rejoin takes the path's as the others'. Where
// the path holds the key from the mark on, every Mac takes its versions there and drops
// what it had above them, so the forget names the path's reach: a clock another Mac stamped
// after numbers past it no longer waits for them. A path that holds less leaves the key
// open: another Mac may keep numbers of it the path never had. So does a rejoin without the
// path at hand. But where the path lists a batch past a gap no Mac can fill, a Mac that read
// it would hold it for good while the key stays open: the forget names the mark.
TEST(RejoinPlanTest, ABehindKeyIsForgottenWhereThePathHoldsIt) {
    const std::string openEnd = "9223372036854775807";
    Peer here{macHere};
    Peer devbox{macDevbox};
    for (const char* name : {"Acme", "Beta", "Gamma"}) devbox.addCompany(name);
    here.receive(devbox.wires());
    const std::int64_t top = ActionSync::position(here.db()).at(macDevbox);
    ASSERT_GT(top, 2);
    PathState state;
    state.behind = {{macDevbox, PathState::Behind{.from = 2, .path = 0, .lost = {}}}};
    devbox.app->write([&] { writePathChecks(devbox.db(), true, state); });
    const std::optional<Rejoin::Read> got = devbox.app->read(
        [&] { return Rejoin::readState(devbox.db(), macDevbox, wallNow(), std::nullopt, 0); });
    ASSERT_TRUE(got);
    ASSERT_EQ(got->reason, Rejoin::Reason::behind);
    EXPECT_TRUE(got->pathReach.empty());

    struct Case {
        const char* name;
        std::optional<std::int64_t> pathReach;
        std::optional<std::int64_t> pathUnmet;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"the path holds past the mark", top + 5, std::nullopt, std::to_string(top + 5)},
        {"the path holds up to the mark", 2, std::nullopt, "2"},
        {"the path holds below the mark", 1, std::nullopt, openEnd},
        {"below the mark, and a batch past a gap no Mac can fill", 1, top + 3, "1"},
        {"no path read", std::nullopt, std::nullopt, openEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rejoin::Read read = *got;
        if (c.pathReach) read.pathReach = {{macDevbox, *c.pathReach}};
        if (c.pathUnmet) read.pathUnmet = {{macDevbox, *c.pathUnmet}};
        const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());
        EXPECT_EQ(plan.deleteFrom.at(macDevbox), 1);
        std::vector<std::string> named;
        for (const auto* wire : under(plan, "rejoin:" + plan.newKey + ":machines")) {
            if (wire->kind != "machine.forget" || wire->target.text() != macDevbox) continue;
            named.push_back(Settle::fieldTexts(wire->fields)->at("forgottenSeq"));
        }
        EXPECT_EQ(named, std::vector<std::string>{c.named});
    }
}

// Devbox, put back to a copy of its data, is behind past its own work: the path holds its
// later numbers, which its log lacks. A snapshot the others took, which devbox holds back,
// overtook its work below the parting (left it out, with a cut after it): every other Mac
// refused those numbers, so devbox's copies of them are the last ones, and they come again
// under the new key while the path's later versions stand. Work the snapshot covers, or
// written after its cut, stays the key's.
TEST(RejoinPlanTest, ABehindKeysWorkASnapshotOvertookBelowThePartingComesAgain) {
    Peer devbox{macDevbox};
    for (const char* name : {"Acme", "Beta", "Gamma"}) devbox.addCompany(name);
    const std::int64_t top = ActionSync::position(devbox.db()).at(macDevbox);
    ASSERT_GE(top, 3);
    PathState state;
    state.behind = {{macDevbox, PathState::Behind{.from = top + 1, .path = 0, .lost = {}}}};
    devbox.app->write([&] { writePathChecks(devbox.db(), true, state); });
    const std::optional<Rejoin::Read> got = devbox.app->read(
        [&] { return Rejoin::readState(devbox.db(), macDevbox, wallNow(), std::nullopt, 0); });
    ASSERT_TRUE(got);
    ASSERT_EQ(got->reason, Rejoin::Reason::behind);
    std::int64_t firstWall = 0;
    std::int64_t lastWall = 0;
    for (const LoggedAction& action : got->log) {
        if (action.machine != macDevbox) continue;
        if (action.seq == 1) firstWall = action.atWall;
        lastWall = std::max(lastWall, action.atWall);
    }

    struct Case {
        const char* name;
        bool taken;
        std::int64_t cut;
        std::int64_t covers;
        std::int64_t keptTo;  // the key's numbers the others hold below the parting
    };
    const std::vector<Case> cases = {
        {"no snapshot held back", false, 0, 0, top},
        {"a snapshot that overtook all of it", true, lastWall + 1, 0, 0},
        {"a snapshot that covers its first and overtook the rest", true, lastWall + 1, 1, 1},
        {"a snapshot cut before its work", true, firstWall, 0, top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rejoin::Read read = *got;
        read.pathReach = {{macDevbox, top + 3}};
        if (c.taken) {
            ActionSync::WaitingSnapshot taken;
            taken.head.key = "00000000-1A2B-43C4-8D5E-018BCFE56800";
            taken.head.cut = c.cut;
            taken.head.maker = macHere;
            if (c.covers > 0) taken.head.covers = {{macDevbox, c.covers}};
            taken.judgement = Compaction::Judgement::rivals;
            read.taken = taken;
        }
        const Rejoin::Plan plan = Rejoin::makePlan(read, wallNow());
        EXPECT_EQ(plan.deleteFrom.at(macDevbox), c.keptTo);
        std::vector<std::int64_t> again;
        for (const LoggedAction& action : plan.work) {
            if (action.machine == macDevbox) again.push_back(action.seq);
        }
        std::vector<std::int64_t> expected;
        for (std::int64_t seq = c.keptTo + 1; seq <= top; ++seq) expected.push_back(seq);
        EXPECT_EQ(again, expected);
        // The others keep the path's later versions: the forget names the path's reach.
        std::vector<std::string> named;
        for (const auto* wire : under(plan, "rejoin:" + plan.newKey + ":machines")) {
            if (wire->kind != "machine.forget" || wire->target.text() != macDevbox) continue;
            named.push_back(Settle::fieldTexts(wire->fields)->at("forgottenSeq"));
        }
        EXPECT_EQ(named, std::vector<std::string>{std::to_string(top + 3)});
    }
}

// Another Mac forgot devbox as far as it had heard of it, and devbox wrote on past that; the
// path then parts from devbox's log only at its last action, so it holds the rest just as
// the log does. Every other Mac has dropped those actions with the forget all the same, and
// the rejoin's own forget names its seq: they must come again under the new key, not stay
// as the old key's, which the forget takes out of this log too.
TEST(RejoinPlanTest, OwnWorkPastAnotherMacsForgetOfTheKeyComesAgainThoughThePathHoldsIt) {
    struct Case {
        const char* name;
        bool held;  // the forget waits in the inbox; else it is in force
    };
    for (const Case& c : {Case{"a forget held back", true}, Case{"a forget in force", false}}) {
        SCOPED_TRACE(c.name);
        Peer here{macHere};
        Peer devbox{macDevbox};
        devbox.addCompany("Acme");
        here.receive(devbox.wires());
        const std::int64_t reached = ActionSync::position(here.db()).at(macDevbox);
        devbox.addCompany("Beta");
        devbox.addCompany("Gamma");
        // An action devbox lacks ahead of the forget holds the forget back on its own.
        here.addCompany("Delta");
        MachineService(*here.app).forget(macDevbox, wallNow());
        if (c.held) {
            std::vector<ActionSync::Wire> forgets;
            for (const ActionSync::Wire& wire : here.wires()) {
                if (wire.kind == "machine.forget") forgets.push_back(wire);
            }
            devbox.receive(forgets);
            ASSERT_EQ(devbox.count("SELECT COUNT(*) FROM action_inbox"), 1);
        } else {
            devbox.receive(here.wires());
            ASSERT_EQ(devbox.count("SELECT COUNT(*) FROM action_inbox"), 0);
        }
        const std::int64_t top = ActionSync::position(devbox.db()).at(macDevbox);
        ASSERT_GT(top - 1, reached);
        PathState state;
        state.behind = {{macDevbox, PathState::Behind{.from = top, .path = top, .lost = {}}}};
        devbox.app->write([&] { writePathChecks(devbox.db(), true, state); });

        const std::optional<Rejoin::Read> read = devbox.app->read(
            [&] { return Rejoin::readState(devbox.db(), macDevbox, wallNow(), std::nullopt, 0); });
        ASSERT_TRUE(read);
        const Rejoin::Plan plan = Rejoin::makePlan(*read, wallNow());

        EXPECT_EQ(plan.counts.at(macDevbox), reached);
        EXPECT_EQ(plan.deleteFrom.at(macDevbox), reached);
        std::set<std::string> past;
        for (const LoggedAction& action : read->log) {
            if (action.machine == macDevbox && action.seq > reached) past.insert(action.id());
        }
        std::set<std::string> work;
        for (const LoggedAction& action : plan.work) work.insert(action.id());
        EXPECT_EQ(work, past);
        const std::set<std::string> kept(plan.kept.begin(), plan.kept.end());
        for (const std::string& id : past) {
            EXPECT_FALSE(kept.contains(id)) << id;
            EXPECT_TRUE(plan.reissues.contains(id) || plan.leftOut.contains(id)) << id;
        }
        // Both companies devbox made past the forget come again under the new key.
        std::set<std::string> reissued;
        for (const ActionSync::Wire& wire : plan.wires) {
            if (wire.machine != plan.newKey || wire.table != "company") continue;
            reissued.insert(Settle::fieldTexts(wire.fields)->at("name"));
        }
        EXPECT_EQ(reissued, (std::set<std::string>{"'Beta'", "'Gamma'"}));
        for (const auto* wire : under(plan, "rejoin:" + plan.newKey + ":machines")) {
            if (wire->kind != "machine.forget" || wire->target.text() != macDevbox) continue;
            EXPECT_EQ(Settle::fieldTexts(wire->fields)->at("forgottenSeq"),
                      std::to_string(reached));
        }
    }
}

}  // namespace
}  // namespace quib::rejoinPlanTest
