/*
 * Runs `company delete` and `project delete` against a seeded database and checks the printed
 * text, the exit code, the rows left and the actions logged. The fixture keeps one database handle
 * in `app` that the seed helpers write through; tests then run a command and read the outcome back
 * with rows(), storedEntry() and loggedSince(). Log checks take actions().size() after seeding, so
 * the seed's own actions stay out. Questions go through `confirm`, which answering() replaces with
 * a scripted reply. The last three tests check wording helpers and command specs without a
 * database.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "cli/CommandFixture.hpp"
#include "cli/commands/levels/Deleting.hpp"
#include "cli/lookup/LookupFixture.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/TimeEntry.hpp"
#include "services/CompanyService.hpp"
#include "services/PlanItemService.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::cli {
namespace {

using testing::at;

const std::string otherMac = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const std::string cannotBeUndone = " This cannot be undone. [y/N] ";
const std::string noTerminal =
    "error: Nothing was deleted: stdin is not a terminal, so there is no one to ask. Add --yes "
    "(-y) to delete without being asked.\n";

// Seeds through the core services on the data folder's database, so the delete commands are
// tried on data no other command of the tool made.
class Deleting : public testing::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        app = writable();
    }
    // Lets go of the database handle before the base fixture tears down, the reverse of the order
    // in SetUp().
    void TearDown() override {
        app.reset();
        CommandTest::TearDown();
    }

    // The first flag is false so that no General project comes with the company; tests that want
    // one add it themselves, which keeps the project counts in the expected texts exact.
    Company company(const std::string& name) const {
        return CompanyService(app).add(name, "#7C7CF0", "USD", std::nullopt, false, true, now);
    }
    void archive(const Company& company) const {
        Company edited = company;
        edited.isArchived = true;
        CompanyService(app).update(edited, company, now, Calendar::utc());
    }
    Project project(const Company& company, const std::string& name) const {
        return ProjectService(app).add(company.id, name, BillingType::hourly, 9500, 0, 0,
                                       std::nullopt, std::nullopt, now);
    }
    PlanItem todo(const Project& project, const std::string& title) const {
        return PlanItemService(app).add(title, project.id, DayKey::today(Calendar::utc(), now),
                                        now);
    }
    // Adds a finished entry. The id is wrapped in std::optional<Uuid> by hand because both
    // branches of ?: need a common type, and Uuid and std::nullopt have none.
    TimeEntry entry(const Project& project, const std::optional<PlanItem>& todo,
                    const std::string& from, const std::string& to) const {
        return TimeEntryService(app).add(project.id,
                                         todo ? std::optional<Uuid>(todo->id) : std::nullopt,
                                         at(from), at(to), std::nullopt, std::nullopt, now);
    }
    // A timer still running; a machine key makes it another machine's.
    TimeEntry running(const Project& project, const std::optional<PlanItem>& todo,
                      const std::string& from, std::optional<std::string> deviceKey = std::nullopt,
                      std::optional<std::string> agentSession = std::nullopt) const {
        // Filled in field by field, so that the device key and the agent session can be set at
        // will. endedAt is left alone, which is what keeps the timer running.
        TimeEntry e;
        e.id = Uuid::random();
        e.projectId = project.id;
        if (todo) e.planItemId = todo->id;
        e.startedAt = at(from);
        e.deviceKey = std::move(deviceKey);
        e.agentSession = std::move(agentSession);
        e.createdAt = e.updatedAt = e.startedAt;
        // The ActionScope gives the insert its kind in the log; expectOneGroup() takes the kind
        // "unscoped" as the sign of a write made without one.
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryStart,
                               [&] { insertRecord(app->writer(), e); });
        });
        return e;
    }

    // Archived rows count too, since there is no WHERE. The name is joined into the SQL because a
    // table name cannot be bound as a parameter; the tests pass literals.
    std::int64_t rows(const std::string& table) const {
        return openDatabase()->writer().scalarInteger("SELECT COUNT(*) FROM " + table);
    }
    std::optional<TimeEntry> storedEntry(const Uuid& id) const {
        auto db = openDatabase();
        return fetchRecord<TimeEntry>(db->writer(), columnValue(id));
    }
    // The actions a command logged: those after the first `before` of the log.
    std::vector<LoggedAction> loggedSince(std::size_t before) const {
        // `before` is capped at the length of the log: with 5 actions and a `before` of 7 the
        // range starts at the end and is empty, instead of starting past it.
        std::vector<LoggedAction> all = actions();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
    }
    // Every action of the command shares one group, its kinds are exactly the expected ones
    // and nothing was written outside a scope.
    void expectOneGroup(const std::vector<LoggedAction>& logged,
                        const std::set<std::string>& expected) const {
        // An empty log would skip the loop and its group checks. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_FALSE(logged.empty());
        std::set<std::string> kinds;
        for (const LoggedAction& action : logged) {
            kinds.insert(action.kind);
            ASSERT_TRUE(action.group.has_value());
            EXPECT_EQ(action.group, logged.front().group);
        }
        // The set holds each kind once, so three project deletions look like one: this shows which
        // kinds were logged, not how many actions of each.
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(kinds.count("unscoped"), 0u);
    }
    // A terminal that answers every question with `answer` and keeps the questions.
    std::shared_ptr<std::vector<std::string>> answering(bool answer) {
        // The list is shared because the lambda in `confirm` and the test both hold it, so the
        // test sees questions added later. A second call installs a new lambda with an empty list,
        // and the earlier list keeps what it had.
        auto asked = std::make_shared<std::vector<std::string>>();
        confirm = [asked, answer](const std::string& question) {
            asked->push_back(question);
            return answer;
        };
        return asked;
    }

    // Acme: Website with two to-dos and an hour tracked, an empty General, an archived Old.
    struct Acme {
        Company company;
        Project website, general, old;
        PlanItem fix;
    };
    Acme seedAcme() const {
        Acme acme;
        acme.company = company("Acme");
        acme.website = project(acme.company, "Website");
        acme.general = project(acme.company, "General");
        acme.old = project(acme.company, "Old");
        Project archived = acme.old;
        archived.isArchived = true;
        ProjectService(app).update(archived, acme.old, now, Calendar::utc());
        acme.fix = todo(acme.website, "Fix login");
        todo(acme.website, "Write copy");
        entry(acme.website, acme.fix, "2024-05-01 05:00:00.000", "2024-05-01 06:00:00.000");
        return acme;
    }

    std::shared_ptr<AppDatabase> app;
};

// Other and its project Kept are the control: the counts of 1 below are theirs, so a delete that
// reached past Acme would show as 0.
TEST_F(Deleting, CompanyDeleteWithForceAndYesTakesEverythingInOneGroup) {
    seedAcme();
    const Company other = company("Other");
    project(other, "Kept");
    const std::size_t before = actions().size();

    EXPECT_EQ(ok({"company", "delete", "Acme", "--force", "--yes"}),
              "Deleted: Acme (3 projects, 2 to-dos and 1 entry, 1h 00m tracked)\n");

    EXPECT_EQ(rows("company"), 1);
    EXPECT_EQ(rows("project"), 1);
    EXPECT_EQ(rows("plan_item"), 0);
    EXPECT_EQ(rows("time_entry"), 0);
    expectOneGroup(loggedSince(before),
                   {"company.delete", "project.delete", "todo.delete", "entry.delete"});
}

// `confirm` stays as the fixture sets it. Both commands get past the --force rule, the first by
// the flag and the second because General is empty, so the question is the step that stops them.
TEST_F(Deleting, WithoutATerminalOnlyYesDeletes) {
    seedAcme();
    const std::size_t before = actions().size();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"company", "delete", "Acme", "--force"},
          std::vector<std::string>{"project", "delete", "General", "-c", "Acme"}}) {
        const CLIResult result = run(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, noTerminal);
    }
    EXPECT_EQ(rows("company"), 1);
    EXPECT_EQ(rows("project"), 3);
    EXPECT_EQ(actions().size(), before);

    EXPECT_EQ(ok({"project", "delete", "General", "-cAcme", "-y"}),
              "Deleted: Acme · General (0 to-dos and 0 entries)\n");
    EXPECT_EQ(rows("project"), 2);
}

// --force allows the removal of to-dos and entries but does not answer the question, so a "no"
// still ends the command with exit code 1 and leaves the rows alone.
TEST_F(Deleting, TheQuestionNamesWhatGoesAndANoChangesNothing) {
    seedAcme();
    const auto asked = answering(false);
    const std::size_t before = actions().size();

    const CLIResult declined = run({"project", "delete", "Website", "--force"});
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_EQ(declined.standardError, "error: Nothing was deleted.\n");
    ASSERT_EQ(asked->size(), 1u);
    EXPECT_EQ(asked->front(),
              "Delete Acme · Website with 2 to-dos and 1 entry, 1h 00m tracked?" + cannotBeUndone);
    EXPECT_EQ(rows("plan_item"), 2);
    EXPECT_EQ(actions().size(), before);

    const auto yes = answering(true);
    EXPECT_EQ(ok({"project", "delete", "Website", "--force"}),
              "Deleted: Acme · Website (2 to-dos and 1 entry, 1h 00m tracked)\n");
    EXPECT_EQ(yes->size(), 1u);
    EXPECT_EQ(rows("plan_item"), 0);
    expectOneGroup(loggedSince(before), {"project.delete", "todo.delete", "entry.delete"});
}

TEST_F(Deleting, YesAsksNothing) {
    seedAcme();
    const auto asked = answering(false);
    EXPECT_EQ(ok({"project", "delete", "General", "-c", "Acme", "--yes"}),
              "Deleted: Acme · General (0 to-dos and 0 entries)\n");
    EXPECT_TRUE(asked->empty());
}

TEST_F(Deleting, ToDosOrEntriesNeedForceAndTheRefusalNeverAsks) {
    seedAcme();
    // Consent is ready here, so the missing --force alone is what stops both commands.
    const auto asked = answering(true);
    const CLIResult project = run({"project", "delete", "Website"});
    EXPECT_EQ(project.exitCode, 1);
    EXPECT_EQ(project.standardError,
              "error: Deleting Website removes 2 to-dos and 1 entry, 1h 00m tracked. Archive it "
              "instead to keep the history, or add --force to delete it all.\n");

    // --yes skips the question but does not stand in for --force. The name is typed in lower case,
    // while the message uses the stored spelling.
    const CLIResult company = run({"company", "delete", "acme", "--yes"});
    EXPECT_EQ(company.exitCode, 1);
    EXPECT_EQ(company.standardError,
              "error: Deleting Acme removes 3 projects, 2 to-dos and 1 entry, 1h 00m tracked. "
              "Archive it instead to keep the history, or add --force to delete it all.\n");

    EXPECT_TRUE(asked->empty());
    EXPECT_EQ(rows("project"), 3);
    EXPECT_EQ(rows("time_entry"), 1);
}

// Projects alone do not call for --force; to-dos and entries do. The message still counts the
// project that goes with the company.
TEST_F(Deleting, AnEmptyCompanyGoesWithoutForceAndStillCountsItsProjects) {
    const Company acme = company("Acme");
    project(acme, "General");
    EXPECT_EQ(ok({"company", "delete", "Acme", "-y"}),
              "Deleted: Acme (1 project, 0 to-dos and 0 entries)\n");
    EXPECT_EQ(rows("company"), 0);
    EXPECT_EQ(rows("project"), 0);
}

TEST_F(Deleting, AnArchivedCompanyIsMarkedOnlyInTheQuestion) {
    const Company acme = company("Acme");
    project(acme, "General");
    archive(acme);
    const auto asked = answering(true);
    EXPECT_EQ(ok({"company", "delete", "Acme"}),
              "Deleted: Acme (1 project, 0 to-dos and 0 entries)\n");
    ASSERT_EQ(asked->size(), 1u);
    EXPECT_EQ(asked->front(),
              "Delete Acme (archived) with 1 project, 0 to-dos and 0 entries?" + cannotBeUndone);
}

TEST_F(Deleting, OnlyAWholeNameOrAnIdFindsTheRecord) {
    const Acme acme = seedAcme();
    company("Acorn");

    // Both flags are given, so only the lookup can refuse. Exit code 2 marks a name that was not
    // found, against 1 for a refusal or an ambiguous name.
    const CLIResult part = run({"project", "delete", "Web", "-f", "-y"});
    EXPECT_EQ(part.exitCode, 2);
    EXPECT_EQ(part.standardError,
              "error: No project is called \"Web\"; delete takes the whole name or the id. "
              "\"Web\" is part of 1 project name.\n  Acme · Website\n");

    const CLIResult companies = run({"company", "delete", "Ac", "-f", "-y"});
    EXPECT_EQ(companies.exitCode, 2);
    EXPECT_EQ(companies.standardError,
              "error: No company is called \"Ac\"; delete takes the whole name or the id. "
              "\"Ac\" is part of 2 company names.\n  Acme\n  Acorn\n");

    // The first three letters are refused even where they fit one name alone.
    const CLIResult three = run({"company", "delete", "Aco", "-y"});
    EXPECT_EQ(three.exitCode, 2);
    EXPECT_NE(three.standardError.find("\"Aco\" is part of 1 company name."), std::string::npos);

    const CLIResult json = run({"project", "delete", "Web", "-y", "--json"});
    EXPECT_EQ(json.exitCode, 2);
    // The two streams are joined so that the parse works whichever of them carries the JSON; stray
    // text on the other one would break it.
    const Json failure = parseJson(json.standardOutput + json.standardError);
    EXPECT_EQ(failure["code"], 2);
    EXPECT_EQ(failure["candidates"], Json::array({"Acme · Website"}));
    EXPECT_EQ(rows("project"), 3);

    // Whole names in any case and with blanks around them, and eight digits of an id.
    EXPECT_EQ(ok({"project", "delete", "  general ", "-y"}),
              "Deleted: Acme · General (0 to-dos and 0 entries)\n");
    // The text of an id has eight hex digits before its first dash, so this is the whole first
    // block. Old is archived and is still found by it.
    const std::string prefix = acme.old.id.text().substr(0, 8);
    EXPECT_EQ(ok({"project", "delete", prefix, "-y"}),
              "Deleted: Acme · Old (0 to-dos and 0 entries)\n");
    // General and Old are gone by now, so the company is left with Website alone: 1 project with
    // its 2 to-dos and 1 entry. Reordering these deletes changes the expected totals.
    EXPECT_EQ(ok({"company", "delete", acme.company.id.text().substr(0, 8), "-f", "-y"}),
              "Deleted: Acme (1 project, 2 to-dos and 1 entry, 1h 00m tracked)\n");
}

TEST_F(Deleting, TwoRecordsOfTheSameNameAskForTheId) {
    company("Acme");
    company("Acme");
    const CLIResult result = run({"company", "delete", "Acme", "-y"});
    EXPECT_EQ(result.exitCode, 1);
    // rfind with position 0 can match only at the very start, so this pins the opening line and
    // leaves the text after it open.
    EXPECT_EQ(result.standardError.rfind(
                  "error: \"Acme\" matches 2 companies exactly; retry with the id of the one you "
                  "mean.\n",
                  0),
              0u)
        << result.standardError;
    EXPECT_EQ(rows("company"), 2);
}

// The expected durations put `now` at 07:00:00: 06:14:50 plus 00:45:10 and 06:56:55 plus 00:03:05
// both end there. Website owns two entries, 00:45:10 and the agent's 01:00:00, which add up to
// 01:45:10 and print as 1h 45m. The two timers named are a different pair: the user's own in
// Website and the one filed under Design.
TEST_F(Deleting, TimersTheDeleteEndsAreNamedEverywhere) {
    const Company acme = company("Acme");
    const Project website = project(acme, "Website");
    const Project design = project(acme, "Design");
    const PlanItem fix = todo(website, "Fix login");
    const TimeEntry here = running(website, fix, "2024-05-01 06:14:50.000");
    // Filed under Design but tied to a to-do of Website: ended too, and kept.
    const TimeEntry elsewhere = running(design, fix, "2024-05-01 06:56:55.000", otherMac);
    // An agent's session counts as an entry but is no timer of the user.
    running(website, std::nullopt, "2024-05-01 06:00:00.000", std::nullopt, "session-1");

    const auto asked = answering(false);
    const CLIResult refused = run({"project", "delete", "Website"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError,
              "error: Deleting Website removes 1 to-do and 2 entries, 1h 45m tracked, and ends 2 "
              "running timers (Acme · Website · Fix login, 00:45:10; Acme · Design · Fix login, "
              "00:03:05). Archive it instead to keep the history, or add --force to delete it "
              "all.\n");

    const CLIResult declined = run({"project", "delete", "Website", "-f"});
    EXPECT_EQ(declined.exitCode, 1);
    ASSERT_EQ(asked->size(), 1u);
    EXPECT_EQ(asked->front(),
              "Delete Acme · Website with 1 to-do and 2 entries, 1h 45m tracked, ending 2 running "
              "timers (Acme · Website · Fix login, 00:45:10; Acme · Design · Fix login, "
              "00:03:05)?" +
                  cannotBeUndone);

    const std::size_t before = actions().size();
    EXPECT_EQ(ok({"project", "delete", "Website", "-f", "-y"}),
              "Deleted: Acme · Website (1 to-do and 2 entries, 1h 45m tracked); stopped 2 "
              "timers:\n  Acme · Website · Fix login (00:45:10)\n  Acme · Design · Fix login "
              "(00:03:05), started on another Mac\n");

    // The two timers end differently. The one filed under Website is deleted with it; the one
    // under Design survives, stopped at `now` and without its to-do, which accounts for entry.stop
    // and entry.unlink in the log.
    EXPECT_FALSE(storedEntry(here.id));
    const std::optional<TimeEntry> kept = storedEntry(elsewhere.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->endedAt, now);
    EXPECT_EQ(kept->planItemId, std::nullopt);
    EXPECT_EQ(rows("time_entry"), 1);
    expectOneGroup(loggedSince(before),
                   {"project.delete", "todo.delete", "entry.delete", "entry.stop", "entry.unlink"});
}

// Design's timer has no to-do here, so deleting Website leaves it running, unlike the timer above
// that was tied to a to-do of Website. It ends only when the company goes.
TEST_F(Deleting, JsonCarriesWhatWasRemovedAndTheStoppedTimers) {
    const Company acme = company("Acme");
    const Project website = project(acme, "Website");
    const Project design = project(acme, "Design");
    const PlanItem fix = todo(website, "Fix login");
    entry(website, fix, "2024-05-01 05:00:00.000", "2024-05-01 06:00:00.000");
    running(design, std::nullopt, "2024-05-01 06:56:55.000", otherMac);

    const Json project = okJson({"project", "delete", "Website", "-f", "-y"});
    EXPECT_EQ(project["name"], "Website");
    EXPECT_EQ(project["company"], "Acme");
    // The project being deleted is not counted itself, hence 0 projects; the hour from 05:00 to
    // 06:00 gives the 3600 seconds.
    EXPECT_EQ(project["removed"], Json({{"projects", 0},
                                        {"todos", 1},
                                        {"entries", 1},
                                        {"trackedSeconds", 3600},
                                        {"trackedDuration", "01:00:00"}}));
    EXPECT_EQ(project["stopped"], Json::array());
    EXPECT_FALSE(project.contains("unchanged"));

    const Json company = okJson({"company", "delete", "Acme", "-f", "-y"});
    EXPECT_EQ(company["name"], "Acme");
    EXPECT_EQ(company["removed"]["projects"], 1);
    EXPECT_EQ(company["removed"]["entries"], 1);
    // 06:56:55 to 07:00:00 is 3 minutes and 5 seconds: 3 * 60 + 5 = 185.
    EXPECT_EQ(company["removed"]["trackedSeconds"], 185);
    EXPECT_EQ(company["removed"]["trackedDuration"], "00:03:05");
    ASSERT_EQ(company["stopped"].size(), 1u);
    const Json& stopped = company["stopped"][0];
    EXPECT_EQ(stopped["project"], "Design");
    EXPECT_EQ(stopped["onAnotherMac"], true);
    EXPECT_EQ(stopped["running"], false);
    EXPECT_EQ(stopped["duration"], "00:03:05");
    EXPECT_FALSE(company.contains("unchanged"));
    EXPECT_EQ(rows("company"), 0);
}

TEST(DeletionSummary, CountsAndTrackedTime) {
    // Custom words for the project level alone: the last two cases show that to-dos and entries
    // keep their default words and that the count picks singular or plural.
    LevelNames own;
    own.preset = LevelNames::Preset::custom;
    own.custom[LevelNames::Level::project] = {"Gig", "Gigs"};
    // `impact` lists projects, to-dos, entries and tracked seconds in that order; `withProjects`
    // decides whether the first number is printed.
    struct Case {
        DeletionImpact impact;
        bool withProjects;
        LevelNames names;
        std::string expected;
    };
    // The seconds sit at the edges of the format: 0.9 prints no tracked part, 59 stays in seconds,
    // 60 turns to minutes and 3600 to hours with two-digit minutes. 15000 is 4 * 3600 + 600, so 4h
    // 10m.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, false, {}, "0 to-dos and 0 entries"},
        {{2, 5, 12, 0}, true, {}, "2 projects, 5 to-dos and 12 entries"},
        {{1, 1, 1, 0.9}, true, {}, "1 project, 1 to-do and 1 entry"},
        {{0, 0, 1, 59}, false, {}, "0 to-dos and 1 entry, 59s tracked"},
        {{0, 0, 1, 60}, false, {}, "0 to-dos and 1 entry, 1m tracked"},
        {{0, 0, 1, 3600}, false, {}, "0 to-dos and 1 entry, 1h 00m tracked"},
        {{0, 3, 12, 15000}, false, {}, "3 to-dos and 12 entries, 4h 10m tracked"},
        {{1, 0, 0, 0}, true, own, "1 Gig, 0 to-dos and 0 entries"},
        {{3, 0, 0, 0}, true, own, "3 Gigs, 0 to-dos and 0 entries"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deletionSummary(c.impact, c.names, c.withProjects), c.expected);
    }
}

// The phrase brings its own leading comma and is empty without timers, so it can follow a summary
// with no check. The second argument supplies the verb, which differs between the question and the
// refusal.
TEST(EndedTimersPhrase, NamesEachTimerWithItsDuration) {
    EntryDTO website;
    website.company = "Acme";
    website.project = "Website";
    website.duration = "00:45:10";
    EntryDTO design = website;
    design.project = "Design";
    design.duration = "00:03:05";

    EXPECT_EQ(endedTimersPhrase({}, "ending"), "");
    EXPECT_EQ(endedTimersPhrase({website}, "ending"),
              ", ending 1 running timer (Acme · Website, 00:45:10)");
    EXPECT_EQ(endedTimersPhrase({website, design}, "and ends"),
              ", and ends 2 running timers (Acme · Website, 00:45:10; Acme · Design, 00:03:05)");
}

// The padding in the examples is part of the check: "--force" with 3 blanks and "-f -y" with 5 are
// both 10 characters wide, so the two # signs line up.
TEST(DeleteCommands, DeclareTheirArgumentsAndExamples) {
    const CommandSpec company = companyDeleteSpec();
    EXPECT_EQ(company.abstract, "Delete a company with its projects, to-dos and time entries.");
    EXPECT_NE(company.discussion.find("\n\nEXAMPLES:\n  quib-cli company delete Acme --force   "
                                      "# with everything in it\n  quib-cli company delete Acme "
                                      "-f -y     # the same, without the question"),
              std::string::npos);
    const CommandSpec project = projectDeleteSpec();
    EXPECT_EQ(project.abstract, "Delete a project with its to-dos and time entries.");
    EXPECT_NE(project.discussion.find("archive the project instead to keep its history."),
              std::string::npos);
    std::set<std::string> keys;
    for (const ArgumentSpec& argument : project.arguments) keys.insert(argument.key);
    EXPECT_EQ(keys,
              (std::set<std::string>{"project", "company", "force", "yes", "json", "dataDir"}));
    // A delete writes, but must not make a database where there is none.
    EXPECT_TRUE(project.switches.writes);
    EXPECT_FALSE(project.switches.createsDatabase);
}

}  // namespace
}  // namespace quib::cli
