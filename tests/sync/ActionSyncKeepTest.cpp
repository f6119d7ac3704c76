#include "sync/ActionSyncKeep.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MergeMachines.hpp"
#include "actionlog/ActionScope.hpp"

namespace quib {
namespace keeptest {

using testing::Mac;
using testing::mergeTime;

const std::string keepHereKey = "AAAAAAAA-0000-4000-8000-0000000000A1";
const std::string keepDevboxKey = "BBBBBBBB-0000-4000-8000-0000000000B2";

// A row's values; none when there is no row.
std::optional<std::vector<DatabaseValue>> keptValues(const std::optional<Row>& row) {
    if (!row) return std::nullopt;
    return row->values();
}

// This Mac with a company, a project, a to-do and a finished entry on the to-do, each made
// in its own change group.
struct KeepWorld {
    Mac here{keepHereKey};
    Company company;
    Project project;
    PlanItem todo;
    TimeEntry entry;

    KeepWorld() {
        const Instant t = mergeTime("2026-12-18 08:00:00.000");
        company = here.add(ActionKind::companyCreate,
                           testing::newCompany("Acme", "EUR", std::nullopt, 0), t);
        project = here.add(ActionKind::projectCreate,
                           testing::newProject(company, "Website", BillingType::hourly, 0), t);
        todo = here.add(ActionKind::todoCreate,
                        testing::newTodo(project, "Fix login bug", "2026-12-18"), t);
        entry = here.add(ActionKind::entryAdd,
                         testing::newEntry(project, t, t + std::chrono::hours(1), todo.id,
                                           keepHereKey, std::nullopt),
                         t);
    }

    ActionSync::Record companyRecord() const { return {LoggedTable::company, company.id}; }
    ActionSync::Record projectRecord() const { return {LoggedTable::project, project.id}; }
    ActionSync::Record todoRecord() const { return {LoggedTable::planItem, todo.id}; }
    ActionSync::Record entryRecord() const { return {LoggedTable::timeEntry, entry.id}; }

    Database& db() { return here.db(); }

    // The rows before, as the merge captures them, with `known` as this Mac's records.
    ActionSync::KeepSet capture(const std::vector<ActionSync::Record>& known) {
        ActionSync::KeepSet keep;
        for (const ActionSync::Record& record :
             {companyRecord(), projectRecord(), todoRecord(), entryRecord()}) {
            keep.rows.emplace(record, *ActionSync::currentRow(db(), record));
            keep.origins.emplace(record, keepHereKey);
        }
        keep.known.insert(known.begin(), known.end());
        return keep;
    }

    // What a rewrite of the log leaves: the records' insert actions gone from the log.
    void dropInserts(const std::vector<ActionSync::Record>& records) {
        for (const ActionSync::Record& record : records) {
            db().execute("DELETE FROM action WHERE target = ? AND op = 'insert'",
                         {columnValue(record.id)});
        }
    }

    // ... and the rows gone, their children going by the schema's rules.
    void dropRows(const std::vector<ActionSync::Record>& records) {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            for (const ActionSync::Record& record : records) {
                db().execute(
                    "DELETE FROM " + std::string(tableName(record.table)) + " WHERE id = ?",
                    {columnValue(record.id)});
            }
        });
    }

    std::int64_t actionCount() { return db().scalarInteger("SELECT COUNT(*) FROM action"); }

    // The newest hybrid clock of the log: a new change group's clock lies beyond it.
    std::pair<std::int64_t, std::int64_t> lastClock() {
        const Row row = *db().queryRow(
            "SELECT atWall, atCount FROM action ORDER BY atWall DESC, atCount DESC LIMIT 1");
        return {row.integer("atWall"), row.integer("atCount")};
    }

    // The inserts written after `clock`, in seq order: "<table> <kind> <background> <origin>".
    std::vector<std::string> newInserts(std::pair<std::int64_t, std::int64_t> clock) {
        std::vector<std::string> lines;
        for (const Row& row : db().query(
                 "SELECT tbl, kind, background, origin FROM action WHERE (atWall, atCount) > (?, "
                 "?) AND op = 'insert' ORDER BY seq",
                 {clock.first, clock.second})) {
            lines.push_back(row.text("tbl") + " " + row.text("kind") + " " +
                            std::to_string(row.integer("background")) + " " +
                            row.optionalText("origin").value_or("-"));
        }
        return lines;
    }
};

TEST(ActionSyncKeepTest, ALostToDoComesBackAsANewInsertOfThisMac) {
    KeepWorld world;
    const ActionSync::KeepSet keep = world.capture({world.todoRecord()});
    const Row before = keep.rows.at(world.todoRecord());
    const auto mark = world.lastClock();
    ActionSync::Receipt receipt;
    std::int64_t kept = 0;
    world.here.app->write([&] {
        world.dropInserts({world.todoRecord()});
        world.dropRows({world.todoRecord()});
        kept = ActionSync::keepLostRecords(world.db(), keep, receipt, true);
    });

    EXPECT_EQ(kept, 1);
    EXPECT_EQ(receipt.kept, 1);
    EXPECT_GE(receipt.replayed, 1);
    EXPECT_EQ(keptValues(ActionSync::currentRow(world.db(), world.todoRecord())), before.values());
    EXPECT_EQ(world.newInserts(mark), std::vector<std::string>{"plan_item todo.create 1 -"});
}

