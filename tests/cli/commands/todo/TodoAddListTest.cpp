// `todo add` and `todo list` run whole through the frame.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TodoCommandsFixture.hpp"
#include "settings/AddToDoDefault.hpp"
#include "settings/LevelNames.hpp"

namespace quib::cli::testing {
namespace {

using Level = LevelNames::Level;

// Adds a second project behind Website. Its sort order of 1 keeps Website the first project, which
// the fallback sentences below depend on.
class TodoAddTest : public TodoCommandTest {
protected:
    void SetUp() override {
        TodoCommandTest::SetUp();
        general = project("General");
        general.sortOrder = 1;
        seed(general);
    }
    Project general;
};

// With no timer running, the rule takes the project last added to if it is still active, and
// otherwise the first one. Each step changes one of these conditions, and the words in brackets
// show which branch was taken.
TEST_F(TodoAddTest, WithoutAProjectTheQuickAddRuleChoosesAndTheReplySaysWhich) {
    EXPECT_EQ(ok({"todo", "add", "Call", "the", "bank"}),
              "Added: Acme \u00B7 Website \u00B7 Call the bank (no --project given: used the "
              "first project)\n");
    EXPECT_EQ(ok({"todo", "add", "Invoice", "-p", "General"}),
              "Added: Acme \u00B7 General \u00B7 Invoice\n");
    // The explicit -p General is remembered in the preferences file, and the next add without a
    // project relies on that.
    EXPECT_EQ(AddToDoDefault::lastUsed(store()), general.id);
    EXPECT_EQ(ok({"todo", "add", "Pay"}),
              "Added: Acme \u00B7 General \u00B7 Pay (no --project given: used the project you "
              "last added to)\n");

    // Archived meanwhile: the first project again.
    ok({"project", "archive", "General"});
    EXPECT_EQ(ok({"todo", "add", "File"}),
              "Added: Acme \u00B7 Website \u00B7 File (no --project given: used the first "
              "project)\n");
}

TEST_F(TodoAddTest, TheNewestRunningTimerOfAnActiveProjectWins) {
    const PlanItem onGeneral = seededTodo("Plan", general);
    // Both timers are running. The one on General started later, 09:00 against 08:30, so General
    // wins although its to-do comes after Website's in project order.
    entry(onGeneral, clockAt("09:00"));
    entry(login, clockAt("08:30"));
    EXPECT_EQ(ok({"todo", "add", "Call"}),
              "Added: Acme \u00B7 General \u00B7 Call (no --project given: used the running "
              "timer's project)\n");

    // A later timer on an archived project is passed over; the last used project comes next.
    const Project old = seededProject("Old", acme, true);
    entry(seededTodo("Legacy", old), clockAt("10:00"));
    // General's 09:00 timer still runs, so the project alone would not show which rule applied;
    // the bracketed reason does. It also shows that the add of "Call" was remembered as the last
    // use, though no --project was given there.
    EXPECT_EQ(ok({"todo", "add", "Mail"}),
              "Added: Acme \u00B7 General \u00B7 Mail (no --project given: used the project you "
              "last added to)\n");
}

// Only active projects count. Globex goes from none, through an archived Blog that changes
// nothing, to Shop as the single choice.
TEST_F(TodoAddTest, ACompanyAloneStandsForItsOneActiveProject) {
    const Company globex = seededCompany("Globex");
    const CLIResult none = run({"todo", "add", "X", "-c", "Globex"});
    expectFailure(none, 1,
                  "error: Globex has no projects to add to; `quib-cli project add \"<name>\" "
                  "--company \"Globex\"` makes one.\n");
    seededProject("Blog", globex, true);
    seededProject("Shop", globex);
    EXPECT_EQ(ok({"todo", "add", "X", "-c", "Globex"}), "Added: Globex \u00B7 Shop \u00B7 X\n");

    // Docs brings Acme to three active projects. It shares Website's sort order, while General's 1
    // puts it last in the list.
    seededProject("Docs", acme);
    expectFailure(run({"todo", "add", "X", "-c", "Acme"}), 1,
                  "error: Acme has 3 projects; give --project too.\n  Acme \u00B7 Docs\n  "
                  "Acme \u00B7 Website\n  Acme \u00B7 General\n");
}

// The exit codes differ as well: a refused title gives 1, an unknown project 2. For the unknown
// project the expected text comes from a second run with a good title, so the test holds that a
// missing title changes nothing in that message.
TEST_F(TodoAddTest, TitleRefusalsComeInTheirOrder) {
    // A control character is refused before any project is looked for.
    expectFailure(run({"todo", "add", "Fix\tit", "-p", "Nowhere"}), 1,
                  "error: The title can't contain a tab (U+0009).\n");
    // A blank title only after the project was found.
    expectFailure(run({"todo", "add", "-p", "Nowhere"}), 2,
                  run({"todo", "add", "x", "-p", "Nowhere"}).standardError);
    // No words at all and a word made only of spaces are refused alike.
    expectFailure(run({"todo", "add", "-p", "Website"}), 1, "error: A title is required.\n");
    expectFailure(run({"todo", "add", "  ", "-p", "Website"}), 1,
                  "error: A title is required.\n");
    // Words are joined with single spaces; a quoted word keeps its own.
    EXPECT_EQ(ok({"todo", "add", "-p", "Website", "Fix", "the  door"}),
              "Added: Acme \u00B7 Website \u00B7 Fix the  door\n");
}

// Derives from CommandTest directly, because the timer fixture would seed a company and a project.
class TodoAddWithoutProjects : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        writable();  // an empty database
    }
};

