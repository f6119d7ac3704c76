// A project deleted with its entry on one Mac while the other Mac put time on it: what
// picking each side brings back or deletes besides the project, in the plan, in the words
// said before the pick, and in the rows the pick leaves, whichever change came first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QuestionMacs.hpp"
#include "QuestionWorld.hpp"
#include "actionlog/MachineService.hpp"
#include "services/ConflictService.hpp"

namespace quib {
namespace {

using testing::newCompany;
using testing::newEntry;
using testing::newProject;
using testing::QuestionMac;
using testing::worldTime;

struct UnderDeleted {
    Instant clockNow = worldTime("2025-03-01 08:00:00.000");
    TestClock clock{[this] { return clockNow; }};
    QuestionMac a{testing::QuestionWorld::aKey};
    QuestionMac b{testing::QuestionWorld::bKey};
    Company north;
    Project mobile;
    TimeEntry old, added;

    Instant at(const std::string& time) {
        clockNow = worldTime(time);
        return clockNow;
    }

    // A deletes Mobile, `old` going with it; B, not having heard, adds `added` to it.
    explicit UnderDeleted(bool deleteFirst) {
        north = a.add(ActionKind::companyCreate, newCompany("North", "EUR", std::nullopt, 0),
                      at("2025-03-01 08:00:00.000"));
        mobile =
            a.add(ActionKind::projectCreate, newProject(north, "Mobile", BillingType::hourly, 6000),
                  at("2025-03-01 08:00:01.000"));
        TimeEntry first = newEntry(mobile, worldTime("2025-03-03 09:00:00.000"),
                                   worldTime("2025-03-03 10:00:00.000"), std::nullopt, std::nullopt,
                                   std::nullopt);
        first.note = "A old entry";
        old = a.add(ActionKind::entryAdd, first, at("2025-03-03 10:00:00.000"));
        testing::swap(a, b);

        const auto remove = [&](const std::string& time) {
            a.exec(ActionKind::projectDelete, at(time), "DELETE FROM project WHERE id = ?",
                   {columnValue(mobile.id)});
        };
        const auto add = [&](const std::string& time) {
            TimeEntry second = newEntry(mobile, worldTime("2025-03-04 09:00:00.000"),
                                        worldTime("2025-03-04 10:30:00.000"), std::nullopt,
                                        std::nullopt, std::nullopt);
            second.note = "B new entry";
            added = b.add(ActionKind::entryAdd, second, at(time));
        };
        if (deleteFirst) {
            remove("2025-03-05 09:00:00.000");
            add("2025-03-05 09:00:01.000");
        } else {
            add("2025-03-05 09:00:00.000");
            remove("2025-03-05 09:00:01.000");
        }
        at("2025-03-06 08:00:00.000");
        testing::swap(a, b);
    }

    Conflict question(QuestionMac& mac) {
        return mac.app->read([&] {
            for (Conflict& q : ConflictService::readQuestions(
                     mac.db(), MachineService::names(mac.db(), std::nullopt))) {
                if (q.isOpen() && q.table == "project" && q.record == mobile.id) return q;
            }
            ADD_FAILURE() << "no open question on Mobile";
            return Conflict{};
        });
    }

    bool exists(QuestionMac& mac, const std::string& table, const Uuid& id) {
        return mac.db().scalarInteger("SELECT COUNT(*) FROM " + table + " WHERE id = ?",
                                      {columnValue(id)}) > 0;
    }
};

std::vector<Uuid> plannedIds(const std::vector<ConflictPlanRecord>& records) {
    std::vector<Uuid> ids;
    for (const ConflictPlanRecord& record : records) ids.push_back(record.id);
    return ids;
}

TEST(ConflictUnderDeleted, APickNamesWhatItBringsBackOrDeletesAndDoesJustThat) {
    struct Case {
        bool deleteFirst;
        bool pickDelete;  // picked on B: the side that deletes, else the one that added time
        bool projectStays;
        std::vector<std::string> asks;
    };
    const std::string oldWords = "A old entry (3 Mar 09:00\u201310:00)";
    const std::string addedWords = "B new entry (4 Mar 09:00\u201310:30)";
    const std::vector<Case> cases{
        {true,
         false,
         true,
         {"Brings back Mobile", "Brings back " + oldWords, "Brings back " + addedWords}},
        {true, true, false, {}},
        {false,
         true,
         false,
         // The others in side order: the time added came first.
         {"Deletes Mobile and everything under it", "Deletes " + addedWords,
          "Deletes " + oldWords}},
        {false, false, true, {}},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.deleteFirst ? "deleted first" : "added first") +
                                 (c.pickDelete ? ", the delete picked" : ", the time picked");
        UnderDeleted world(c.deleteFirst);
        const Conflict question = world.question(world.b);
        ASSERT_EQ(question.kind, "parentDeleted") << name;
        ASSERT_EQ(question.sides.size(), 2u) << name;
        ASSERT_NE(question.sides[0].deletes, question.sides[1].deletes) << name;
        const std::string side = question.sides[0].deletes == c.pickDelete
                                     ? question.sides[0].letter
                                     : question.sides[1].letter;
        // What stands until the pick: the delete when it came first, else the time.
        EXPECT_EQ(world.exists(world.b, "project", world.mobile.id), !c.deleteFirst) << name;

        const std::vector<ConflictPlan> plans =
            ConflictService(*world.b.app).plan(question.id.text(), side, testing::worldReading());
        ASSERT_EQ(plans.size(), 1u) << name;
        const ConflictPlan& plan = plans[0];
        EXPECT_EQ(plan.asks, c.asks) << name;
        // The records the words name, besides the project that `deletes` holds.
        std::vector<Uuid> named = plannedIds(plan.bringsBack);
        std::vector<Uuid> deleted = plannedIds(plan.alsoDeletes);
        if (c.asks.empty()) {
            EXPECT_TRUE(named.empty() && deleted.empty()) << name;
        } else if (c.projectStays) {
            EXPECT_EQ(named, (std::vector<Uuid>{world.mobile.id, world.old.id, world.added.id}))
                << name;
            EXPECT_TRUE(deleted.empty()) << name;
        } else {
            EXPECT_EQ(deleted, (std::vector<Uuid>{world.added.id, world.old.id})) << name;
            EXPECT_TRUE(named.empty()) << name;
        }

        // The pick does what its words said, on the Mac that picked and on the other.
        ConflictService(*world.b.app).pick(question.id.text(), side, world.clockNow);
        testing::swap(world.b, world.a);
        for (QuestionMac* mac : {&world.b, &world.a}) {
            EXPECT_EQ(world.exists(*mac, "project", world.mobile.id), c.projectStays) << name;
            EXPECT_EQ(world.exists(*mac, "time_entry", world.old.id), c.projectStays) << name;
            EXPECT_EQ(world.exists(*mac, "time_entry", world.added.id), c.projectStays) << name;
        }
    }
}

}  // namespace
}  // namespace quib