TEST(ActionSyncKeepTest, ALostParentComesBackFirstEvenWhenThisMacDidNotMakeIt) {
    KeepWorld world;
    // Only the to-do is this Mac's; its project is pulled back as the parent it needs.
    const ActionSync::KeepSet keep = world.capture({world.todoRecord()});
    const auto mark = world.lastClock();
    ActionSync::Receipt receipt;
    world.here.app->write([&] {
        world.dropInserts({world.projectRecord(), world.todoRecord()});
        world.dropRows({world.projectRecord()});
        ActionSync::keepLostRecords(world.db(), keep, receipt, false);
    });

    EXPECT_EQ(receipt.kept, 2);
    EXPECT_EQ(keptValues(ActionSync::currentRow(world.db(), world.projectRecord())),
              keep.rows.at(world.projectRecord()).values());
    EXPECT_EQ(keptValues(ActionSync::currentRow(world.db(), world.todoRecord())),
              keep.rows.at(world.todoRecord()).values());
    // The entry's insert is still logged: re-settling under its parents brings it back as
    // the log has it, with no insert of its own.
    EXPECT_EQ(world.here.entry(world.entry.id), world.entry);
    EXPECT_EQ(world.newInserts(mark),
              (std::vector<std::string>{"project todo.create 0 -", "plan_item todo.create 0 -"}));
}

TEST(ActionSyncKeepTest, NothingComesBackUnderAParentThatTheLogStillCreates) {
    KeepWorld world;
    const ActionSync::KeepSet keep = world.capture({world.todoRecord()});
    const std::int64_t before = world.actionCount();
    ActionSync::Receipt receipt;
    std::int64_t kept = -1;
    world.here.app->write([&] {
        // The project went by a delete the log keeps; its insert is still there.
        world.dropInserts({world.todoRecord()});
        world.dropRows({world.projectRecord()});
        kept = ActionSync::keepLostRecords(world.db(), keep, receipt, true);
    });

    EXPECT_EQ(kept, 0);
    EXPECT_EQ(receipt.kept, 0);
    EXPECT_FALSE(ActionSync::currentRow(world.db(), world.todoRecord()).has_value());
    EXPECT_FALSE(ActionSync::currentRow(world.db(), world.projectRecord()).has_value());
    EXPECT_EQ(world.db().scalarInteger("SELECT COUNT(*) FROM action WHERE op = 'insert' AND "
                                       "target = ?",
                                       {columnValue(world.todo.id)}),
              0);
    EXPECT_EQ(world.actionCount(), before - 1);
}

TEST(ActionSyncKeepTest, AnEntryComesBackWithoutItsGoneToDoAndNamesItsMaker) {
    KeepWorld world;
    ActionSync::KeepSet keep = world.capture({world.entryRecord()});
    // Another Mac made the entry; this Mac only worked on it.
    keep.origins[world.entryRecord()] = keepDevboxKey;
    const auto mark = world.lastClock();
    ActionSync::Receipt receipt;
    world.here.app->write([&] {
        world.dropInserts({world.entryRecord()});
        world.dropRows({world.entryRecord(), world.todoRecord()});
        ActionSync::keepLostRecords(world.db(), keep, receipt, true);
    });

    EXPECT_EQ(receipt.kept, 1);
    const std::optional<TimeEntry> back = world.here.entry(world.entry.id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->planItemId, std::nullopt);
    EXPECT_EQ(back->projectId, world.project.id);
    EXPECT_EQ(back->endedAt, world.entry.endedAt);
    EXPECT_EQ(world.newInserts(mark),
              std::vector<std::string>{"time_entry todo.create 1 " + keepDevboxKey});
}

TEST(ActionSyncKeepTest, WithoutOwnRecordsNothingIsPutBack) {
    struct Case {
        std::string name;
        bool ownParents;  // this Mac made the company and the project, which are still there
    };
    const std::vector<Case> cases{{"no own records", false},
                                  {"own records that are still there", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeepWorld world;
        std::vector<ActionSync::Record> known;
        if (c.ownParents) known = {world.companyRecord(), world.projectRecord()};
        const ActionSync::KeepSet keep = world.capture(known);
        const std::int64_t before = world.actionCount();
        ActionSync::Receipt receipt;
        std::int64_t kept = -1;
        world.here.app->write([&] {
            world.dropInserts({world.todoRecord()});
            world.dropRows({world.todoRecord()});
            kept = ActionSync::keepLostRecords(world.db(), keep, receipt, true);
        });
        EXPECT_EQ(kept, 0);
        EXPECT_EQ(receipt, ActionSync::Receipt{});
        EXPECT_FALSE(ActionSync::currentRow(world.db(), world.todoRecord()).has_value());
        EXPECT_EQ(world.actionCount(), before - 1);
    }
}

}  // namespace keeptest
}  // namespace quib