TEST_F(TodoAddWithoutProjects, SaysHowToMakeOneBeforeLookingAtTheTitle) {
    // The second command has no title either, yet gets the same error, so the search for a project
    // must fail before the title is checked for being blank.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"todo", "add", "X"}, std::vector<std::string>{"todo", "add"}}) {
        const CLIResult result = run(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError,
                  "error: No project to add to; `quib-cli project add \"<name>\" --company "
                  "\"<company>\"` makes one.\n");
    }
}

TEST_F(TodoAddTest, StartStartsTheNewToDoOrSaysWhyNotAndStillSucceeds) {
    EXPECT_EQ(ok({"todo", "add", "Review", "-p", "Website", "--start"}),
              "Added: Acme \u00B7 Website \u00B7 Review\nStarted: Acme \u00B7 Website \u00B7 "
              "Review\n");
    const Json json = okJson({"todo", "add", "Ship", "-p", "General", "--start"});
    EXPECT_EQ(json["title"], "Ship");
    EXPECT_EQ(json["project"], "General");
    EXPECT_EQ(json["running"], true);
    // Review and Ship run side by side: starting one timer does not stop the other. This count of
    // two is the baseline for the refused start below.
    EXPECT_EQ(entries("endedAt IS NULL").size(), 2u);

    // A start the database refuses: the to-do stays added and the add succeeds.
    {
        auto app = writable();
        // The trigger is stored in the database itself, so it also hits the command run after this
        // handle is closed. It blocks time_entry alone, which leaves the to-do insert free to
        // succeed.
        app->writer().execute(
            "CREATE TRIGGER refuse_timers BEFORE INSERT ON time_entry BEGIN SELECT "
            "RAISE(ABORT, 'no timers today'); END");
    }
    const CLIResult refused = run({"todo", "add", "Plain", "-p", "Website", "--start"});
    EXPECT_EQ(refused.exitCode, 0) << refused.standardError;
    // Only the beginning is compared, as the rest of the line carries the database's own message;
    // the next check looks for the trigger's text in it.
    EXPECT_EQ(refused.standardOutput.rfind(
                  "Added: Acme \u00B7 Website \u00B7 Plain\nNot started: ", 0),
              0u)
        << refused.standardOutput;
    EXPECT_NE(refused.standardOutput.find("no timers today"), std::string::npos);
    bool stored = false;
    for (const PlanItem& item : storedTodos()) stored = stored || item.title == "Plain";
    EXPECT_TRUE(stored);
    // Still two: the refused start left no running entry behind.
    EXPECT_EQ(entries("endedAt IS NULL").size(), 2u);
}

