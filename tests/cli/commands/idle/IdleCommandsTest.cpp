// The idle commands through `run`: the question shown, each answer's reply and effect, the
// answer lock, and what the running app is told.
#include "cli/commands/idle/IdleCommands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/timer/TimerCommandsFixture.hpp"
#include "database/RecordAccess.hpp"
#include "platform/LockFile.hpp"
#include "settings/AppRequest.hpp"
#include "settings/UserDefaults.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib::cli::testing {
namespace {

// A data folder whose state the shared preferences hold, with Acme's Website and two to-dos.
class IdleCommands : public TimerCommandTest {
protected:
    // The base SetUp comes first because root is needed here. The preferences are pointed at a
    // file in the test's own folder, so a stored question never reaches the user's real ones. The
    // clock stands at 14:22, twenty minutes after the idle time that ask stores.
    void SetUp() override {
        TimerCommandTest::SetUp();
        environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
        now = clockAt("14:22");
    }

    using TimerCommandTest::todo;
    // A finished to-do gets 09:00 as its finishing time, earlier than the entries in these tests.
    // Declaring this overload would hide the base's version, which the using line above brings
    // back.
    PlanItem todo(const std::string& title, bool finished) const {
        return todo(title, finished ? std::optional<Instant>(clockAt("09:00")) : std::nullopt);
    }

    // The same file that QUIB_DEFAULTS_SUITE names, so the test and the command under test see one
    // stored question.
    UserDefaults store() const { return UserDefaults::file(root / "suite.plist"); }

    // Stores a question as the app would leave it, with the idle time fixed at 14:02. The ids are
    // not checked against the database, so a test can ask about entries that do not exist.
    void ask(std::vector<Uuid> ids, IdlePrompt::Reason reason = IdlePrompt::Reason::noInput,
             std::optional<Instant> wokeAt = std::nullopt, bool stoppedBySleep = false) const {
        IdlePrompt prompt;
        prompt.idleSince = clockAt("14:02");
        prompt.entryIds = std::move(ids);
        prompt.reason = reason;
        prompt.wokeAt = wokeAt;
        prompt.stoppedBySleep = stoppedBySleep;
        PendingIdlePrompt::save(prompt, store());
    }
    bool questionStored() const { return PendingIdlePrompt::load(store()).has_value(); }

    // Runs with the notices to the app caught.
    CLIResult running(std::vector<std::string> arguments) {
        RunInputs given = inputs(std::move(arguments));
        given.notifier = [this] { ++dataNotices; };
        // Requests to the app are kept whole and apart from the data notices, because an answer
        // such as keep must tell the app something while changing no data.
        given.appNotifier = [this](const AppRequest& request, const std::filesystem::path&) {
            requests.push_back(request);
        };
        return QuibCLI::run(given);
    }

    // Reads the entry back from the database to show what the command really saved. The id must be
    // stored, since the result is used without a check.
    TimeEntry stored(const Uuid& id) const {
        auto db = openDatabase();
        return *fetchRecord<TimeEntry>(db->writer(), columnValue(id));
    }
    // An entry without an end time is running. The query does not look at the device, so runs of
    // another Mac are returned too.
    std::vector<TimeEntry> runningOn(const PlanItem& item) const {
        auto db = openDatabase();
        return fetchRecords<TimeEntry>(db->writer(), "planItemId = ? AND endedAt IS NULL",
                                       {columnValue(item.id)});
    }

