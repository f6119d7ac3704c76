// `todo done`, `reopen`, `rename`, `move`, `delete`, `start` and `stop` run whole through the
// frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TodoCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

// Runs the to-do editing verbs as whole commands against seeded rows and checks the reply text or
// JSON, the stored rows and the logged actions. The to-dos login and docs belong to Acme's project
// Website; a second Acme project is added before every test as a rival place and a move target.
// Commands in one test build on what the earlier ones left, so their order matters. Times hang on
// the fixture's `now`: a timer started at 09:00 reads 01:30:00, so it stands at 10:30, on
// 2024-05-01.
const std::string studioKey = "5757575A-0000-4000-8000-000000000005";

class TodoEditTest : public TodoCommandTest {
protected:
    void SetUp() override {
        TodoCommandTest::SetUp();
        // The order is set before seed() writes the row; a later change to the member would not
        // reach the database.
        general = project("General");
        general.sortOrder = 1;
        seed(general);
    }
    Project general;
};

// ---- done and reopen

TEST_F(TodoEditTest, DoneFinishesOnceAndThenSaysSo) {
    const TimeEntry here = entry(login, clockAt("09:00"));
    // Counted after seeding, so that only what the command logs is compared.
    const std::size_t before = actionCount();
    // The title comes as three arguments here and as one below; both must name the same to-do.
    EXPECT_EQ(ok({"todo", "done", "Fix", "login", "bug"}),
              "Done: Acme \u00B7 Website \u00B7 Fix login bug\n");
    // The timer ends at the same instant the to-do is completed, and both actions have to land in
    // one group.
    EXPECT_EQ(endOf(here.id), now);
    EXPECT_EQ(storedTodo(login.id)->completedAt, now);
    expectOneGroup(before, {"todo.complete", "entry.stop"});

    // A second `done` succeeds without writing: the count must not move, in text or in JSON.
    const std::size_t after = actionCount();
    EXPECT_EQ(ok({"todo", "done", "fix login bug"}),
              "Already done: Acme \u00B7 Website \u00B7 Fix login bug\n");
    const Json json = okJson({"todo", "done", "fix login bug"});
    EXPECT_EQ(json["unchanged"], true);
    EXPECT_EQ(json["done"], true);
    EXPECT_EQ(json["running"], false);
    EXPECT_EQ(actionCount(), after);
}

TEST_F(TodoEditTest, DoneRefusesATimerOfAnotherMacUnlessAnyMac) {
    // This timer began at 09:12, which gives the 01:18:00 in the refusal.
    const TimeEntry there = devboxRuns(login);
    expectFailure(run({"todo", "done", "Fix login bug"}), 1,
                  "error: Running on devbox: Acme \u00B7 Website \u00B7 Fix login bug (01:18:00); "
                  "stop it there first. Give --any-mac to reach it anyway.\n");
    // The refusal comes before any write, so the to-do stays open along with its timer.
    EXPECT_FALSE(storedTodo(login.id)->completedAt.has_value());

    EXPECT_EQ(ok({"todo", "done", "Fix login bug", "--any-mac"}),
              "Done: Acme \u00B7 Website \u00B7 Fix login bug\n");
    EXPECT_EQ(endOf(there.id), now);
}

TEST_F(TodoEditTest, AgentTimeNeitherRefusesNorStops) {
    TimeEntry agent;
    agent.id = Uuid::random();
    agent.projectId = website.id;
    agent.planItemId = login.id;
    agent.startedAt = clockAt("10:00");
    // The session is what sets this entry apart: a plain timer on the devbox would bring the
    // refusal of the test above.
    agent.agentSession = "session-1";
    agent.deviceKey = devboxKey;
    agent.createdAt = agent.updatedAt = agent.startedAt;
    seed(agent);
    EXPECT_EQ(ok({"todo", "done", "Fix login bug"}),
              "Done: Acme \u00B7 Website \u00B7 Fix login bug\n");
    // The to-do is finished, yet the agent's entry has no end and goes on running.
    EXPECT_EQ(endOf(agent.id), std::nullopt);
}