TEST_F(TodoAddTest, ADamagedPreferencesFileDoesNotFailAnAddThatWasMade) {
    // The stream is a temporary, so the file is written and closed before the command runs. An add
    // keeps its last used project in this same file, which is why damage there could reach a to-do
    // that is already stored.
    std::ofstream(root / "suite.plist") << "not a plist";
    const CLIResult result = run({"todo", "add", "Call", "-p", "General"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "Added: Acme \u00B7 General \u00B7 Call\n");
    bool stored = false;
    for (const PlanItem& item : storedTodos()) stored = stored || item.title == "Call";
    EXPECT_TRUE(stored);
}

TEST_F(TodoAddTest, TheUsersLevelWordsStandInTheSentences) {
    LevelNames names;
    names.preset = LevelNames::Preset::custom;
    // Each pair is singular, then plural: the add below says "first Gig" and the refusal "3 Gigs".
    // The option keeps its name, --project, whatever the user's words are.
    names.custom[Level::project] = {"Gig", "Gigs"};
    names.custom[Level::company] = {"Client", "Clients"};
    UserDefaults prefs = store();
    // Written to the file that the fixture names in QUIB_DEFAULTS_SUITE, so the next run picks the
    // words up.
    names.write(prefs);
    EXPECT_EQ(ok({"todo", "add", "Call"}),
              "Added: Acme \u00B7 Website \u00B7 Call (no --project given: used the first "
              "Gig)\n");
    seededProject("Docs", acme);
    expectFailure(run({"todo", "add", "X", "-c", "Acme"}), 1,
                  "error: Acme has 3 Gigs; give --project too.\n  Acme \u00B7 Docs\n  "
                  "Acme \u00B7 Website\n  Acme \u00B7 General\n");
}

TEST_F(TodoAddTest, LogsOneCreateGroup) {
    // Counted after SetUp, because seeding logs actions too and they must not be taken for the
    // command's own.
    const std::size_t before = actionCount();
    ok({"todo", "add", "Call", "-p", "Website"});
    expectOneGroup(before, {"todo.create"});
}

// ---- list

class TodoListTest : public TodoCommandTest {};

// Keeps the array's order, so comparing with a list of titles checks the sorting as well as the
// selection.
std::vector<std::string> titles(const Json& array) {
    std::vector<std::string> made;
    for (const Json& todo : array) made.push_back(todo["title"].get<std::string>());
    return made;
}

// Running time is measured up to the fixture's 10:30: from 09:00 that is 01:30:00, from 09:45 it
// is 00:45:00, and together 02:15:00. The to-do of a later day is listed as well.
TEST_F(TodoListTest, MarksEachToDoAndListsTheOpenOnesOfEarlierDays) {
    entry(login, clockAt("09:00"));
    const PlanItem finished = seededTodo("Send invoice", website, clockAt("09:30"));
    seededTodo("Old open", website, std::nullopt, "2024-04-29");
    seededTodo("Old done", website, clockAt("09:00", "2024-04-30"), "2024-04-30");
    seededTodo("Later", website, std::nullopt, "2024-05-03");
    // Running wins over done.
    const PlanItem both = seededTodo("Both", website, clockAt("09:40"));
    entry(both, clockAt("09:45"));

    const std::string text = ok({"todo", "list"});
    for (const char* line :
         {"[>] Fix login bug", "[ ] Write docs", "[x] Send invoice", "[ ] Old open", "[ ] Later",
          "[>] Both", "01:30:00", "00:45:00", "Total", "02:15:00"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Finished on an earlier day, so it is left out, while "Old open" from the day before that
    // stays.
    EXPECT_EQ(text.find("Old done"), std::string::npos);
    EXPECT_EQ(text.find("Day"), std::string::npos);
    (void)finished;
}

// Each record would come earlier if a weaker rule were applied first. "Beta first" has order -5
// but its company comes after Acme; "Done early" has -3 but is finished; "Newer" ties with the two
// seeded to-dos on order and loses by being created at 09:00, not 08:00.
TEST_F(TodoListTest, CompaniesInListOrderOpenFirstThenOrderThenAge) {
    const Company beta = seededCompany("Beta", false, 1);
    const Project betaSite = seededProject("Site", beta);
    PlanItem early = todo("Beta first");
    early.projectId = betaSite.id;
    early.sortOrder = -5;
    seed(early);
    PlanItem done = todo("Done early", clockAt("09:00"));
    done.sortOrder = -3;
    seed(done);
    PlanItem newer = todo("Newer");
    newer.createdAt = clockAt("09:00");
    seed(newer);

    EXPECT_EQ(titles(okJson({"todo", "list"})),
              (std::vector<std::string>{"Fix login bug", "Write docs", "Newer", "Done early",
                                        "Beta first"}));
}

TEST_F(TodoListTest, EmptyListsSaySo) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    {
        // The fixture's two to-dos have to go first. The inner block closes this handle before the
        // commands run.
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::todoDelete, [&] {
                app->writer().execute("DELETE FROM plan_item");
            });
        });
    }
    // "Today" is said only by the plain list. --all drops the word, and a search or a project
    // filter speaks of matches instead, even though there is nothing to search.
    for (const Case& c : std::vector<Case>{{{"todo", "list"}, "No to-dos today.\n"},
                                           {{"todo", "list", "--all"}, "No to-dos.\n"},
                                           {{"todo", "list", "--search", "x"}, "No to-dos match.\n"},
                                           {{"todo", "list", "-p", "Website"}, "No to-dos match.\n"}}) {
        EXPECT_EQ(ok(c.args), c.text);
    }
    // JSON output stays an empty array, with no sentence in it, so a reader can parse it the same
    // way as a full list.
    EXPECT_EQ(okJson({"todo", "list"}), Json::array());

    LevelNames names;
    names.preset = LevelNames::Preset::custom;
    names.custom[Level::todo] = {"Task", "Tasks"};
    UserDefaults prefs = store();
    names.write(prefs);
    EXPECT_EQ(ok({"todo", "list"}), "No Tasks today.\n");
}

