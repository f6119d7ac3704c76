/*
 * Builds output records for time entries and to-dos from seeded rows and checks the JSON fields
 * and labels that come out. Rows are seeded first, then a snapshot of the day is taken and handed
 * to the record builder, so times and money depend on the snapshot's fixed clock. The label tests
 * at the end need no database and pass plain lists instead.
 */
#include "cli/lookup/OutputRecordBuilders.hpp"

#include <gtest/gtest.h>

#include "cli/lookup/EntryLabels.hpp"
#include "cli/lookup/LookupFixture.hpp"
#include "support/Json.hpp"

namespace quib::cli {
namespace {

using testing::at;

class OutputRecordBuildersTest : public testing::LookupDatabaseTest {
protected:
    // Running entries are measured up to this instant, so changing it shifts the expected seconds,
    // durations and earnings below.
    Instant now = at("2026-03-10 09:30:00.000");
    // Reads the seeded data, so tests call it after their rows are in place. With billing off, the
    // records leave out billing type and earnings.
    DaySnapshot take(bool billing = true) {
        return DaySnapshot::make(app, now, utc, billing, LevelNames::freelancer());
    }
};

TEST_F(OutputRecordBuildersTest, EntryRecordOfARunningTimerWithMoney) {
    Company acme = seedCompany("Acme", 0, false, std::nullopt, "eur");
    // The rate is in minor units per hour: 08:00 to 09:30 is 5400 seconds, and 1.5 x 6000 gives
    // the 9000 expected below.
    Project site = seedProject(acme, "Site", BillingType::hourly, 6000);
    PlanItem todo = seedTodo(site, "Login");
    TimeEntry entry = seedEntry(site, at("2026-03-10 08:00:00.000"), std::nullopt, todo.id);

    EntryDTO dto = entryDTO(entry, take());
    const Json json = dto.toJson("UTC");
    EXPECT_EQ(json["company"], "Acme");
    EXPECT_EQ(json["companyId"], acme.id.text());
    EXPECT_EQ(json["project"], "Site");
    EXPECT_EQ(json["todo"], "Login");
    EXPECT_EQ(json["todoId"], todo.id.text());
    EXPECT_EQ(json["running"], true);
    EXPECT_EQ(json["seconds"], 5400);
    EXPECT_EQ(json["duration"], "01:30:00");
    EXPECT_EQ(json["billingType"], "hourly");
    EXPECT_EQ(json["earned"]["amountMinor"], 9000);
    EXPECT_EQ(json["earned"]["currency"], "EUR");
    // Values that do not apply are left out of the JSON altogether, not written as null or false,
    // so a reader has to test for the key.
    EXPECT_FALSE(json.contains("endedAt"));
    EXPECT_FALSE(json.contains("archived"));
    EXPECT_FALSE(json.contains("agent"));
    EXPECT_EQ(label(dto), "Acme \u00B7 Site \u00B7 Login");

    const Json quiet = entryDTO(entry, take(false)).toJson("UTC");
    EXPECT_FALSE(quiet.contains("billingType"));
    EXPECT_FALSE(quiet.contains("earned"));
}

TEST_F(OutputRecordBuildersTest, FlatProjectsEarnNothingPerEntryAndAgentsAreNamed) {
    Company agent = seedCompany("Claude Code", 0, false, "claude");
    // A retainer is not paid by the hour, so the record names the billing type but has no earned
    // amount for a single entry.
    Project repo = seedProject(agent, "repo", BillingType::monthlyRetainer);
    TimeEntry entry = seedEntry(repo, at("2026-03-10 08:00:00.000"), at("2026-03-10 09:00:00.000"));
    const Json json = entryDTO(entry, take()).toJson("UTC");
    EXPECT_EQ(json["billingType"], "monthlyRetainer");
    EXPECT_FALSE(json.contains("earned"));
    EXPECT_EQ(json["agent"], "claude");
    EXPECT_EQ(json["seconds"], 3600);
    EXPECT_TRUE(json.contains("endedAt"));
    EXPECT_EQ(label(entryDTO(entry, take())), "Claude Code \u00B7 repo");
}

TEST_F(OutputRecordBuildersTest, MissingProjectShowsQuestionMarks) {
    DaySnapshot s = take();
    TimeEntry entry;
    entry.id = Uuid::random();
    // No project has this random id, so the record has to be built without a project or a company.
    entry.projectId = Uuid::random();
    entry.startedAt = at("2026-03-10 08:00:00.000");
    entry.endedAt = at("2026-03-10 08:10:00.000");
    EntryDTO first = entryDTO(entry, s);
    EntryDTO second = entryDTO(entry, s);
    EXPECT_EQ(first.company, "?");
    EXPECT_EQ(first.project, "?");
    EXPECT_EQ(first.billingType, "?");
    EXPECT_FALSE(first.earned);
    // With no company to take an id from, each call yields a different one. Such ids cannot show
    // that two entries belong together.
    EXPECT_NE(first.companyId, second.companyId);
    EXPECT_EQ(first.seconds, 600);
}

TEST_F(OutputRecordBuildersTest, ToDoRecordWithTodaysTime) {
    Company acme = seedCompany("Acme");
    // The project is archived, not the to-do; the record's archived flag below comes from here.
    Project shelved = seedProject(acme, "Shelved", BillingType::hourly, 0, true);
    PlanItem todo = seedTodo(shelved, "Write", "2026-03-10");
    seedEntry(shelved, at("2026-03-10 07:00:00.000"), at("2026-03-10 07:45:00.000"), todo.id);
    seedEntry(shelved, at("2026-03-10 09:00:00.000"), std::nullopt, todo.id);

    const Json json = todoDTO(todo, take()).toJson("UTC");
    EXPECT_EQ(json["title"], "Write");
    EXPECT_EQ(json["company"], "Acme");
    EXPECT_EQ(json["project"], "Shelved");
    EXPECT_EQ(json["plannedDay"], "2026-03-10");
    EXPECT_EQ(json["done"], false);
    EXPECT_EQ(json["running"], true);
    // The finished entry adds 45 minutes and the running one 30, from 09:00 to now, which makes
    // 4500 seconds or 01:15:00.
    EXPECT_EQ(json["secondsToday"], 45 * 60 + 30 * 60);
    EXPECT_EQ(json["durationToday"], "01:15:00");
    EXPECT_EQ(json["archived"], true);
    EXPECT_FALSE(json.contains("completedAt"));
}

TEST(EntryLabelsTest, ProjectAndToDoLabels) {
    Company acme;
    acme.id = Uuid::random();
    acme.name = "Acme";
    Project site;
    site.id = Uuid::random();
    site.companyId = acme.id;
    site.name = "Site";
    PlanItem todo;
    todo.projectId = site.id;
    todo.title = "Login";
    todo.plannedDay = "2026-03-10";

    EXPECT_EQ(entryProjectLabel(site, {acme}), "Acme \u00B7 Site");
    // An unknown company becomes a question mark and the project's own name is kept.
    EXPECT_EQ(entryProjectLabel(site, {}), "? \u00B7 Site");
    Company archived = acme;
    archived.isArchived = true;
    EXPECT_EQ(entryProjectLabel(site, {archived}), "Acme \u00B7 Site (archived)");
    EXPECT_EQ(entryTodoLabel(todo, {site}, {acme}),
              "Login \u00B7 Acme \u00B7 Site \u00B7 2026-03-10");
    // Without the project its company cannot be reached either, even though it is in the list, so
    // one question mark stands for both.
    EXPECT_EQ(entryTodoLabel(todo, {}, {acme}), "Login \u00B7 ? \u00B7 2026-03-10");
}

}  // namespace
}  // namespace quib::cli
