// `start` through `run`: what it starts, makes and reopens, what it refuses before anything is
// written, and what it does when another Mac runs the same work.
#include "cli/commands/timer/StartCommand.hpp"

#include <gtest/gtest.h>

#include "cli/commands/timer/TimerCommandsFixture.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

using StartCommandTest = TimerCommandTest;

// The title "no such thing" matches nothing, yet the reply is about the two flags: they are
// checked first. Exit code 1 stands for a wrong call here, 2 for a title that was not found.
TEST_F(StartCommandTest, RefusesWhatNamesNoWorkBeforeLookingAtTheTitle) {
    const std::size_t before = actionCount();
    EXPECT_EQ(run({"start", "no such thing", "--move", "--both"}),
              (CLIResult{1, "", "error: Give --move or --both, not both.\n"}));
    EXPECT_EQ(run({"start"}), (CLIResult{1, "", "error: Give a title or --project <name>.\n"}));
    // A company alone does not say what to work on, so it gets the same reply as no arguments at
    // all.
    EXPECT_EQ(run({"start", "-c", "Acme"}),
              (CLIResult{1, "", "error: Give a title or --project <name>.\n"}));
    const CLIResult missing = run({"start", "Nothing like it"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.standardError.find(" Add --project to create it.\n"), std::string::npos)
        << missing.standardError;
    // Counting actions as well as entries catches a refused start that had already written
    // something else, such as a to-do.
    EXPECT_EQ(actionCount(), before);
    EXPECT_TRUE(entries().empty());
}

// Unquoted words are joined into one title, and a part of a title is enough to find an open to-do.
// Starting it a second time is a success with exit code 0, not an error.
TEST_F(StartCommandTest, StartsAnOpenTodoOnceAndAProjectTimerBesideIt) {
    EXPECT_EQ(run({"start", "Fix", "login", "bug"}),
              (CLIResult{0, "Started: Acme \u00B7 Website \u00B7 Fix login bug\n", ""}));
    // Taken after the first start, so the comparison below shows that the repeated start writes
    // nothing.
    const std::size_t after = actionCount();
    EXPECT_EQ(
        run({"start", "login"}),
        (CLIResult{0, "Already running: Acme \u00B7 Website \u00B7 Fix login bug (00:00:00)\n",
                   ""}));
    EXPECT_EQ(actionCount(), after);

    const Json again = okJson({"start", "Fix login bug"});
    EXPECT_EQ(again.at("alreadyRunning"), true);
    EXPECT_EQ(again.at("started").at("todo"), "Fix login bug");

    // A timer without a to-do on the same project is other work.
    EXPECT_EQ(ok({"start", "-p", "Website"}), "Started: Acme \u00B7 Website\n");
    // The short options also take their value without a space. The reply names the timer without a
    // to-do, not the one on "Fix login bug", though both run on this project.
    EXPECT_EQ(ok({"start", "-pWebsite", "-cAcme"}),
              "Already running: Acme \u00B7 Website (00:00:00)\n");
    EXPECT_EQ(entries("endedAt IS NULL").size(), 2u);
}

TEST_F(StartCommandTest, JsonOfAStartHasOnlyTheKeysThatHappened) {
    const Json json = okJson({"start", "Write docs"});
    EXPECT_EQ(json.at("alreadyRunning"), false);
    EXPECT_EQ(json.at("started").at("todoId"), docs.id.text());
    EXPECT_EQ(json.at("started").at("running"), true);
    for (const char* key : {"moved", "keptBoth", "createdTodo", "reopenedTodo", "todo"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
}

TEST_F(StartCommandTest, MakesATodoOnTheProjectWhenNothingMatches) {
    EXPECT_EQ(ok({"start", "Load testing", "-p", "Website"}),
              "Created to-do \"Load testing\" on Acme \u00B7 Website and started it.\n");
    const Json json = okJson({"start", "Perf review", "-p", "Website"});
    EXPECT_EQ(json.at("createdTodo"), true);
    EXPECT_EQ(json.at("todo").at("title"), "Perf review");
    // The new to-do and the new entry are tied by id: the timer runs on the to-do just made, not
    // merely on its project.
    EXPECT_EQ(json.at("todo").at("id"), json.at("started").at("todoId"));
    // "typed" is given when the title found differs from the one typed; a to-do made from the
    // typed words has no such difference.
    EXPECT_FALSE(json.at("todo").contains("typed"));
    for (const char* key : {"moved", "keptBoth", "reopenedTodo"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    // Digits alone are a title, not an id.
    EXPECT_EQ(ok({"start", "12345678", "-p", "Website"}),
              "Created to-do \"12345678\" on Acme \u00B7 Website and started it.\n");
}

// "abcd1234" and "deadbeef" could each be the start of an id, so no to-do is made even with
// --project. The refusal gives a command that makes one with that title.
TEST_F(StartCommandTest, ATitleThatLooksLikeAnIdGetsTheAddHintInstead) {
    const CLIResult refused = run({"start", "abcd1234", "-p", "Website"});
    EXPECT_EQ(refused.exitCode, 2);
    const std::string hint =
        "; to make a to-do with this title: quib-cli todo add \"abcd1234\" -p Website --start\n";
    EXPECT_TRUE(refused.standardError.find(hint) != std::string::npos) << refused.standardError;

    // A name another Mac may have put in the database comes out inert.
    Project odd = project("$(rm -rf ~) `x`");
    seed(odd);
    const CLIResult quoted = run({"start", "deadbeef", "-p", odd.id.text()});
    EXPECT_EQ(quoted.exitCode, 2);
    // The hint is meant for a shell, where $ and backticks still expand inside double quotes, so
    // each gets a backslash. The project was given by id, but the hint uses its name.
    EXPECT_NE(quoted.standardError.find("-p \"\\$(rm -rf ~) \\`x\\`\" --start\n"),
              std::string::npos)
        << quoted.standardError;
    Project spaced = project("Back end");
    seed(spaced);
    // A space is enough to need quotes, while plain Website above goes without them.
    EXPECT_NE(run({"start", "deadbeef", "-p", "Back end"})
                  .standardError.find("-p \"Back end\" --start\n"),
              std::string::npos);
    EXPECT_TRUE(entries().empty());
}

TEST_F(StartCommandTest, FinishedTodosAreReopenedOnlyByTheirWholeTitleAndAProject) {
    // A time as second argument makes the to-do a finished one. The open "Fix login bug" also
    // contains "login", but the whole title of the finished one wins over a part of the open one.
    const PlanItem done = todo("Login", clockAt("09:00"));
    seed(done);
    EXPECT_EQ(run({"start", "Login"}),
              (CLIResult{1, "",
                         "error: \"Login\" is finished; reopen it with `quib-cli todo reopen` to "
                         "track more time on it; or add --project to reopen it and start it.\n"}));
    EXPECT_EQ(ok({"start", "login", "-p", "Website"}),
              "Reopened \"Login\" and started it: Acme \u00B7 Website \u00B7 Login\n");
    // The entry points at the old to-do, so it was reopened and not replaced by a new one of the
    // same title.
    EXPECT_EQ(stored(entries().front().id).planItemId, done.id);

    const PlanItem part = todo("Release notes", clockAt("09:00"));
    seed(part);
    EXPECT_EQ(run({"start", "notes"}),
              (CLIResult{1, "",
                         "error: \"Release notes\" is finished; reopen it with `quib-cli todo "
                         "reopen` to track more time on it.\n"}));
    // With --project given, the missing piece is the whole title, so the advice changes from
    // adding the project to typing the title out.
    EXPECT_EQ(run({"start", "notes", "-p", "Website"}).standardError,
              "error: \"Release notes\" is finished; reopen it with `quib-cli todo reopen` to "
              "track more time on it. Give its whole title to reopen it.\n");
}

TEST_F(StartCommandTest, ReopenedTodoIsInTheJson) {
    seed(todo("Login", clockAt("09:00")));
    const Json json = okJson({"start", "Login", "-p", "Website"});
    EXPECT_EQ(json.at("reopenedTodo"), true);
    EXPECT_FALSE(json.contains("createdTodo"));
    EXPECT_EQ(json.at("todo").at("title"), "Login");
}

// When a typed word is only part of a title finished on an earlier day, start neither reopens that
// to-do nor makes a new one called "Signup". One match is named in the sentence itself; from the
// second on they are listed with their days.
TEST_F(StartCommandTest, APartOfTitlesFinishedEarlierIsRefused) {
    seed(todo("Fix signup flow", clockAt("16:00", "2024-04-20"), "2024-04-20"));
    EXPECT_EQ(run({"start", "Signup", "-p", "Website"}),
              (CLIResult{1, "",
                         "error: \"Signup\" is part of \"Fix signup flow\", finished on "
                         "2024-04-20. Give its whole title to reopen it and start it.\n"}));
    seed(todo("Signup emails", clockAt("16:00", "2024-04-22"), "2024-04-22"));
    EXPECT_EQ(run({"start", "signup", "-p", "Website"}),
              (CLIResult{1, "",
                         "error: \"signup\" is part of 2 titles finished before today; give the "
                         "whole title of the one to reopen and start.\n"
                         "  Fix signup flow (finished 2024-04-20)\n"
                         "  Signup emails (finished 2024-04-22)\n"}));
    // Checked before the whole title is given, as that start does make an entry.
    EXPECT_TRUE(entries().empty());
    // The whole title reopens it.
    EXPECT_EQ(ok({"start", "Fix signup flow", "-p", "Website"}),
              "Reopened \"Fix signup flow\" and started it: Acme \u00B7 Website \u00B7 Fix signup "
              "flow\n");
}

// The plain "e" finds the title with the accent, so no second to-do is made. The reply adds the
// words as typed, since they differ from the title it names.
TEST_F(StartCommandTest, ATitleTheServiceMatchesLooserSaysWhatWasTyped) {
    const PlanItem cafe = todo("Caf\u00E9 menu");
    seed(cafe);
    EXPECT_EQ(ok({"start", "Cafe menu", "-p", "Website"}),
              "Started: Acme \u00B7 Website \u00B7 Caf\u00E9 menu (matched \"Cafe menu\")\n");
    // Without this stop the next start would answer that the timer is already running.
    ok({"stop"});
    const Json json = okJson({"start", "Cafe menu", "-p", "Website"});
    EXPECT_EQ(json.at("todo").at("id"), cafe.id.text());
    EXPECT_EQ(json.at("todo").at("typed"), "Cafe menu");
    EXPECT_FALSE(json.contains("createdTodo"));
    EXPECT_FALSE(json.contains("reopenedTodo"));
}

// The refusal and the question on a terminal both begin with this sentence, so the tests for each
// share it.
const std::string devboxSentence = "Fix login bug is running on devbox (started 09:12).";

// Here run() has nobody to ask, so start refuses and names the two flags that would have decided.
// With --json the failure goes to standard error as JSON, with the other machine's name and key
// for a script to act on.
TEST_F(StartCommandTest, AnotherMacsRunIsLeftWhereNobodyCanBeAsked) {
    devboxRuns(login);
    const std::size_t before = actionCount();
    EXPECT_EQ(run({"start", "Fix login bug"}),
              (CLIResult{1, "",
                         "error: " + devboxSentence +
                             " Give --move to stop it there and start it here, or --both to run "
                             "it here too.\n"}));
    const CLIResult json = run({"start", "Fix login bug", "--json"});
    EXPECT_EQ(json.exitCode, 1);
    const Json failure = parseJson(json.standardError);
    ASSERT_EQ(failure.at("runningElsewhere").size(), 1u);
    EXPECT_EQ(failure.at("runningElsewhere")[0].at("machine"), "devbox");
    EXPECT_EQ(failure.at("runningElsewhere")[0].at("machineKey"), devboxKey);
    EXPECT_EQ(actionCount(), before);
    // The one entry is devbox's own.
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(StartCommandTest, AnotherMacsLastChangeShowsFromAMinuteAfterTheStartAndNotUnderRowSync) {
    devboxRuns(login);
    // Writes devbox's last change straight into the log table. The app is opened inside the
    // lambda, so it is closed again before the next command runs.
    const auto lastWrote = [this](Instant wall) {
        auto app = writable();
        app->writer().execute(
            "INSERT OR REPLACE INTO log_seq(machine, lastSeq, lastWall) VALUES (?, 1, ?)",
            {devboxKey, static_cast<std::int64_t>(wall.time_since_epoch().count())});
    };
    const std::string refusal =
        " Give --move to stop it there and start it here, or --both to run it here too.\n";

    // The limit is tested from both sides: 59 seconds after the 09:12 start says nothing new, 60
    // seconds gives 09:13 and is shown.
    lastWrote(clockAt("09:12") + std::chrono::seconds(59));
    EXPECT_EQ(run({"start", "Fix login bug"}).standardError,
              "error: Fix login bug is running on devbox (started 09:12)." + refusal);
    EXPECT_FALSE(parseJson(run({"start", "Fix login bug", "-j"}).standardError)
                     .at("runningElsewhere")[0]
                     .contains("lastChange"));

    lastWrote(clockAt("09:12") + std::chrono::seconds(60));
    EXPECT_EQ(run({"start", "Fix login bug"}).standardError,
              "error: Fix login bug is running on devbox (started 09:12, devbox's last change "
              "09:13)." +
                  refusal);
    EXPECT_EQ(parseJson(run({"start", "Fix login bug", "-j"}).standardError)
                  .at("runningElsewhere")[0]
                  .at("lastChange"),
              "2024-05-01T09:13:00Z");

    // The older row sync says nothing of the log's last change.
    environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
    // The environment above points the tool at this same file, which is how the setting reaches
    // the commands below.
    UserDefaults::file(root / "suite.plist").setBool("iCloudSyncEnabled", true);
    EXPECT_EQ(run({"start", "Fix login bug"}).standardError,
              "error: Fix login bug is running on devbox (started 09:12)." + refusal);
    // The record of a moved run leaves the key out as well, not just the refusal.
    const Json moved = okJson({"start", "Fix login bug", "--move"});
    EXPECT_FALSE(moved.at("moved")[0].contains("lastChange"));
}

// The last receive was at 09:40 and the clock reads 10:30, so what is known of devbox is 50
// minutes old. The reply says as of when it holds instead of presenting it as current.
TEST_F(StartCommandTest, AnotherMacsRunIsShownAsOfTheLastReceiveWhenTheSyncWentQuiet) {
    devboxRuns(login);
    {
        // The block closes the app before the command opens the same data.
        auto app = writable();
        app->writer().execute(
            "INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-05-01 08:00:00.000')");
        app->writer().execute(
            "INSERT INTO path_state(id, lastRunAt, lastReceiveAt) "
            "VALUES (1, '2024-05-01 09:40:00.000', '2024-05-01 09:40:00.000')");
    }
    environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
    UserDefaults suite = UserDefaults::file(root / "suite.plist");
    // Unlike the row sync in the test before, this turns on the action sync, with a folder to go
    // with it.
    suite.setBool("actionSyncEnabled", true);
    suite.setString("syncFolder", (root / "share").string());

    EXPECT_EQ(run({"start", "Fix login bug"}).standardError,
              "error: Fix login bug is running on devbox (started 09:12, as of 09:40). Give "
              "--move to stop it there and start it here, or --both to run it here too.\n");
    EXPECT_EQ(parseJson(run({"start", "Fix login bug", "-j"}).standardError)
                  .at("runningElsewhere")[0]
                  .at("asOf"),
              "2024-05-01T09:40:00Z");
}

// The other entry ends at the present moment, 10:30, and the new one begins here. One running
// entry is left, and its device key shows that it is not devbox's.
TEST_F(StartCommandTest, MoveStopsItThereAndStartsItHere) {
    const TimeEntry theirs = devboxRuns(login);
    EXPECT_EQ(ok({"start", "Fix login bug", "--move"}),
              "Moved Fix login bug here. Stopped devbox's entry from 09:12 at 10:30.\n"
              "Started: Acme \u00B7 Website \u00B7 Fix login bug\n");
    EXPECT_EQ(stored(theirs.id).endedAt, now);
    const std::vector<TimeEntry> running = entries("endedAt IS NULL");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NE(running.front().deviceKey, devboxKey);
}

TEST_F(StartCommandTest, MoveJsonListsTheMovedRun) {
    const TimeEntry theirs = devboxRuns(login);
    const Json json = okJson({"start", "Fix login bug", "--move"});
    ASSERT_EQ(json.at("moved").size(), 1u);
    const Json& moved = json.at("moved")[0];
    EXPECT_EQ(moved.at("entryId"), theirs.id.text());
    EXPECT_EQ(moved.at("machine"), "devbox");
    EXPECT_EQ(moved.at("startedAt"), "2024-05-01T09:12:00Z");
    EXPECT_EQ(moved.at("endedAt"), "2024-05-01T10:30:00Z");
    // Moving and keeping both exclude each other, so the JSON has the key of one of them.
    EXPECT_FALSE(json.contains("keptBoth"));
}

TEST_F(StartCommandTest, BothKeepsTheOtherRunBesideTheNewOne) {
    const TimeEntry theirs = devboxRuns(login);
    EXPECT_EQ(ok({"start", "Fix login bug", "--both"}),
              "Started: Acme \u00B7 Website \u00B7 Fix login bug. It runs on devbox too; both are "
              "kept.\n");
    EXPECT_EQ(entries("endedAt IS NULL").size(), 2u);
    // devbox's entry must still be open: --both adds a timer and leaves the other one untouched.
    EXPECT_EQ(stored(theirs.id).endedAt, std::nullopt);
}

TEST_F(StartCommandTest, OnATerminalEachReplyDecides) {
    const TimeEntry theirs = devboxRuns(login);
    const std::string question =
        devboxSentence + " Move it here, or run it here too? [m]ove, [b]oth, [N]o ";
    // No is the default. A plain "n", an empty line, an unknown word and no reply at all each
    // decline, and a declined start exits with 1.
    for (const std::optional<std::string>& reply :
         {std::optional<std::string>("n"), std::optional<std::string>(""),
          std::optional<std::string>("maybe"), std::optional<std::string>()}) {
        const CLIResult declined = answering(reply, {"start", "Fix login bug"});
        EXPECT_EQ(declined, (CLIResult{1, "", "error: Nothing was started.\n"}));
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), question);
    // Four declined starts have added nothing beside devbox's entry.
    EXPECT_EQ(entries().size(), 1u);

    // The whole word is accepted here and the single letter further down.
    EXPECT_EQ(answering("both", {"start", "Fix login bug"}).standardOutput,
              "Started: Acme \u00B7 Website \u00B7 Fix login bug. It runs on devbox too; both are "
              "kept.\n");
    // Ends the timer that "both" started on this Mac. While it ran, the next start would answer
    // "Already running" and ask nothing.
    EXPECT_EQ(ok({"stop", "Fix login bug"}).substr(0, 8), "Stopped:");
    EXPECT_EQ(answering("m", {"start", "Fix login bug"}).standardOutput,
              "Moved Fix login bug here. Stopped devbox's entry from 09:12 at 10:30.\n"
              "Started: Acme \u00B7 Website \u00B7 Fix login bug\n");
    EXPECT_EQ(stored(theirs.id).endedAt, now);
}

// The same to-do runs on both machines, here since 10:00, which makes 00:30:00 at 10:30. The timer
// here is looked for first, so the prepared "m" is never used and devbox's run is not moved.
TEST_F(StartCommandTest, ARunningTimerHereAnswersBeforeAnyQuestion) {
    entry(login, clockAt("10:00"));
    devboxRuns(login);
    EXPECT_EQ(
        answering("m", {"start", "Fix login bug"}),
        (CLIResult{0, "Already running: Acme \u00B7 Website \u00B7 Fix login bug (00:30:00)\n",
                   ""}));
    EXPECT_TRUE(asked.empty());
}

// Needs no fixture, as it builds the command directly rather than from arguments. Without words
// title() is empty rather than an empty string, so a missing title can be told from a typed one.
TEST(StartCommandRecord, MadeInCodeItHasTheDefaults) {
    const StartCommand start;
    EXPECT_TRUE(start.words.empty());
    EXPECT_EQ(start.title(), std::nullopt);
    EXPECT_EQ(start.project, std::nullopt);
    EXPECT_EQ(start.company, std::nullopt);
    EXPECT_FALSE(start.elsewhere.move);
    EXPECT_FALSE(start.elsewhere.both);
}

}  // namespace
}  // namespace quib::cli::testing
