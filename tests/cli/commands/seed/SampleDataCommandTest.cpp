/*
 * Runs `seed-sample-data` through the command line on a data folder that starts without a
 * database, then reads the database directly to see which rows and logged actions the run left.
 * The command writes only when it finds no company or other data there, so a test that needs a
 * fresh seed first deletes the data folder. The clock, zone and environment of a run come from the
 * fixture's members and must be set before the run. The last two tests seed nothing and check the
 * help and the command's spec instead.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "actionlog/ActionScope.hpp"
#include "cli/CommandFixture.hpp"
#include "cli/commands/seed/SampleDataCommand.hpp"
#include "cli/lookup/LookupFixture.hpp"
#include "database/RecordAccess.hpp"
#include "model/Agent.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/PlanItem.hpp"
#include "model/TimeEntry.hpp"
#include "services/AgentService.hpp"
#include "services/SampleData.hpp"
#include "settings/AppDefaults.hpp"

namespace quib::cli {
namespace {

using testing::at;

// Adds row counts and hand-made databases to the common command fixture.
class SampleDataCommandTest : public testing::CommandTest {
protected:
    // The table name is joined into the SQL, since a name can't be bound as a parameter; pass
    // literals only.
    std::int64_t rows(const std::string& table) const {
        return openDatabase()->writer().scalarInteger("SELECT COUNT(*) FROM " + table);
    }
    // A database in the data folder holding what `prepare` writes, made without the tool.
    template <class Prepare>
    void prepareDatabase(Prepare&& prepare) const {
        prepare(writable());
    }
};

TEST_F(SampleDataCommandTest, AFolderWithoutADatabaseGetsOneWithTheSampleData) {
    // Guards the test's premise: without it, a database left by the fixture would make the later
    // check on its existence worthless.
    ASSERT_FALSE(databaseExists());
    const CLIResult result = run({"seed-sample-data"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "Seeded sample data.\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(databaseExists());

    // These totals come from the seeding code's own constants, while the to-do counts below are
    // literals and must be changed by hand with the sample set.
    EXPECT_EQ(rows("company"), SampleData::companyCount);
    EXPECT_EQ(rows("project"), SampleData::projectCount);
    // The 92 sample to-dos, and the 16 link to-dos the group's end books the linked
    // repository's agent time on under "Website".
    EXPECT_EQ(rows("plan_item"), 92 + 16);
    EXPECT_EQ(rows("repository_link"), 1);

    // The whole set is one change group, and nothing was written outside a scope.
    std::set<std::string> groups;
    // Counts just the to-dos logged in the foreground. The table holds 108 rows, but the log must
    // show 92 created this way, which keeps the link to-dos apart.
    int sampleToDos = 0;
    for (const LoggedAction& action : actions()) {
        EXPECT_NE(action.kind, "unscoped");
        // `machine.announce` is left out, as it is not part of the seeding's group. An action
        // without a group adds an empty string, which next to the real group makes two and fails
        // the check.
        if (action.kind != "machine.announce") groups.insert(action.group.value_or(""));
        if (action.kind == "todo.create" && !action.background) ++sampleToDos;
    }
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(sampleToDos, 92);
}

// Finding data is no failure: the exit code stays 0 and only the message differs. Equal counts of
// log actions and entries before and after show that the second run wrote neither.
TEST_F(SampleDataCommandTest, TheSecondRunFindsTheDatabaseNotEmpty) {
    EXPECT_EQ(ok({"seed-sample-data"}), "Seeded sample data.\n");
    const std::size_t logged = actions().size();
    const std::int64_t entries = rows("time_entry");

    const CLIResult again = run({"seed-sample-data"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.standardOutput, "Database is not empty; nothing seeded.\n");
    EXPECT_EQ(again.standardError, "");
    EXPECT_EQ(actions().size(), logged);
    EXPECT_EQ(rows("time_entry"), entries);
}

// The order matters: the first call seeds the folder, and the second finds it filled.
TEST_F(SampleDataCommandTest, JSONSaysWhetherThisRunSeeded) {
    EXPECT_EQ(okJson({"seed-sample-data"}), (Json{{"seeded", true}}));
    EXPECT_EQ(okJson({"seed-sample-data"}), (Json{{"seeded", false}}));
}

// A company hidden by archiving or one that belongs to an agent is enough to stop the seeding,
// even with no projects, to-dos or entries beside it.
TEST_F(SampleDataCommandTest, AnyCompanyAtAllLeavesTheDatabaseAsItIs) {
    struct Case {
        const char* name;
        bool archived;
        bool agent;
    };
    for (const Case& c : {Case{"archived", true, false}, Case{"agent's own", false, true}}) {
        SCOPED_TRACE(c.name);
        // The first case leaves its company behind; without this the second would start with it
        // and the count of one company would fail.
        std::filesystem::remove_all(dataDir);
        prepareDatabase([&](const std::shared_ptr<AppDatabase>& db) {
            if (c.agent) {
                // The service makes the agent's company itself, and the early return keeps the
                // ordinary one out, so each case has exactly one company.
                AgentService(db).ensureCompany(Agent::claude(), now);
                return;
            }
            Company old;
            old.id = Uuid::random();
            old.name = "Old client";
            old.colorHex = "#336699";
            old.currencyCode = "USD";
            old.isArchived = c.archived;
            old.archivedAt = now;
            old.createdAt = old.updatedAt = now;
            db->write([&] {
                // Written inside an action scope, so the log records it as a normal company
                // creation.
                ActionScope::scope(db->writer(), ActionKind::companyCreate,
                                   [&] { insertRecord(db->writer(), old); });
            });
        });
        // Taken after the preparation, whose own actions are in the log too; only what the command
        // adds could change it.
        const std::size_t logged = actions().size();

        const CLIResult result = run({"seed-sample-data"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "Database is not empty; nothing seeded.\n");
        EXPECT_EQ(rows("company"), 1);
        // Counts can't be negative, so a sum of 0 means that all three tables are empty.
        EXPECT_EQ(rows("project") + rows("plan_item") + rows("time_entry"), 0);
        EXPECT_EQ(actions().size(), logged);
        EXPECT_EQ(okJson({"seed-sample-data"}), (Json{{"seeded", false}}));
    }
}

TEST_F(SampleDataCommandTest, TheTimeEndsAtTheRunsNowInDaysOfItsCalendar) {
    zone = "Asia/Tokyo";
    now = at("2024-05-01 06:00:00.000");  // 15:00 on Wednesday 1 May in Tokyo
    ok({"seed-sample-data"});
    const Calendar tokyo("Asia/Tokyo");
    auto db = openDatabase();

    const auto entries = fetchRecords<TimeEntry>(db->writer());
    ASSERT_FALSE(entries.empty());
    Instant latest = entries.front().startedAt;
    for (const TimeEntry& e : entries) {
        // No entry may be left running, and none may end after the run's `now`. The loop also
        // finds the latest end, compared below.
        ASSERT_TRUE(e.endedAt);
        EXPECT_LE(*e.endedAt, now);
        latest = std::max(latest, *e.endedAt);
    }
    // "File expenses" ran 13:00 to 13:41 Tokyo time today.
    EXPECT_EQ(latest, at("2024-05-01 04:41:00.000"));

    // The past work keeps Tokyo's wall clock and is planned for Tokyo's days.
    const auto planned = fetchRecords<PlanItem>(db->writer(), "\"title\" = 'Plan the week'");
    // One such to-do for each of the eight weeks of sample time, each with a single entry.
    ASSERT_EQ(planned.size(), 8u);
    for (const PlanItem& item : planned) {
        const auto spans =
            fetchRecords<TimeEntry>(db->writer(), "\"planItemId\" = ?", {columnValue(item.id)});
        ASSERT_EQ(spans.size(), 1u);
        // Read in Tokyo's calendar: 08:30 there is 23:30 UTC on the day before, so days cut in UTC
        // would give a wrong planned day below.
        const CivilDateTime start = tokyo.fields(spans[0].startedAt);
        EXPECT_EQ(start.weekday, 2);
        EXPECT_EQ(start.hour, 8);
        EXPECT_EQ(start.minute, 30);
        EXPECT_EQ(item.plannedDay, DayKey(spans[0].startedAt, tokyo).string());
    }
}

TEST_F(SampleDataCommandTest, EntriesRecordTheRunsZoneOnlyWhenTZAgreesWithIt) {
    // Days are cut in Berlin's zone; the entries record the zone the run was given.
    AppDefaults::sharedStore(environment).setString("dayTimeZone", "Europe/Berlin");
    zone = "Asia/Tokyo";
    // Gives the distinct zones over all entries, with "(none)" for a null. It opens the database
    // at each call because the folder is replaced between runs. Comparing whole sets also shows
    // that no entry differs from the rest.
    auto zones = [&] {
        std::set<std::string> found;
        for (const Row& row : openDatabase()->writer().query(
                 "SELECT DISTINCT COALESCE(startZone, '(none)') AS zone FROM time_entry"))
            found.insert(row.text("zone"));
        return found;
    };
    ok({"seed-sample-data"});
    EXPECT_EQ(zones(), (std::set<std::string>{"Asia/Tokyo"}));

    std::filesystem::remove_all(dataDir);
    // The colon and path are another way to write TZ; the zone it names still has to be recognised
    // as Asia/Tokyo.
    environment["TZ"] = ":/usr/share/zoneinfo/Asia/Tokyo";
    ok({"seed-sample-data"});
    EXPECT_EQ(zones(), (std::set<std::string>{"Asia/Tokyo"}));

    std::filesystem::remove_all(dataDir);
    // A TZ that names no known zone doesn't stop the seeding; the entries are just stored without
    // a zone.
    environment["TZ"] = "Nowhere/Atlantis";
    ok({"seed-sample-data"});
    EXPECT_EQ(zones(), (std::set<std::string>{"(none)"}));
}

TEST_F(SampleDataCommandTest, HiddenFromTheToolsHelpYetDescribedWhenNamed) {
    const CLIResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.standardOutput.find("seed-sample-data"), std::string::npos);

    const CLIResult own = run({"seed-sample-data", "--help"});
    EXPECT_EQ(own.exitCode, 0);
    EXPECT_EQ(own.standardOutput.rfind("OVERVIEW: Fill an empty database with sample clients", 0),
              0u);
    EXPECT_NE(own.standardOutput.find("EXAMPLES:\n  quib-cli seed-sample-data --data-dir "
                                      "~/quib-try\n  quib-cli status --data-dir ~/quib-try"),
              std::string::npos);
    // Asking for help must not create the database, although the command's spec says that it
    // creates one.
    EXPECT_FALSE(databaseExists());
}

// Reads the spec directly, without a run, so the switches that decide how the database is opened
// are checked by themselves.
TEST_F(SampleDataCommandTest, TheSpecTakesOnlyTheCommonOptionsAndCreatesTheDatabase) {
    const CommandSpec spec = seedSampleDataSpec();
    EXPECT_EQ(spec.name, "seed-sample-data");
    EXPECT_TRUE(spec.hidden);
    EXPECT_TRUE(spec.switches.createsDatabase);
    EXPECT_TRUE(spec.switches.writes);
    EXPECT_TRUE(spec.switches.migrates);
    EXPECT_FALSE(spec.switches.skipsCompaction);
    std::set<std::string> keys;
    for (const ArgumentSpec& argument : spec.arguments) {
        EXPECT_NE(argument.kind, ArgumentSpec::Kind::positional);
        keys.insert(argument.key);
    }
    EXPECT_TRUE(keys.count("json"));
    EXPECT_TRUE(keys.count("dataDir"));
    // The whole text is compared, so any change to the command's description has to be made here
    // too.
    EXPECT_EQ(spec.discussion,
              "For trying quib-cli out on a folder of its own: three sample clients in two "
              "currencies, their projects and to-dos, eight weeks of tracked time and an agent's "
              "sessions. A database that already has anything in it is left as it is.\n\n"
              "EXAMPLES:\n  quib-cli seed-sample-data --data-dir ~/quib-try\n  quib-cli status "
              "--data-dir ~/quib-try");
}

}  // namespace
}  // namespace quib::cli
