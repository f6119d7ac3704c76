// A receive as a whole, where what arrives rewrites what this Mac had: a timer another Mac
// stopped, and a machine forgotten by a third one, taking records this Mac worked on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MergeMachines.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncWire.hpp"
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

TEST(ReceiveMergeTest, AStopFromAnotherMacCutsTheTimerHereAndReportsIt) {
    VirtualTime time;
    Mac here{hereKey};
    Mac devbox{devboxKey};
    time.set("08:00:00.000");
    devbox.name("devbox", at("08:00:00.000"));
    time.set("08:01:00.000");
    const Company company =
        here.add(ActionKind::companyCreate, testing::newCompany("Acme", "EUR", std::nullopt, 0),
                 at("08:01:00.000"));
    time.set("08:02:00.000");
    const Project project = here.add(
        ActionKind::projectCreate, testing::newProject(company, "Website", BillingType::hourly, 0),
        at("08:02:00.000"));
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

}  // namespace receivemerge
}  // namespace quib