TEST_F(TodoEditTest, TieBreaksOfToDosWithOneTitle) {
    // One open, one finished: reopen takes the finished one, done the open one.
    const PlanItem finished = seededTodo("Fix login bug", general, clockAt("09:00"));
    // Two to-dos now share the title, and the state each verb needs breaks the tie. This call also
    // opens the second one, which sets up the ambiguous `done` that follows.
    EXPECT_EQ(okJson({"todo", "reopen", "Fix login bug"})["id"], finished.id.text());
    // Both open and neither running: the id is asked for.
    EXPECT_EQ(run({"todo", "done", "Fix login bug"}).exitCode, 1);
    // Eight characters of the id are enough to name one of the twins. Once it is finished, only
    // login is open, so the bare title works again on the next line.
    ok({"todo", "done", finished.id.text().substr(0, 8)});
    EXPECT_EQ(okJson({"todo", "done", "Fix login bug"})["id"], login.id.text());

    // Both finished: reopen asks for the id, listing each with its place, day and done.
    const CLIResult both = run({"todo", "reopen", "Fix login bug"});
    EXPECT_EQ(both.exitCode, 1);
    // Looks for each line by itself, so the order of the two candidates is left open.
    EXPECT_NE(both.standardError.find("  Acme \u00B7 Website \u00B7 Fix login bug (2024-05-01, "
                                      "done)"),
              std::string::npos)
        << both.standardError;
    EXPECT_NE(both.standardError.find("  Acme \u00B7 General \u00B7 Fix login bug (2024-05-01, "
                                      "done)"),
              std::string::npos);
    EXPECT_EQ(okJson({"todo", "reopen", finished.id.text().substr(0, 8)})["id"],
              finished.id.text());
}

TEST_F(TodoEditTest, DoneTakesTheOneRunningHereAmongOpenToDosOfOneTitle) {
    // Same title as login and both open; only the timer started here at 09:00 tells them apart.
    const PlanItem other = seededTodo("Fix login bug", general);
    entry(other, clockAt("09:00"));
    EXPECT_EQ(okJson({"todo", "done", "fix login bug"})["id"], other.id.text());
    // Two open ones, none running: ambiguous.
    seededTodo("Write docs", general);
    EXPECT_EQ(run({"todo", "done", "Write docs"}).exitCode, 1);
}

TEST_F(TodoEditTest, ReopenMovesAnEarlierDayToTodayAndKeepsALaterOne) {
    // The third argument is the time of completion and the fourth the planned day: one to-do lies
    // a week before today, the other a week after.
    const PlanItem lastWeek =
        seededTodo("Old report", website, clockAt("09:00", "2024-04-24"), "2024-04-24");
    const PlanItem nextWeek = seededTodo("Plan", website, clockAt("09:00"), "2024-05-08");
    const std::size_t before = actionCount();
    EXPECT_EQ(ok({"todo", "reopen", "old report"}),
              "Reopened: Acme \u00B7 Website \u00B7 Old report\n");
    expectOneGroup(before, {"todo.reopen"});
    // 2024-04-24 is past, so reopening plans the to-do for today; 2024-05-08 below is still ahead
    // and stays.
    EXPECT_EQ(storedTodo(lastWeek.id)->plannedDay, "2024-05-01");
    EXPECT_FALSE(storedTodo(lastWeek.id)->completedAt.has_value());
    ok({"todo", "reopen", "Plan"});
    EXPECT_EQ(storedTodo(nextWeek.id)->plannedDay, "2024-05-08");

    // Plan was reopened just above, so this call and the next find it open and report no change.
    const Json json = okJson({"todo", "reopen", "Plan"});
    EXPECT_EQ(json["unchanged"], true);
    EXPECT_EQ(ok({"todo", "reopen", "Plan"}), "Already open: Acme \u00B7 Website \u00B7 Plan\n");
}

TEST_F(TodoEditTest, APartOfATitleTodayWinsOverTheSamePartOnOtherDays) {
    // Three finished to-dos hold "login", and only the last is planned for today. The fixture's
    // "Fix login bug" holds it too but is open, so `reopen` passes over it.
    seededTodo("Login audit", website, clockAt("09:00", "2024-04-20"), "2024-04-20");
    seededTodo("Login review", website, clockAt("09:00", "2024-04-21"), "2024-04-21");
    const PlanItem today = seededTodo("Login check", website, clockAt("09:00"));
    // "login" is part of four titles; of one finished today.
    EXPECT_EQ(okJson({"todo", "reopen", "login"})["id"], today.id.text());
}

