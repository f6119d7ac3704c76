// A receive as a whole, where what arrives rewrites what this Mac had: a timer another Mac
// stopped, and a machine forgotten by a third one, taking records this Mac worked on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MergeMachines.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/MachineService.hpp"
#include "services/ConflictService.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/ActionSyncReceive.hpp"

namespace quib {
namespace receivemerge {

using testing::Mac;
using testing::mergeTime;
using testing::ship;

const std::string hereKey = "AAAAAAAA-0000-4000-8000-0000000000A1";
const std::string devboxKey = "BBBBBBBB-0000-4000-8000-0000000000B2";
const std::string laptopKey = "CCCCCCCC-0000-4000-8000-0000000000C3";

Instant at(const std::string& time) {
    return mergeTime("2026-12-18 " + time);
}

// Every change group is stamped with the time the test has reached, so that what the
// clock bound compares does not depend on when the test runs.
class VirtualTime {
public:
    void set(const std::string& time) { now_ = at(time); }
    Instant now() const { return now_; }

private:
    Instant now_ = at("08:00:00.000");
    TestClock clock_{[this] { return now_; }};
};

// What `from` has that `to` lacks, received by `to` at `now`.
ActionSync::Receipt receiveFrom(Mac& from, Mac& to, Instant now) {
    const std::vector<ActionSync::Wire> wires =
        ActionSync::outgoing(from.db(), ActionSync::position(to.db()), std::nullopt);
    return to.app->write([&] { return ActionSync::receive(to.db(), wires, now, {}, true, {}); });
}

std::int64_t countOf(Mac& mac, const std::string& sql,
                     std::initializer_list<DatabaseValue> values = {}) {
    return mac.db().scalarInteger(sql, values);
}

// devbox named at 08:00, then this Mac's company Acme at 08:01 and its project Website at
// 08:02: the start these tests share.
Project acmesWebsite(VirtualTime& time, Mac& here, Mac& devbox) {
    time.set("08:00:00.000");
    devbox.name("devbox", at("08:00:00.000"));
    time.set("08:01:00.000");
    const Company company =
        here.add(ActionKind::companyCreate, testing::newCompany("Acme", "EUR", std::nullopt, 0),
                 at("08:01:00.000"));
    time.set("08:02:00.000");
    return here.add(ActionKind::projectCreate,
                    testing::newProject(company, "Website", BillingType::hourly, 0),
                    at("08:02:00.000"));
}

// An entry of this Mac's from 09:00 to 10:00 that both Macs hold, then cut at 09:30 on each
// Mac without knowing of the other's cut: two alike splits, each with a half of its own.
struct AlikeCuts {
    TimeEntry whole;
    TimeEntry hereHalf;
    TimeEntry devboxHalf;
};

AlikeCuts alikeCuts(VirtualTime& time, Mac& here, Mac& devbox) {
    const Project project = acmesWebsite(time, here, devbox);
    time.set("10:05:00.000");
    AlikeCuts cuts;
    cuts.whole = here.add(ActionKind::entryAdd,
                          testing::newEntry(project, at("09:00:00.000"), at("10:00:00.000"),
                                            std::nullopt, hereKey, std::nullopt),
                          at("10:05:00.000"));
    time.set("10:06:00.000");
    ship(here, devbox, at("10:06:00.000"));
    ship(devbox, here, at("10:06:00.000"));
    time.set("10:10:00.000");
    cuts.hereHalf = TimeEntryService(here.app)
                        .split(cuts.whole.id, at("09:30:00.000"), at("10:10:00.000"))
                        .second;
    time.set("10:11:00.000");
    cuts.devboxHalf = TimeEntryService(devbox.app)
                          .split(cuts.whole.id, at("09:30:00.000"), at("10:11:00.000"))
                          .second;
    return cuts;
}

// Which of `ids` stand as entries on `mac`, in their order.
std::vector<Uuid> standing(Mac& mac, std::initializer_list<Uuid> ids) {
    std::vector<Uuid> found;
    for (const Uuid& id : ids) {
        if (mac.entry(id)) found.push_back(id);
    }
    return found;
}

TEST(ReceiveMergeTest, AStopFromAnotherMacCutsTheTimerHereAndReportsIt) {
    VirtualTime time;
    Mac here{hereKey};
    Mac devbox{devboxKey};
    const Project project = acmesWebsite(time, here, devbox);
    time.set("08:03:00.000");
    const PlanItem todo =
        here.add(ActionKind::todoCreate, testing::newTodo(project, "Fix login bug", "2026-12-18"),
                 at("08:03:00.000"));
    time.set("09:00:00.000");
    const TimeEntry running =
        here.timers(at("09:00:00.000")).start(project.id, todo.id, false, at("09:00:00.000"));
    time.set("09:01:00.000");
    ship(here, devbox, at("09:01:00.000"));
    time.set("10:00:00.000");
    ASSERT_TRUE(devbox.timers(at("10:00:00.000")).stop(running.id, at("10:00:00.000"), false));

    time.set("10:05:00.000");
    const ActionSync::Receipt receipt = receiveFrom(devbox, here, at("10:05:00.000"));

    EXPECT_EQ(here.entry(running.id)->endedAt, at("10:00:00.000"));
    ASSERT_EQ(receipt.cuts.size(), 1u);
    EXPECT_EQ(receipt.cuts.front().notice(),
              "Fix login bug: 5 min from this Mac dropped (devbox's edit won)");
    EXPECT_EQ(receipt.waiting, 0);
}

TEST(ReceiveMergeTest, AForgottenMachinesRecordThisMacWorkedOnIsKeptAndItsHeldActionsGo) {
    VirtualTime time;
    Mac here{hereKey};
    Mac devbox{devboxKey};
    Mac laptop{laptopKey};
    time.set("08:00:00.000");
    devbox.name("devbox", at("08:00:00.000"));
    const std::int64_t beforeCompany = countOf(devbox, "SELECT MAX(seq) FROM action");
    time.set("08:01:00.000");
    const Company company =
        devbox.add(ActionKind::companyCreate, testing::newCompany("Acme", "EUR", std::nullopt, 0),
                   at("08:01:00.000"));
    time.set("08:02:00.000");
    ship(devbox, here, at("08:02:00.000"));
    ship(devbox, laptop, at("08:02:00.000"));
    time.set("08:03:00.000");
    here.scoped(ActionKind::companyEdit, at("08:03:00.000"), [&] {
        here.db().execute("UPDATE company SET name = 'Acme here' WHERE id = ?",
                          {columnValue(company.id)});
    });
    // A later devbox action that reaches this Mac before what comes between it and the log.
    time.set("08:04:00.000");
    devbox.add(ActionKind::companyCreate, testing::newCompany("Gap", "EUR", std::nullopt, 0),
               at("08:04:00.000"));
    time.set("08:05:00.000");
    devbox.add(ActionKind::companyCreate, testing::newCompany("Held", "EUR", std::nullopt, 0),
               at("08:05:00.000"));
    const std::vector<ActionSync::Wire> devboxLater =
        ActionSync::outgoing(devbox.db(), ActionSync::position(here.db()), std::nullopt);
    ASSERT_EQ(devboxLater.size(), 2u);
    time.set("08:06:00.000");
    here.app->write([&] {
        ActionSync::receive(here.db(), {devboxLater.back()}, at("08:06:00.000"), {}, true, {});
    });
    ASSERT_EQ(countOf(here, "SELECT COUNT(*) FROM action_inbox"), 1);

    time.set("09:00:00.000");
    laptop.scoped(ActionKind::machineForget, at("09:00:00.000"), [&] {
        laptop.db().execute("UPDATE device SET forgottenSeq = ? WHERE id = ?",
                            {beforeCompany, columnValue(*Uuid::parse(devboxKey))});
    });
    time.set("09:01:00.000");
    const ActionSync::Receipt receipt = receiveFrom(laptop, here, at("09:01:00.000"));

    EXPECT_EQ(receipt.kept, 1);
    EXPECT_TRUE(receipt.rebuilt);
    EXPECT_EQ(receipt.waiting, 0) << "the forgotten machine's held action is dropped";
    EXPECT_EQ(countOf(here, "SELECT COUNT(*) FROM action WHERE machine = ? AND seq > ?",
                      {devboxKey, beforeCompany}),
              0);
    EXPECT_EQ(countOf(here, "SELECT COUNT(*) FROM company WHERE id = ? AND name = 'Acme here'",
                      {columnValue(company.id)}),
              1);
    EXPECT_EQ(countOf(here,
                      "SELECT COUNT(*) FROM action WHERE machine = ? AND kind = 'todo.create' "
                      "AND op = 'insert' AND tbl = 'company'",
                      {hereKey}),
              1)
        << "put back as this Mac's own insert";
}

// Two Macs cut one entry at the same time, neither knowing of the other's cut: the merge
// keeps that time once, in one half. Deleting that half takes the time on both Macs; the
// other half, which the merge left out, does not come back in its place.
TEST(ReceiveMergeTest, DeletingTheHalfKeptOfTwoAlikeSplitsTakesTheTimeOnBothMacs) {
    VirtualTime time;
    Mac here{hereKey};
    Mac devbox{devboxKey};
    const AlikeCuts cuts = alikeCuts(time, here, devbox);
    const TimeEntry& whole = cuts.whole;
    const TimeEntry& hereHalf = cuts.hereHalf;
    const TimeEntry& devboxHalf = cuts.devboxHalf;
    ASSERT_NE(hereHalf.id, devboxHalf.id);
    time.set("10:12:00.000");
    ship(here, devbox, at("10:12:00.000"));
    ship(devbox, here, at("10:12:00.000"));

    auto halvesOn = [&](Mac& mac) { return standing(mac, {hereHalf.id, devboxHalf.id}); };
    const std::vector<Uuid> kept = halvesOn(here);
    ASSERT_EQ(kept.size(), 1u) << "the time between the cut and the end is held once";
    EXPECT_EQ(halvesOn(devbox), kept);
    EXPECT_EQ(devbox.entry(kept.front())->startedAt, at("09:30:00.000"));
    EXPECT_EQ(devbox.entry(kept.front())->endedAt, at("10:00:00.000"));

    time.set("10:20:00.000");
    TimeEntryService(devbox.app).remove(kept.front());
    time.set("10:21:00.000");
    ship(devbox, here, at("10:21:00.000"));
    ship(here, devbox, at("10:21:00.000"));

    for (Mac* mac : {&here, &devbox}) {
        EXPECT_TRUE(halvesOn(*mac).empty()) << mac->key;
        EXPECT_EQ(mac->entry(whole.id)->endedAt, at("09:30:00.000")) << mac->key;
        EXPECT_EQ(countOf(*mac, "SELECT COUNT(*) FROM time_entry"), 1) << mac->key;
    }
}

// One Mac cuts an entry once; the other, not knowing of it, cuts it at the same time and
// then again earlier, so the two ask which end the entry keeps. Whichever end the user
// picks, the time between the shared cut and the end is held once, and deleting the half
// that holds it takes that time on both Macs: the half the merge left out stays out.
TEST(ReceiveMergeTest, APickBetweenTwoMacsCutsKeepsTheAlikeCutsTimeOnceUntilItsHalfIsDeleted) {
    struct Case {
        const char* picked;  // whose end the user keeps
        std::string pickedKey;
        const char* end;   // where the entry then ends
        bool middleStays;  // whether the earlier cut's half stands
    };
    for (const Case& c : {Case{"devbox's", devboxKey, "09:15:00.000", true},
                          Case{"this Mac's", hereKey, "09:30:00.000", false}}) {
        SCOPED_TRACE(c.picked);
        VirtualTime time;
        Mac here{hereKey};
        Mac devbox{devboxKey};
        const AlikeCuts cuts = alikeCuts(time, here, devbox);
        const TimeEntry& whole = cuts.whole;
        const TimeEntry& hereHalf = cuts.hereHalf;
        const TimeEntry& devboxHalf = cuts.devboxHalf;
        time.set("10:12:00.000");
        const TimeEntry middle = TimeEntryService(devbox.app)
                                     .split(whole.id, at("09:15:00.000"), at("10:12:00.000"))
                                     .second;
        time.set("10:13:00.000");
        ship(here, devbox, at("10:13:00.000"));
        ship(devbox, here, at("10:13:00.000"));

        std::optional<Conflict> question;
        std::string side;
        here.app->read([&] {
            for (const Conflict& open : ConflictService::readQuestions(
                     here.db(), MachineService::names(here.db(), std::nullopt))) {
                if (!open.isOpen() || open.record != whole.id || open.unit != "end") continue;
                question = open;
                for (const ConflictSide& one : open.sides) {
                    if (one.machine == c.pickedKey) side = one.letter;
                }
            }
        });
        ASSERT_TRUE(question) << "the two ends of the entry make a question";
        ASSERT_FALSE(side.empty());
        time.set("10:14:00.000");
        ConflictService(*here.app).pick(question->id.text(), side, at("10:14:00.000"));
        time.set("10:15:00.000");
        ship(here, devbox, at("10:15:00.000"));
        ship(devbox, here, at("10:15:00.000"));

        auto halvesOn = [&](Mac& mac) { return standing(mac, {hereHalf.id, devboxHalf.id}); };
        const std::vector<Uuid> kept = halvesOn(here);
        ASSERT_EQ(kept.size(), 1u) << "the time between the shared cut and the end is held once";
        for (Mac* mac : {&here, &devbox}) {
            EXPECT_EQ(halvesOn(*mac), kept) << mac->key;
            EXPECT_EQ(mac->entry(kept.front())->startedAt, at("09:30:00.000")) << mac->key;
            EXPECT_EQ(mac->entry(kept.front())->endedAt, at("10:00:00.000")) << mac->key;
            EXPECT_EQ(mac->entry(whole.id)->endedAt, at(c.end)) << mac->key;
            EXPECT_EQ(mac->entry(middle.id).has_value(), c.middleStays) << mac->key;
        }

        time.set("10:20:00.000");
        TimeEntryService(devbox.app).remove(kept.front());
        time.set("10:21:00.000");
        ship(devbox, here, at("10:21:00.000"));
        ship(here, devbox, at("10:21:00.000"));

        for (Mac* mac : {&here, &devbox}) {
            EXPECT_TRUE(halvesOn(*mac).empty()) << mac->key;
            EXPECT_EQ(mac->entry(whole.id)->endedAt, at(c.end)) << mac->key;
            EXPECT_EQ(countOf(*mac, "SELECT COUNT(*) FROM time_entry"), c.middleStays ? 2 : 1)
                << mac->key;
        }
    }
}

}  // namespace receivemerge
}  // namespace quib