    int dataNotices = 0;
    std::vector<AppRequest> requests;
};

// The whole of stderr when an answer finds nothing to answer.
const std::string noQuestion = "error: No idle question is waiting.\n";

TEST_F(IdleCommands, NoQuestionIsNoFailureToShowButNothingToAnswer) {
    // Asking to see the question when there is none succeeds with exit code 0, and with -j prints
    // null; answering one that is not there exits with 2.
    EXPECT_EQ(running({"idle"}), (CLIResult{0, "No idle question is waiting.\n", ""}));
    EXPECT_EQ(running({"idle", "show", "-j"}), (CLIResult{0, "null\n", ""}));
    EXPECT_EQ(running({"idle", "keep"}), (CLIResult{2, "", noQuestion}));
    EXPECT_EQ(running({"idle", "discard", "--continue"}), (CLIResult{2, "", noQuestion}));
    // With --json the error becomes JSON as well but stays on stderr, and its code repeats the
    // exit code.
    EXPECT_EQ(running({"idle", "keep", "--json"}),
              (CLIResult{2, "",
                         "{\n  \"code\": 2,\n  \"error\": \"No idle question is waiting.\"\n}\n"}));

    // A question whose entries are all gone waits for nobody, and stays stored.
    ask({Uuid::random()});
    EXPECT_EQ(running({"idle", "show"}), (CLIResult{0, "No idle question is waiting.\n", ""}));
    EXPECT_EQ(running({"idle", "discard"}), (CLIResult{2, "", noQuestion}));
    // The refused answer must not clear the stored question, even though none of its entries
    // exist.
    EXPECT_TRUE(questionStored());

    // Preferences that hold another folder's state hold no question for this one.
    const TimeEntry mine = entry(login, clockAt("13:32"));
    // The entry is real this time, so removing the variable on the next line is what makes the
    // question disappear.
    ask({mine.id});
    environment.erase("QUIB_DEFAULTS_SUITE");
    EXPECT_EQ(running({"idle"}), (CLIResult{0, "No idle question is waiting.\n", ""}));
    EXPECT_EQ(running({"idle", "keep"}), (CLIResult{2, "", noQuestion}));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(dataNotices, 0);
}

TEST_F(IdleCommands, ShowListsTheTimersTheQuestionIsAbout) {
    // Started at 13:32 and still running at 14:22, so it shows 00:50:00 with the idle time
    // included. The second entry ran from 13:00 to 14:10 and shows 01:10:00.
    const TimeEntry runningOne = entry(login, clockAt("13:32"));
    const TimeEntry stoppedOne = entry(docs, clockAt("13:00"), clockAt("14:10"));
    ask({runningOne.id, stoppedOne.id});

    const std::string shown =
        "Are you still there? No input since 14:02 \u00B7 20m idle\n"
        "  Acme \u00B7 Website \u00B7 Fix login bug (00:50:00)\n"
        "  Acme \u00B7 Website \u00B7 Write docs (01:10:00, stopped)\n"
        "Answer: quib-cli idle keep, quib-cli idle discard, or quib-cli idle discard --continue\n";
    EXPECT_EQ(running({"idle"}), (CLIResult{0, shown, ""}));
    EXPECT_EQ(running({"idle", "show"}), (CLIResult{0, shown, ""}));

    const Json json = okJson({"idle"});
    EXPECT_EQ(json.at("reason"), "noInput");
    EXPECT_EQ(json.at("idleSince"), "2024-05-01T14:02:00Z");
    EXPECT_EQ(json.at("stoppedBySleep"), false);
    // The question was asked for missing input and not after a sleep, so there is no waking time
    // and the key is left out.
    EXPECT_FALSE(json.contains("wokeAt"));
    ASSERT_EQ(json.at("entries").size(), 2u);
    EXPECT_EQ(json.at("entries")[0].at("id"), runningOne.id.text());
    EXPECT_EQ(json.at("entries")[1].at("running"), false);

    // Showing answers nothing.
    EXPECT_TRUE(questionStored());
    EXPECT_TRUE(requests.empty());
}

TEST_F(IdleCommands, KeepAnswersWithoutTouchingTheTimers) {
    const TimeEntry mine = entry(login, clockAt("13:32"));
    // The second id matches no entry, so the reply counts one timer and not two.
    ask({mine.id, Uuid::random()});

    EXPECT_EQ(running({"idle", "keep"}),
              (CLIResult{0, "Kept: the time since 14:02 stays on 1 timer.\n", ""}));
    // The whole record is compared, so keep may not change any field of it.
    EXPECT_EQ(stored(mine.id), mine);
    EXPECT_FALSE(questionStored());
    EXPECT_EQ(requests, std::vector<AppRequest>{AppRequest::idleAnswered(IdleResponse::keep)});
    // No entry was changed, so no data notice goes out; the app hears of the answer through its
    // request alone.
    EXPECT_EQ(dataNotices, 0);
    // An answer uses the question up, so a second one finds nothing.
    EXPECT_EQ(running({"idle", "keep"}), (CLIResult{2, "", noQuestion}));
}

TEST_F(IdleCommands, DiscardCutsTheTimersBackAndStopsThem) {
    const TimeEntry runningOne = entry(login, clockAt("13:32"));
    // This timer had already ended at 14:10, eight minutes past the start of the idle time, so it
    // has to be cut back to 14:02 as well.
    const TimeEntry stoppedOne = entry(docs, clockAt("13:00"), clockAt("14:10"));
    ask({runningOne.id, stoppedOne.id});

    const CLIResult result = running({"idle", "discard", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const Json json = parseJson(result.standardOutput);
    EXPECT_EQ(json.at("answer"), "discard");
    EXPECT_EQ(json.at("idleSince"), "2024-05-01T14:02:00Z");
    ASSERT_EQ(json.at("entries").size(), 2u);
    EXPECT_EQ(json.at("entries")[0].at("endedAt"), "2024-05-01T14:02:00Z");
    EXPECT_EQ(json.at("entries")[0].at("running"), false);
    // The resumed list is present even when empty, while notRestarted is left out when there is
    // nothing to list.
    EXPECT_EQ(json.at("resumed"), Json::array());
    EXPECT_FALSE(json.contains("notRestarted"));

    EXPECT_EQ(stored(runningOne.id).endedAt, clockAt("14:02"));
    EXPECT_EQ(stored(stoppedOne.id).endedAt, clockAt("14:02"));
    EXPECT_FALSE(questionStored());
    EXPECT_EQ(requests, std::vector<AppRequest>{AppRequest::idleAnswered(IdleResponse::discard)});
    // One notice covers the whole answer, though two entries changed.
    EXPECT_EQ(dataNotices, 1);
}

TEST_F(IdleCommands, DiscardSaysHowMuchWasCut) {
    const TimeEntry first = entry(login, clockAt("13:32"));
    const TimeEntry second = entry(docs, clockAt("13:50"));
    ask({first.id, second.id});
    EXPECT_EQ(running({"idle", "discard"}),
              (CLIResult{0, "Discarded: the time since 14:02 is off 2 timers.\n", ""}));
}

TEST_F(IdleCommands, ContinuingStartsAgainWhatNoOtherMacRuns) {
    const TimeEntry onLogin = entry(login, clockAt("13:32"));
    const TimeEntry onDocs = entry(docs, clockAt("13:40"));
    // Another Mac now runs the same to-do, which must keep the command from starting it here as
    // well.
    devboxRuns(login);
    ask({onLogin.id, onDocs.id});

    EXPECT_EQ(running({"idle", "discard", "--continue"}),
              (CLIResult{0,
                         "Discarded: the time since 14:02 is off 2 timers.\n"
                         "Started again: Acme \u00B7 Website \u00B7 Write docs\n"
                         "Not restarted: Fix login bug runs on devbox now.\n",
                         ""}));
    const std::vector<TimeEntry> restarted = runningOn(docs);
    ASSERT_EQ(restarted.size(), 1u);
    // Work resumes at 14:22 in a new entry with an id of its own. The old entry keeps its end at
    // 14:02, so the twenty idle minutes stay uncounted.
    EXPECT_EQ(restarted[0].startedAt, now);
    EXPECT_NE(restarted[0].id, onDocs.id);
    ASSERT_EQ(runningOn(login).size(), 1u);
    // The one run left on the to-do belongs to the other Mac: the local one was stopped and no
    // second one was started.
    EXPECT_EQ(runningOn(login)[0].deviceKey, devboxKey);
    EXPECT_EQ(requests, std::vector<AppRequest>{
                            AppRequest::idleAnswered(IdleResponse::discardAndContinue)});
}

TEST_F(IdleCommands, TheRunsThatKeptAToDoFromStartingAreListedInJSON) {
    const TimeEntry onLogin = entry(login, clockAt("13:32"));
    devboxRuns(login);
    ask({onLogin.id});

    const Json json = okJson({"idle", "discard", "--continue"});
    EXPECT_EQ(json.at("answer"), "discard-and-continue");
    EXPECT_EQ(json.at("resumed"), Json::array());
    // The key appears here because a run elsewhere held the to-do back; a plain discard leaves it
    // out.
    ASSERT_EQ(json.at("notRestarted").size(), 1u);
    const Json& run = json.at("notRestarted")[0];
    EXPECT_EQ(run.at("todo"), "Fix login bug");
    EXPECT_EQ(run.at("onAnotherMac"), true);
    EXPECT_EQ(run.at("machine"), "devbox");
    EXPECT_EQ(run.at("running"), true);
}

TEST_F(IdleCommands, ContinuingThatStartsNothingSaysWhy) {
    // The to-do is already finished, so its timer can be cut back but not started again.
    const PlanItem shipped = todo("Ship it", true);
    seed(shipped);
    const TimeEntry onShipped = entry(shipped, clockAt("13:00"));
    ask({onShipped.id});
    EXPECT_EQ(running({"idle", "discard", "--continue"}),
              (CLIResult{0,
                         "Discarded: the time since 14:02 is off 1 timer.\n"
                         "Nothing started again: the to-dos are finished or their projects "
                         "archived.\n",
                         ""}));

    // The to-do is open and no other Mac runs it, so the earlier stop is the one reason left for
    // not starting it. The end at 14:10 is still past 14:02, which is why one timer is cut.
    const TimeEntry slept = entry(docs, clockAt("13:00"), clockAt("14:10"));
    ask({slept.id}, IdlePrompt::Reason::sleep, clockAt("14:15"), true);
    EXPECT_EQ(running({"idle", "discard", "--continue"}),
              (CLIResult{0,
                         "Discarded: the time since 14:02 is off 1 timer.\n"
                         "Nothing started again: a sleep or a quit had already stopped the "
                         "timers. The running app restarts the ones it paused for a sleep; after "
                         "a quit they stay stopped (`quib-cli start`).\n",
                         ""}));
    EXPECT_TRUE(runningOn(docs).empty());
}

TEST_F(IdleCommands, AnotherAnswererHoldingTheLockChangesNothing) {
    const TimeEntry mine = entry(login, clockAt("13:32"));
    ask({mine.id});
    // Claims the same lock the command needs, and keeps it in a variable so that it is held while
    // both answers are tried.
    const std::optional<LockFile> held = LockFile::claim(dataDir, PendingIdlePrompt::lockFileName);
    ASSERT_TRUE(held);

    // Exit code 3 marks a passing obstacle, unlike 2 for no question at all, and the message
    // invites another try.
    const CLIResult busy{
        3, "", "error: The idle question is being answered this moment; try again.\n"};
    EXPECT_EQ(running({"idle", "discard"}), busy);
    EXPECT_EQ(running({"idle", "keep"}), busy);
    EXPECT_EQ(stored(mine.id), mine);
    // Both refused answers must leave the question in place, so it can still be answered once the
    // lock is free.
    EXPECT_TRUE(questionStored());
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(dataNotices, 0);
}

TEST(IdleAnswerLines, OneLinePerWorkNamingEveryMacThatRunsIt) {
    DaySnapshot snapshot;
    Project website;
    website.id = Uuid::random();
    website.name = "Website";
    snapshot.allProjects = {website};
    PlanItem login;
    login.id = Uuid::random();
    login.projectId = website.id;
    login.title = "Fix login bug";
    snapshot.items = {login};

    // Builds a run from the three things the lines depend on: the to-do, the project and the name
    // of the Mac. Either the to-do or the name may be absent.
    const auto run = [](std::optional<Uuid> todo, Uuid project, std::optional<std::string> mac) {
        RemoteRun made;
        made.entry.id = Uuid::random();
        made.entry.planItemId = todo;
        made.entry.projectId = project;
        made.machineName = std::move(mac);
        return made;
    };
    // This project is not in the snapshot, so its name cannot be looked up and the line falls back
    // to "it".
    const Uuid elsewhereProject = Uuid::random();
    // Runs are grouped by their work, in order of first appearance. The three on login give one
    // line, with devbox named once. The two on Website without a to-do share a line, because a
    // missing name already reads "another Mac". The last run's to-do is unknown, so it shows the
    // project's name but keeps a line of its own.
    const std::vector<RemoteRun> runs = {
        run(login.id, website.id, "devbox"),
        run(std::nullopt, website.id, std::nullopt),
        run(login.id, website.id, "Studio"),
        run(login.id, website.id, "devbox"),
        run(Uuid::random(), elsewhereProject, "Laptop"),
        run(std::nullopt, website.id, "another Mac"),
        run(Uuid::random(), website.id, "Laptop"),
    };
    EXPECT_EQ(IdleAnswer::notRestartedLines(runs, snapshot),
              (std::vector<std::string>{
                  "Not restarted: Fix login bug runs on devbox and Studio now.",
                  "Not restarted: Website runs on another Mac now.",
                  "Not restarted: it runs on Laptop now.",
                  "Not restarted: Website runs on Laptop now.",
              }));
}

}  // namespace
}  // namespace quib::cli::testing