// ---- rename

TEST_F(TodoEditTest, RenameWritesTheNewTitleAndSaysWhatItWas) {
    const std::size_t before = actionCount();
    // White space around the new title is dropped before it is stored, and the reply quotes the
    // old title.
    EXPECT_EQ(ok({"todo", "rename", "Fix login bug", "  Fix the login bug "}),
              "Renamed: Acme \u00B7 Website \u00B7 Fix the login bug (was \"Fix login bug\")\n");
    expectOneGroup(before, {"todo.rename"});
    EXPECT_EQ(storedTodo(login.id)->title, "Fix the login bug");

    const std::size_t unchanged = actionCount();
    // Renaming to the very same title succeeds but logs nothing.
    EXPECT_EQ(ok({"todo", "rename", "Fix the login bug", "Fix the login bug"}),
              "Unchanged: Acme \u00B7 Website \u00B7 Fix the login bug\n");
    EXPECT_EQ(okJson({"todo", "rename", "Fix the login bug", "Fix the login bug"})["unchanged"],
              true);
    EXPECT_EQ(actionCount(), unchanged);
    // Another letter case is a new title.
    EXPECT_EQ(ok({"todo", "rename", "Fix the login bug", "fix the login bug"}),
              "Renamed: Acme \u00B7 Website \u00B7 fix the login bug (was \"Fix the login "
              "bug\")\n");
}

TEST_F(TodoEditTest, RenameFindsTheToDoBeforeItLooksAtTheNewTitle) {
    // Both arguments are bad here. Exit code 2 is that of a to-do not found, while a bad title
    // gives 1, so the code shows which check ran first.
    EXPECT_EQ(run({"todo", "rename", "Nothing like it", "A\tB"}).exitCode, 2);
    expectFailure(run({"todo", "rename", "Write docs", "A\tB"}), 1,
                  "error: The title can't contain a tab (U+0009).\n");
    // Only spaces count as no title at all, since nothing is left after trimming.
    expectFailure(run({"todo", "rename", "Write docs", "   "}), 1,
                  "error: A title is required.\n");
    EXPECT_EQ(storedTodo(docs.id)->title, "Write docs");
}

// ---- move

TEST_F(TodoEditTest, MoveGoesLastInTheNewProjectAndLeavesTheTimerOnTheOldOne) {
    // Gives General a to-do already, so that "last" has something to be compared with.
    const PlanItem there = seededTodo("Invoice", general);
    const TimeEntry running = entry(login, clockAt("09:00"));
    const std::size_t before = actionCount();
    EXPECT_EQ(ok({"todo", "move", "-p", "General", "Fix", "login", "bug"}),
              "Moved: Acme \u00B7 General \u00B7 Fix login bug (from Website)\n");
    expectOneGroup(before, {"todo.move"});
    const PlanItem moved = *storedTodo(login.id);
    EXPECT_EQ(moved.projectId, general.id);
    EXPECT_GT(moved.sortOrder, there.sortOrder);
    // The entry keeps the project it was started in and goes on running; only the to-do changes
    // place.
    EXPECT_EQ(stored(running.id).projectId, website.id);
    EXPECT_EQ(endOf(running.id), std::nullopt);

    // The option may follow the title as well as precede it, and the project is found whatever its
    // letter case.
    EXPECT_EQ(ok({"todo", "move", "Fix login bug", "-p", "general"}),
              "Unchanged: Acme \u00B7 General \u00B7 Fix login bug (already there)\n");
    EXPECT_EQ(okJson({"todo", "move", "Fix login bug", "-p", "General"})["unchanged"], true);
}