// The search text is trimmed and case is ignored. "WEB" is found in the project Website and the
// company Webco, which brings in to-dos whose own titles lack it; "Invoice" on General stays out.
TEST_F(TodoListTest, SearchKeepsEveryToDoOfAMatchingProjectOrCompany) {
    const Project general = seededProject("General", acme);
    seededTodo("Invoice", general);
    const Company webco = seededCompany("Webco");
    seededTodo("Call", seededProject("Sales", webco));

    EXPECT_EQ(titles(okJson({"todo", "list", "--search", "  WEB  "})),
              (std::vector<std::string>{"Fix login bug", "Write docs", "Call"}));
    // Here only a title matches, so the other to-do of the same project is not brought along.
    EXPECT_EQ(titles(okJson({"todo", "list", "--search", "Login "})),
              std::vector<std::string>{"Fix login bug"});
}

// Days run from 2024-05-01 back to 2024-04-20, with finished to-dos and archived projects
// included. "Agent work" belongs to a company with its agent field set and stays out even though
// it is of today.
TEST_F(TodoListTest, AllListsEveryDayNewestFirstButNoAgentsToDos) {
    seededTodo("Old done", website, clockAt("09:00", "2024-04-30"), "2024-04-30");
    const Project old = seededProject("Old", acme, true);
    seededTodo("Archived one", old, std::nullopt, "2024-04-20");
    const Company agent = seededCompany("Claude", false, 2, "claude");
    seededTodo("Agent work", seededProject("repo", agent));

    EXPECT_EQ(titles(okJson({"todo", "list", "--all"})),
              (std::vector<std::string>{"Fix login bug", "Write docs", "Old done",
                                        "Archived one"}));
    const std::string text = ok({"todo", "list", "--all"});
    EXPECT_NE(text.find("Day"), std::string::npos);
    EXPECT_NE(text.find("2024-04-20"), std::string::npos);
    EXPECT_NE(text.find("Acme \u00B7 Old (archived)"), std::string::npos);

    // An archived project is named only with --all.
    EXPECT_EQ(run({"todo", "list", "-p", "Old"}).exitCode, 1);
    EXPECT_EQ(titles(okJson({"todo", "list", "--all", "-p", "Old"})),
              std::vector<std::string>{"Archived one"});
}

TEST_F(TodoListTest, IdsPutTotalInTheIdColumn) {
    // With --ids the id is the first column, so a total placed there begins its line, which is
    // what the search below looks for.
    const std::string text = ok({"todo", "list", "--ids", "--style", "plain"});
    EXPECT_NE(text.find(login.id.text()), std::string::npos);
    std::string totalLine;
    std::size_t start = 0;
    // Goes through the output line by line. Text after the last newline counts as a line too: end
    // is then npos, substr takes the rest and start moves to the end of the text, which stops the
    // loop.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line.rfind("Total", 0) == 0) totalLine = line;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    // If no line began with "Total", totalLine is still empty and this fails with the whole output
    // shown.
    EXPECT_EQ(totalLine.rfind("Total", 0), 0u) << text;
    EXPECT_NE(totalLine.find("00:00:00"), std::string::npos) << text;
}

TEST_F(TodoListTest, OpenQuestionsMarkTheirToDo) {
    // The entry is finished, so the to-do keeps its open box and "(decide)" is the only mark
    // added.
    const TimeEntry tracked = entry(docs, clockAt("08:00"), clockAt("09:00"));
    const Uuid question = Uuid::random();
    {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryCreate, [&] {
                // The question is about the time entry, not the to-do; the list has to follow the
                // entry to its to-do to place the mark.
                app->writer().execute(
                    "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional, "
                    "closedBy) VALUES (?, 'time', 'time_entry', ?, 'end', '[]', 0, NULL)",
                    {columnValue(question), columnValue(tracked.id)});
            });
        });
    }
    EXPECT_NE(ok({"todo", "list"}).find("[ ] Write docs (decide)"), std::string::npos);
    const Json json = okJson({"todo", "list"});
    // Login is first because the fixture gave it the smaller id. A to-do without questions has no
    // such key at all, not an empty array.
    EXPECT_FALSE(json[0].contains("questions"));
    EXPECT_EQ(json[1]["questions"], Json::array({question.text()}));
}

TEST_F(TodoListTest, TheGroupAloneAndItsAliasList) {
    // The clock is fixed, so separate runs can be compared whole without a running second making
    // them differ.
    const CLIResult list = run({"todo", "list"});
    EXPECT_EQ(run({"todo"}), list);
    EXPECT_EQ(run({"todos"}), list);
}

}  // namespace
}  // namespace quib::cli::testing