TEST_F(TodoEditTest, MoveRefusesWhatWouldLeaveTheCompanyOrLandOnAnArchivedProject) {
    seededProject("Old", acme, true);
    const Company globex = seededCompany("Globex");
    seededProject("Blog", globex);
    const Company initech = seededCompany("Initech", true);
    seededTodo("Archived work", seededProject("Ops", initech));

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // In turn: a target in another company, an archived target, and a to-do whose own company is
    // archived. The second shows that spaces and letter case around a project name don't matter.
    // In the third, General also belongs to another company, but the archived one is what gets
    // reported.
    for (const Case& c : std::vector<Case>{
             {{"todo", "move", "Write docs", "-p", "Blog"},
              "error: Blog is in Globex; a to-do moves within its company, Acme, as in the "
              "app.\n"},
             {{"todo", "move", "Write docs", "-p", " old "},
              "error: Old is archived; `quib-cli project unarchive` brings it back.\n"},
             {{"todo", "move", "Archived work", "-p", "General"},
              "error: Initech is archived; `quib-cli company unarchive` brings it back.\n"},
         }) {
        expectFailure(run(c.args), 1, c.error);
    }
    EXPECT_EQ(storedTodo(docs.id)->projectId, website.id);
}

TEST_F(TodoEditTest, MovingFromAnArchivedOwnProjectNamesTheUnarchive) {
    // Archived through the command itself, after the to-do was seeded in it.
    ok({"project", "archive", "Website"});
    // The to-do is already in Website, yet the reply is the archive error and not "already there".
    // Moving out of the archived project still works, as the next command shows.
    expectFailure(run({"todo", "move", "Write docs", "-p", "Website"}), 1,
                  "error: Website is archived; `quib-cli project unarchive` brings it back.\n");
    EXPECT_EQ(ok({"todo", "move", "Write docs", "-p", "General"}),
              "Moved: Acme \u00B7 General \u00B7 Write docs (from Website)\n");
}

// ---- delete

TEST_F(TodoEditTest, DeleteTakesOnlyTheWholeTitleOrTheId) {
    // With -y nobody is asked, so a part of a title must not be enough, even when it fits just one
    // to-do.
    const CLIResult part = run({"todo", "delete", "fix", "-y"});
    EXPECT_EQ(part.exitCode, 2);
    // rfind with position 0 tests for a prefix; what follows these lines in the message is not
    // checked.
    EXPECT_EQ(part.standardError.rfind(
                  "error: No to-do is called \"fix\"; delete takes the whole title or the id. "
                  "\"fix\" is part of 1 to-do title.\n",
                  0),
              0u)
        << part.standardError;
    EXPECT_TRUE(storedTodo(login.id).has_value());

    // The whole title still matches with other letter case and with spaces around it.
    EXPECT_EQ(ok({"todo", "delete", "  FIX LOGIN BUG ", "-y"}),
              "Deleted: Acme \u00B7 Website \u00B7 Fix login bug\n");
    EXPECT_FALSE(storedTodo(login.id).has_value());
    EXPECT_EQ(ok({"todo", "delete", docs.id.text().substr(0, 8), "-y"}),
              "Deleted: Acme \u00B7 Website \u00B7 Write docs\n");
}

TEST_F(TodoEditTest, TheQuestionNamesTheTimersItWillStop) {
    std::vector<std::string> questions;
    // Records each question and answers no, so one run of the test can collect them all without
    // losing a to-do.
    confirm = [&](const std::string& question) {
        questions.push_back(question);
        return false;
    };
    const PlanItem studioOnly = seededTodo("Studio only", website);
    runsOn(studioOnly, studioKey, "Studio");
    // One timer here and one on Studio, so the question has to give both the count and the other
    // Mac.
    const PlanItem twoMacs = seededTodo("Two Macs", website);
    entry(twoMacs, clockAt("09:00"));
    runsOn(twoMacs, studioKey, "Studio");
    entry(login, clockAt("09:00"));

    // The order must be that of `expected` below, as questions are compared by index.
    for (const char* title : {"Fix login bug", "Studio only", "Two Macs", "Write docs"}) {
        expectFailure(run({"todo", "delete", title}), 1, "error: Nothing was deleted.\n");
    }
    // Must be an ASSERT: the loop below indexes `questions` and would read past its end if one
    // were missing.
    ASSERT_EQ(questions.size(), 4u);
    const std::vector<std::string> expected = {
        "Delete Acme \u00B7 Website \u00B7 Fix login bug and stop its timer?",
        "Delete Acme \u00B7 Website \u00B7 Studio only and stop its timer on Studio?",
        "Delete Acme \u00B7 Website \u00B7 Two Macs and stop its 2 timers, one on Studio?",
        "Delete Acme \u00B7 Website \u00B7 Write docs?"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The space after the question mark shows that more text follows it, which is left
        // unchecked.
        EXPECT_EQ(questions[i].rfind(expected[i] + " ", 0), 0u) << questions[i];
    }
    // The two seeded here plus login and docs: every refusal left its to-do in place.
    EXPECT_EQ(storedTodos().size(), 4u);
}

TEST_F(TodoEditTest, WithoutATerminalOnlyYesDeletes) {
    expectFailure(run({"todo", "delete", "Write docs"}), 1,
                  "error: Nothing was deleted: stdin is not a terminal, so there is no one to "
                  "ask. Add --yes (-y) to delete without being asked.\n");
    EXPECT_TRUE(storedTodo(docs.id).has_value());
}

TEST_F(TodoEditTest, DeleteStopsTheRunningTimerAndKeepsTheEntriesWithoutTheToDo) {
    // One entry already ended and one still running, because deletion treats them differently:
    // both lose their link to the to-do, but only the running one gets a new end.
    const TimeEntry done = entry(login, clockAt("08:00"), clockAt("08:30"));
    const TimeEntry running = entry(login, clockAt("09:00"));
    const std::size_t before = actionCount();
    EXPECT_EQ(ok({"todo", "delete", "Fix login bug", "-y"}),
              "Deleted: Acme \u00B7 Website \u00B7 Fix login bug; stopped 1 timer:\n"
              "  Acme \u00B7 Website \u00B7 Fix login bug (01:30:00)\n");
    expectOneGroup(before, {"todo.delete", "entry.stop", "entry.unlink"});
    EXPECT_EQ(stored(done.id).planItemId, std::nullopt);
    // The end it already had must not be overwritten with `now`.
    EXPECT_EQ(stored(done.id).endedAt, clockAt("08:30"));
    EXPECT_EQ(stored(running.id).planItemId, std::nullopt);
    EXPECT_EQ(endOf(running.id), now);
}

TEST_F(TodoEditTest, DeleteJsonShowsTheToDoAsItWasWithItsStoppedTimers) {
    // The only timer is on another Mac, and the delete stops it without --any-mac.
    runsOn(docs, studioKey, "Studio");
    const Json json = okJson({"todo", "delete", "Write docs", "-y"});
    EXPECT_EQ(json["title"], "Write docs");
    // Still true although the timer has been stopped: the JSON describes the to-do before the
    // delete.
    EXPECT_EQ(json["running"], true);
    ASSERT_EQ(json["stopped"].size(), 1u);
    EXPECT_EQ(json["stopped"][0]["onAnotherMac"], true);
    EXPECT_EQ(json["stopped"][0]["machine"], "Studio");
    // With no timer to stop, the key is still there and holds an empty array.
    EXPECT_EQ(okJson({"todo", "delete", "Fix login bug", "-y"})["stopped"], Json::array());
}

// ---- start and stop

TEST_F(TodoEditTest, StartAndStopAreTheTimerCommandsSeenFromTheToDo) {
    const CLIResult viaTodo = run({"todo", "start", "Fix", "login", "bug"});
    // Stops the first timer so that the second start meets no running one; otherwise the two
    // results could differ.
    ok({"stop", "--any-mac"});
    const CLIResult viaStart = run({"start", "Fix", "login", "bug"});
    EXPECT_EQ(viaTodo.exitCode, 0);
    // Compares the results whole, not just their exit codes.
    EXPECT_EQ(viaTodo, viaStart);

    entry(docs, clockAt("09:00"));
    // The login timer started at 10:30, so ten minutes have passed when it is stopped.
    now = clockAt("10:40");
    EXPECT_EQ(ok({"todo", "stop", "login", "-p", "Website"}),
              "Stopped: Acme \u00B7 Website \u00B7 Fix login bug (00:10:00)\n");
    EXPECT_EQ(entries("endedAt IS NULL").size(), 1u);
    // No to-do is called X, yet the clash of options is what gets reported.
    expectFailure(run({"todo", "start", "X", "--move", "--both"}), 1,
                  "error: Give --move or --both, not both.\n");
}

}  // namespace
}  // namespace quib::cli::testing
