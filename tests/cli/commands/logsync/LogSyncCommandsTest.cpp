// The action-log sync's commands through `run`: the status from the settings and the
// database, the refusals and the pass of `logsync now` over a real shared folder, moving a
// skipped file aside, and leaving the folder.
#include "cli/commands/logsync/LogSyncCommands.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "cli/CommandFixture.hpp"
#include "cli/commands/logsync/LogSyncNow.hpp"
#include "cli/commands/logsync/LogSyncStatus.hpp"
#include "database/MachineChain.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/AppRequest.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Uuid.hpp"

namespace quib::cli::testing {
namespace {

// Runs the logsync commands inside the test process against a temporary data folder, a preferences
// file and a real shared directory, then compares printed text, exit codes and JSON. Most tests
// build up in one order: the settings are written, some work is recorded, and two passes with the
// given clock moved on a minute join the folder. Commands take their clock, environment and
// confirmation answer from fixture members, so a test changes those between calls to let time pass
// or to act as another Mac. The outcome tests skip all that and hand built outcomes straight to
// the formatting functions. Two of the last tests run the built binary through a shell as the
// second Mac.
const std::string otherPath =
    "Macs syncing through iCloud do not see this Mac's work, nor it theirs.";

// Holds what the tests change between commands. Time moves when a test moves `now`, while the log
// stamps actions with the wall clock, so a test that lets the two drift apart has to allow for
// stamps that lie ahead of a pass.
class LogSyncCommands : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The log stamps actions with the wall clock, and a pass tells of stamps that lie
        // ahead of its own clock: the passes here run on the same clock.
        now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
        // The commands get the suite's path without an extension, while store() opens the same
        // path with .plist added. Change one without the other and the settings a test writes no
        // longer reach the commands.
        environment["QUIB_DEFAULTS_SUITE"] = (root / "suite").string();
        shared = root / "shared";
        std::filesystem::create_directories(shared);
        writable();  // the commands open an existing database only
    }

    // Opens the preferences anew on each call, so a test reads and writes the file the commands
    // use and holds no handle of its own between steps.
    UserDefaults store() const { return UserDefaults::file(root / "suite.plist"); }

    // Sets three keys and leaves the rest alone: a test that turned row sync on must turn it off
    // itself. It also puts syncPath back to "folder", so an iCloud test sets that key afterwards.
    // Passing false keeps the folder named, which is a different state from having no folder set.
    void syncThrough(const std::filesystem::path& folder, bool on = true) const {
        UserDefaults settings = store();
        settings.setBool("actionSyncEnabled", on);
        settings.setString("syncPath", "folder");
        settings.setString("syncFolder", folder.string());
    }

    // Runs with the requests to the app caught.
    CLIResult running(std::vector<std::string> arguments) {
        RunInputs given = inputs(std::move(arguments));
        // Records the request instead of sending it, so a test can assert both that the app was
        // asked and that it was not. The path argument is dropped, as no test looks at it.
        given.appNotifier = [this](const AppRequest& request, const std::filesystem::path&) {
            requests.push_back(request);
        };
        return QuibCLI::run(given);
    }

    // A project with one stopped entry, so this Mac has actions to send.
    void recordSomeWork() {
        ok({"company", "add", "Acme"});
        ok({"project", "add", "Website", "-c", "Acme"});
        ok({"start", "-p", "Website"});
        // Gives the entry a length of ten minutes, and leaves the given clock ten minutes further
        // on for whatever the test does next. Tests that compare it with the wall clock have to
        // count these 600 seconds.
        now += std::chrono::seconds{600};
        ok({"stop"});
    }

    // Joins the shared folder as its first Mac: two passes a minute apart.
    void joinFirst() {
        syncThrough(shared);
        // The first pass over an empty folder only notes that it waits. Joining at once would let
        // two Macs that start together each take themselves for the first.
        EXPECT_EQ(ok({"logsync", "now"}),
                  "Waiting to join: the folder is empty; run again in a minute to be its first "
                  "Mac.\n");
        // Exactly sixty seconds after the first pass, since the given clock stands still between
        // calls. The next pass must therefore treat a full minute as long enough, not ask for more
        // than one.
        now += std::chrono::seconds{60};
        const std::string joined = ok({"logsync", "now"});
        // rfind with position 0 tests for a prefix. The number sent is left open because it
        // depends on what the caller recorded before joining.
        EXPECT_EQ(joined.rfind("Joined the folder as its first Mac.\nThen sent ", 0), 0u) << joined;
    }

    // Counts straight from the database, past the commands, to prove that rows are there or gone.
    // The table name goes into the statement as it stands, so pass literal names.
    std::int64_t rows(const std::string& table) const {
        auto db = openDatabase();
        return db->writer().scalarInteger("SELECT count(*) FROM " + table);
    }

    std::filesystem::path shared;
    // Filled by the notifier that running() installs. A command started with run() or ok() adds
    // nothing here, so an empty list proves something just for calls made through running().
    std::vector<AppRequest> requests;
};

// Row sync is on here, yet heldByRowSync is false: sync is held only when it is itself on. The
// text shortens the folder to ~/sf while the JSON keeps the full path for programs to use.
TEST_F(LogSyncCommands, StatusWithSyncOffShowsTheFolderFromHome) {
    syncThrough(root / "home" / "sf", false);
    store().setBool("iCloudSyncEnabled", true);
    EXPECT_EQ(run({"logsync"}),
              (CLIResult{0,
                         "Sync: off\nFolder: ~/sf\nTurn sync on with `quib-cli config set "
                         "logsync.enabled on`.\n" +
                             otherPath + "\n",
                         ""}));
    const Json json = okJson({"logsync", "status"});
    EXPECT_EQ(json["enabled"], false);
    EXPECT_EQ(json["heldByRowSync"], false);
    EXPECT_EQ(json["folder"], (root / "home" / "sf").string());
    EXPECT_EQ(json["otherPathUnseen"], "icloud");
}

TEST_F(LogSyncCommands, StatusHeldByRowSyncAndWithoutAFolder) {
    syncThrough(shared);
    store().setBool("iCloudSyncEnabled", true);
    EXPECT_EQ(ok({"logsync", "status"}),
              "Sync: on, but held: row sync, the older iCloud sync (sync.enabled), is on, and "
              "the two never run at once. Turn one off.\n" +
                  otherPath + "\n");
    EXPECT_EQ(okJson({"logsync"})["heldByRowSync"], true);

    // With row sync off the closing line about iCloud still appears, so it follows from the chosen
    // path being a folder and not from row sync. The missing folder is told only once nothing
    // holds the sync.
    store().setBool("iCloudSyncEnabled", false);
    store().remove("syncFolder");
    EXPECT_EQ(ok({"logsync"}),
              "Sync: on, but no folder is set; choose one in Settings \u203A System or with "
              "`quib-cli config set logsync.folder`.\n" +
                  otherPath + "\n");
}

// Separates three ways of having no value: toSend is left out because it was not counted, offChain
// is an empty array, and the keys in the loop are present with null. Readers of the JSON can
// depend on which one they get.
TEST_F(LogSyncCommands, StatusOfAMacNotJoinedReadsNoFolderAndWritesEveryAbsentValue) {
    syncThrough(shared);
    const Json json = okJson({"logsync"});
    EXPECT_FALSE(json.contains("toSend"));
    EXPECT_EQ(json["offChain"], Json::array());
    EXPECT_EQ(json["joined"], false);
    for (const char* key :
         {"pathId", "joinedAt", "waitingToJoin", "lastRunAt", "lastReceiveAt", "lastFoldAt",
          "lastSendAt", "lastError", "needsRejoin", "refusedAdoption", "icloud"}) {
        // Stops the test before the key is read: a key that was left out must not pass for one
        // written as null.
        ASSERT_TRUE(json.contains(key)) << key;
        EXPECT_TRUE(json[key].is_null()) << key;
    }
    // The folder was not read, so nothing was made in it.
    EXPECT_TRUE(std::filesystem::is_empty(shared));
}

// The last pass of a Mac not joined yet skipped a damaged batch of its own key and a
// snapshot still arriving: the join waits on the snapshot, not on this Mac's own file.
TEST_F(LogSyncCommands, StatusOfAMacNotJoinedSaysWhatHoldsItsJoin) {
    // Writes the state a pass would have left instead of running one, so the two skipped files can
    // be given exactly. The inner block lets go of the database handle before the command opens
    // the database itself.
    syncThrough(shared);
    {
        auto app = writable();
        ASSERT_TRUE(app->deviceKey());
        const std::string key = canonicalMachineKey(*app->deviceKey());
        PathState state;
        state.lastRunAt = now;
        // This Mac's own batch stands first on purpose. Code that took its reason from the first
        // skipped entry would look at the batch of actions 1 to 2 and miss the claim behind it,
        // which is what holds the join.
        state.skipped = {Skipped{.name = Batch::name(1, 2, key),
                                 .key = key,
                                 .why = Skipped::Why::partial,
                                 .first = 1,
                                 .last = 2},
                         Skipped{.name = "0000000000000000001.claim",
                                 .key = "00000000-0000-4000-8000-000000000001",
                                 .why = Skipped::Why::partial,
                                 .first = 1,
                                 .claimLength = 100,
                                 .isClaim = true}};
        app->write([&] { writePathState(app->writer(), state, true); });
    }
    const std::string shown = ok({"logsync"});
    EXPECT_NE(shown.find("\nWaiting to join: a snapshot in the folder is not whole yet.\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(okJson({"logsync"})["waitingToJoin"], "snapshot");
}

// The path is normalised before it is compared, so /home/ann/x/../sf becomes ~/sf and a trailing
// slash makes no difference. The comparison goes by whole path parts: /home/anne/sf starts with
// the letters of /home/ann but is not below it. Without a home the path comes back unchanged.
TEST_F(LogSyncCommands, ShownFolderIsFromHomeOnlyBelowIt) {
    const std::filesystem::path home = "/home/ann";
    EXPECT_EQ(LogSyncStatus::shownFolder("/home/ann", home), "~");
    EXPECT_EQ(LogSyncStatus::shownFolder("/home/ann/", home), "~");
    EXPECT_EQ(LogSyncStatus::shownFolder("/home/ann/x/../sf", home), "~/sf");
    EXPECT_EQ(LogSyncStatus::shownFolder("/home/anne/sf", home), "/home/anne/sf");
    EXPECT_EQ(LogSyncStatus::shownFolder("/srv/sf", std::nullopt), "/srv/sf");
}

TEST_F(LogSyncCommands, NowRefusesInItsOrderWhateverTheAppDoes) {
    const std::string off =
        "error: Sync is off; turn it on with `quib-cli config set logsync.enabled on`.\n";
    const std::string rowSync =
        "error: Row sync, the older iCloud sync (sync.enabled), is on. Turn it off first: the "
        "two never run at once.\n";
    const std::string noFolder =
        "error: No sync folder is set; set one with `quib-cli config set logsync.folder "
        "<folder>`.\n";
    const std::string iCloud =
        "error: Sync through iCloud runs in the Quib app, and it is not running: open Quib and "
        "run this again.\n";
    {
        // Holds the app's lock for the first three refusals. Each comes back as an error although
        // an app is running, which shows that the settings are checked before the app is asked.
        // The lock is released at the end of the block, so the iCloud refusal below meets no app.
        const auto app = AppInstanceLock::claim(dataDir);
        ASSERT_TRUE(app.has_value());
        syncThrough(shared, false);
        EXPECT_EQ(running({"logsync", "now"}), (CLIResult{1, "", off}));
        syncThrough(shared);
        store().setBool("iCloudSyncEnabled", true);
        EXPECT_EQ(running({"logsync", "now"}), (CLIResult{1, "", rowSync}));
        store().setBool("iCloudSyncEnabled", false);
        store().remove("syncFolder");
        EXPECT_EQ(running({"logsync", "now"}), (CLIResult{1, "", noFolder}));
    }
    // The folder setting was removed above and is not put back, yet the answer is about the app
    // and not about a folder: the iCloud path needs none. It exits with 3, where the settings
    // refusals exit with 1.
    store().setString("syncPath", "icloud");
    EXPECT_EQ(running({"logsync", "now"}), (CLIResult{3, "", iCloud}));
    EXPECT_TRUE(requests.empty());

    // With an app on this database it is asked, on either path, and nothing syncs here.
    const auto app = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(running({"logsync", "now"}), (CLIResult{0, "Asked the Quib app to sync now.\n", ""}));
    syncThrough(shared);
    EXPECT_EQ(parseJson(running({"logsync", "now", "-j"}).standardOutput),
              parseJson(R"({"requested": "logsync-now"})"));
    // One request from the iCloud path and one from the folder path. The four refusals before them
    // added none.
    EXPECT_EQ(requests,
              std::vector<AppRequest>(2, AppRequest::simple(AppRequest::Kind::logSyncNow)));
    // Sync is on and the folder is set, so a pass in this process would have left something in the
    // folder. That it is still empty shows the work was handed to the app.
    EXPECT_TRUE(std::filesystem::is_empty(shared));
}

TEST_F(LogSyncCommands, NowJoinsAnEmptyFolderThenHasNothingNew) {
    recordSomeWork();
    joinFirst();
    // Uses running() and compares the whole result, so an unexpected line on standard error fails
    // the test as well as a wrong count.
    const CLIResult again = running({"logsync", "now"});
    EXPECT_EQ(again, (CLIResult{0, "Received 0 actions; sent 0 in 0 files.\n", ""}));
    const Json json = okJson({"logsync", "now"});
    // What did not happen is shown in two ways: joined and cuts are left out, while refused and
    // skipped are written as empty arrays.
    EXPECT_FALSE(json.contains("joined"));
    EXPECT_FALSE(json.contains("cuts"));
    EXPECT_EQ(json["refused"], Json::array());
    EXPECT_EQ(json["skipped"], Json::array());

    const Json status = okJson({"logsync"});
    EXPECT_EQ(status["joined"], true);
    EXPECT_EQ(status["toSend"], 0);
    EXPECT_FALSE(status["pathId"].is_null());
}

// A clock a day ahead for one change and then put right: the log's clock never goes back, so
// the next change is stamped a day ahead too, and the other Macs hold both for a day. The
// pass and the status say so; the stamps stay as they are.
TEST_F(LogSyncCommands, AMacWhoseLogClockRunsAheadIsToldItsWorkWaitsForTheOthersClocks) {
    // Joins before the clock is skewed, so that the only stamps a day ahead come from the changes
    // that follow.
    joinFirst();
    // Moves the log's clock and not the given one: 86400 seconds are 1440 minutes. The skew is
    // removed again before the second change, whose stamp still follows the first one's.
    environment["QUIB_CLOCK_SKEW_SECONDS"] = "86400";
    ok({"company", "add", "Ahead"});
    environment.erase("QUIB_CLOCK_SKEW_SECONDS");
    ok({"company", "add", "After"});
    now += std::chrono::seconds{1};

    // The pattern takes 1400 to 1499 minutes. The given clock stands 61 seconds past the start of
    // the test, 60 from the join and 1 from the line above, so the lead is about 86400 - 61 =
    // 86339 seconds, or 1438 whole minutes, and a little more for the time the test itself takes.
    const std::regex told(
        "\nThis Mac stamps its work (14[0-9][0-9]) minutes ahead of this Mac's clock: its log "
        "holds a stamp that far ahead \\(this Mac's clock ran ahead once, or is behind now\\), "
        "and stamps never go back\\. Your other Macs take its new work only when their clocks "
        "reach those stamps; if this Mac's date and time are wrong, set them right\\.\n");
    const std::string pass = ok({"logsync", "now"});
    std::smatch minutes;
    ASSERT_TRUE(std::regex_search(pass, minutes, told)) << pass;
    EXPECT_GE(std::stoi(minutes[1]), 1430);
    EXPECT_TRUE(std::regex_search(ok({"logsync"}), told));
    for (const Json& json : {okJson({"logsync", "now"}), okJson({"logsync"})}) {
        const std::int64_t ahead = json.at("stampsAheadMs");
        EXPECT_GT(ahead, 86'000'000) << json.dump();
        // At most a full day: the lead begins near 86,339,000 ms and grows with the time the test
        // takes, which leaves about a minute before this bound is reached.
        EXPECT_LE(ahead, 86'400'000) << json.dump();
    }
}

// Another Quib folder swapped in where the joined one stood: what this Mac still has to send
// is counted against the folder it joined, never against the one standing in its place.
TEST_F(LogSyncCommands, ToSendCountsWhatTheJoinedFolderLacksWhileAnotherStandsInItsPlace) {
    recordSomeWork();
    joinFirst();
    const std::filesystem::path joined = root / "joined";
    // Renames the folder instead of deleting it, so that the joined one can come back later with
    // this Mac's batches still in it.
    std::filesystem::rename(shared, joined);
    std::filesystem::create_directories(shared);
    // Gives the new folder an identity file with a random id, which makes it another Quib folder
    // and not merely an empty one. The pass must refuse it by that id.
    std::ofstream(shared / "quib-path.json")
        << R"({"createdAt":"2026-01-01T00:00:00Z","format":1,"id":")" + Uuid::random().text() +
               R"("})";
    EXPECT_EQ(run({"logsync", "now"}).exitCode, 3);
    // The folder now in place holds nothing of this Mac's. Counted against it, all the recorded
    // work would be unsent; counted against the joined folder, nothing is.
    EXPECT_EQ(okJson({"logsync"})["toSend"], 0);

    ok({"company", "add", "Later"});
    // The count is of actions, not of commands: the single company add leaves two to send, and the
    // same two go out below in one file.
    EXPECT_EQ(okJson({"logsync"})["toSend"], 2);
    EXPECT_NE(ok({"logsync"}).find("\nTo send: 2 actions\n"), std::string::npos);

    // The joined folder back: those two go, and nothing is left to send.
    std::filesystem::remove_all(shared);
    std::filesystem::rename(joined, shared);
    EXPECT_EQ(ok({"logsync", "now"}), "Received 0 actions; sent 2 in 1 file.\n");
    EXPECT_EQ(okJson({"logsync"})["toSend"], 0);
}

// The pass fails with 3 and also stores its sentence, so that a later status can show it. The
// stored text has no "error: " in front; that belongs to the printed form.
TEST_F(LogSyncCommands, NowOverAFolderThatIsGoneExits3AndTheStatusShowsIt) {
    recordSomeWork();
    joinFirst();
    const std::filesystem::path moved = root / "moved";
    std::filesystem::rename(shared, moved);
    const std::string sentence =
        "The sync folder cannot be reached: " + shared.string() + " is not there.";
    EXPECT_EQ(run({"logsync", "now"}), (CLIResult{3, "", "error: " + sentence + "\n"}));
    EXPECT_EQ(okJson({"logsync"})["lastError"], sentence);
    EXPECT_NE(ok({"logsync"}).find("Last error: " + sentence), std::string::npos);
}

// The folder has a file in it and no identity file, so it is neither empty nor a sync folder. Only
// the folder's path is looked for in the message, which leaves the wording free to change.
TEST_F(LogSyncCommands, NowRefusesAFolderHoldingOtherFiles) {
    std::ofstream(shared / "notes.txt") << "mine\n";
    syncThrough(shared);
    const CLIResult result = run({"logsync", "now"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find(shared.string()), std::string::npos)
        << result.standardError;
}

// Feeds built outcomes to the functions that word them, so that rare combinations need no real
// pass. The order of the expected lines is part of the test, as whole vectors are compared.
TEST_F(LogSyncCommands, AnOutcomeInSentences) {
    using Way = ActionSync::Joined::Way;
    struct Case {
        const char* name;
        PathSync::Outcome outcome;
        std::vector<std::string> lines;
        bool wrote;
    };
    PathSync::Outcome waits;
    waits.waitingToJoin = PathSync::WaitReason::snapshot;
    waits.waiting = 1;
    PathSync::Outcome merged;
    merged.joined = Way::merged;
    merged.received = 1;
    merged.joinWritten = 4;
    merged.sent = 4;
    merged.files = 1;
    // Nothing went out, yet wrote() is expected to be true for this case, since two actions came
    // in.
    PathSync::Outcome behind;
    behind.behind = true;
    behind.received = 2;
    behind.refused = {ActionSync::Refusal{"A:1", ActionSync::Reason::clash}};
    // Sets many fields at once to fix the order of the lines, not to model a pass that could
    // happen: three actions sent stand beside lines saying nothing was sent. The two lines about
    // unread files give no number, although unverified is 2.
    PathSync::Outcome busy;
    busy.received = 0;
    busy.sent = 3;
    busy.files = 2;
    busy.adopted = true;
    busy.keptOwn = 1;
    busy.folded = true;
    busy.setAside = 2;
    busy.pruned = 1;
    busy.skipped = {Skipped{}};
    busy.unverified = 2;
    busy.notDownloaded = 1;
    // Carries an escape character that must not reach the terminal. The expected line is "it
    // [31mred": the control byte is dropped and the harmless rest stays, so a message cannot
    // change the colours of the output.
    busy.refusedAdoption = "it \x1b[31mred";
    busy.refusedJoin = "no";
    // A forgotten Mac's pass writes its new actions to the folder, where no other Mac takes
    // them, and so does a Mac the others' snapshot moved on without.
    const auto standing = [](Rejoin::Reason reason, std::int64_t sent, std::int64_t files) {
        // Builds the outcome of a Mac that has to rejoin. The name of the other Mac is set for the
        // forgotten case alone, because only that sentence names one.
        PathSync::Outcome outcome;
        outcome.sent = sent;
        outcome.files = files;
        outcome.needsRejoin = reason;
        if (reason == Rejoin::Reason::forgotten) outcome.forgottenBy = "Desk";
        return outcome;
    };
    const std::string forgotten =
        "This Mac was forgotten on Desk. What you do here stays here until it rejoins. "
        "(quib-cli machine rejoin)";
    const std::string overtaken =
        "Your other Macs moved on without this Mac's latest work. What you do here stays here "
        "until it rejoins. (quib-cli machine rejoin)";
    // Covers one and many, as in "1 new action stays" and "3 new actions stay", and the zero case,
    // which falls back to the plain line. A lost rival is told with the overtaken sentence.
    // wrote() is false for all of these cases, even where actions went into the folder.
    const Case cases[] = {
        {"forgotten, one new action",
         standing(Rejoin::Reason::forgotten, 1, 1),
         {"Received 0 actions; 1 new action stays here.", forgotten},
         false},
        {"forgotten, three new actions",
         standing(Rejoin::Reason::forgotten, 3, 2),
         {"Received 0 actions; 3 new actions stay here.", forgotten},
         false},
        {"forgotten, nothing new",
         standing(Rejoin::Reason::forgotten, 0, 0),
         {"Received 0 actions; sent 0 in 0 files.", forgotten},
         false},
        {"overtaken",
         standing(Rejoin::Reason::overtaken, 1, 1),
         {"Received 0 actions; 1 new action stays here.", overtaken},
         false},
        {"a lost rival, nothing new",
         standing(Rejoin::Reason::rivalLost, 0, 0),
         {"Received 0 actions; sent 0 in 0 files.", overtaken},
         false},
        {"nothing", {}, {"Received 0 actions; sent 0 in 0 files."}, false},
        {"waits",
         waits,
         {"Waiting to join: a snapshot in the folder is not whole yet.", "Waiting: 1 action."},
         false},
        {"merged",
         merged,
         {"Joined the folder: 1 action received, 4 written for what it lacked.",
          "Then sent 4 in 1 file."},
         true},
        {"behind",
         behind,
         {"Received 2 actions; sent nothing.", "Refused: 1 action.",
          "This Mac's data differs from what it sent. Rejoin to go on syncing."},
         true},
        {"busy",
         busy,
         {"Received 0 actions; sent 3 in 2 files.", "Took a snapshot from another Mac.",
          "Kept 1 record of this Mac's that the snapshot had left out, as this Mac's work.",
          "Folded the log.", "Moved 2 unreadable files of this Mac's aside.",
          "Removed 1 file a snapshot covers.",
          "Skipped: 1 file; `quib-cli logsync status` names them.",
          "A file of this Mac's in the folder is not downloaded yet: nothing was sent or folded.",
          "A file of this Mac's in the folder cannot be read yet: nothing was sent or folded.",
          "A snapshot was not taken: it [31mred",
          "Not joined: no. Nothing was changed; the next sync tries again."},
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogSyncNow::lines(c.outcome), c.lines) << c.name;
        EXPECT_EQ(LogSyncNow::wrote(c.outcome), c.wrote) << c.name;
        // The JSON keeps what the pass wrote.
        EXPECT_EQ(LogSyncNow::outputJson(c.outcome, "UTC").at("sent"), c.outcome.sent) << c.name;
    }
    // And says what of it stays here.
    EXPECT_EQ(
        LogSyncNow::outputJson(standing(Rejoin::Reason::forgotten, 3, 2), "UTC").at("staysHere"),
        3);
    EXPECT_EQ(
        LogSyncNow::outputJson(standing(Rejoin::Reason::overtaken, 1, 1), "UTC").at("staysHere"),
        1);
    // With nothing new the key is left out and not written as 0, just as the text then speaks of
    // no action that stays here.
    EXPECT_FALSE(LogSyncNow::outputJson(standing(Rejoin::Reason::forgotten, 0, 0), "UTC")
                     .contains("staysHere"));
}

// Seconds lost round to the nearest whole number, halves upwards: 89.5 gives 90 and 89.4 gives 89.
// The cut has a machine key but no machine name, so the JSON has no machine field.
TEST_F(LogSyncCommands, ACutIsANoticeLineAndRoundsItsLoss) {
    PathSync::Outcome outcome;
    ActionSync::Cut cut;
    cut.entry.id = Uuid::random();
    cut.machineKey = "AAAA";
    cut.endedAt = now;
    cut.secondsLost = 89.5;
    outcome.cuts = {cut};
    const Json json = LogSyncNow::outputJson(outcome, "UTC");
    ASSERT_EQ(json["cuts"].size(), 1u);
    EXPECT_EQ(json["cuts"][0]["secondsLost"], 90);
    EXPECT_FALSE(json["cuts"][0].contains("machine"));
    EXPECT_EQ(json["cuts"][0]["notice"], cut.notice());
    // Changes the copy inside the outcome; `cut` keeps 89.5. The last check therefore takes its
    // notice from the outcome and not from `cut`.
    outcome.cuts[0].secondsLost = 89.4;
    EXPECT_EQ(LogSyncNow::outputJson(outcome, "UTC")["cuts"][0]["secondsLost"], 89);
    EXPECT_EQ(LogSyncNow::lines(outcome).back(), "Notice: " + outcome.cuts[0].notice());
}

// The id is looked up among the listed files before the question, the app or the sync setting
// matters. That is why the first round gets the same answer without -y. Code 2 marks a wrong
// argument.
TEST_F(LogSyncCommands, SetAsideChecksTheIdBeforeAnythingElse) {
    const std::string notListed =
        " is not listed as skipped or unverified by `quib-cli logsync "
        "status`.\n";
    struct Case {
        std::string argument;
        std::string id;
    };
    // The third case shows that blanks and line ends around an id are trimmed and that the message
    // repeats the trimmed form. "../x" gets no treatment of its own: it is refused because it is
    // not on the list.
    const Case cases[] = {{"NOPE/x", "NOPE/x"}, {"../x", "../x"}, {"  NOPE/x\n", "NOPE/x"}};
    // Sync off, and on with an app running: the id is refused first either way.
    syncThrough(shared, false);
    for (const Case& c : cases) {
        EXPECT_EQ(run({"logsync", "set-aside", c.argument}),
                  (CLIResult{2, "", "error: " + c.id + notListed}))
            << c.argument;
    }
    syncThrough(shared);
    const auto app = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(app.has_value());
    for (const Case& c : cases) {
        EXPECT_EQ(running({"logsync", "set-aside", c.argument, "-y"}),
                  (CLIResult{2, "", "error: " + c.id + notListed}))
            << c.argument;
    }
    EXPECT_TRUE(requests.empty());
}

// Being switched on is checked first, and -y does not get past it. Not having joined is an answer
// and not an error, so it exits with 0 and asks nothing, even without -y.
TEST_F(LogSyncCommands, LeaveRefusesWhileOnAndAnswersWhenNotJoined) {
    syncThrough(shared);
    EXPECT_EQ(run({"logsync", "leave", "-y"}),
              (CLIResult{1, "",
                         "error: Turn sync off first: `quib-cli config set logsync.enabled "
                         "off`.\n"}));
    syncThrough(shared, false);
    EXPECT_EQ(run({"logsync", "leave"}),
              (CLIResult{0, "This Mac has not joined a sync folder: nothing to leave.\n", ""}));
    EXPECT_EQ(okJson({"logsync", "leave"}),
              parseJson(R"({"left": false, "pathId": null, "key": null})"));
}

TEST_F(LogSyncCommands, LeaveAJoinedFolder) {
    recordSomeWork();
    joinFirst();
    syncThrough(shared, false);
    // Read while the Mac is still joined; after leaving, the status could no longer supply the id
    // to compare with.
    const std::string pathId = okJson({"logsync"})["pathId"];

    const CLIResult piped = run({"logsync", "leave"});
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.standardError,
              "error: Nothing was changed: stdin is not a terminal, so there is no one to ask. "
              "Add --yes (-y) to leave without being asked.\n");
    // The refused call must have left the join in place. The row count shows that directly, where
    // the message alone would not.
    EXPECT_EQ(rows("log_join"), 1);

    confirm = [](const std::string&) { return false; };
    EXPECT_EQ(run({"logsync", "leave"}), (CLIResult{1, "", "error: Nothing was changed.\n"}));
    // Takes the answering function away again, so the next call has to succeed by -y alone.
    confirm = {};

    const Json left = okJson({"logsync", "leave", "-y"});
    EXPECT_EQ(left["left"], true);
    EXPECT_EQ(left["pathId"], pathId);
    EXPECT_TRUE(left["key"].is_string());
    // Leaving clears the join, the state of the last pass and the index together. A row left in
    // one of them would describe a folder this Mac no longer belongs to.
    for (const char* table : {"log_join", "path_state", "path_index"}) {
        EXPECT_EQ(rows(table), 0) << table;
    }
    EXPECT_EQ(ok({"logsync", "leave"}),
              "This Mac has not joined a sync folder: nothing to leave.\n");
}

TEST_F(LogSyncCommands, SetAsideMovesAListedFileIntoSpoilt) {
    recordSomeWork();
    joinFirst();
    // A file nobody wrote, beside this Mac's own batches.
    std::filesystem::path keyFolder;
    // This Mac is the only one that has joined, so the one directory besides "spoilt" is the
    // folder of its key. With a second Mac's folder present the loop would settle on whichever
    // came last.
    for (const auto& entry : std::filesystem::directory_iterator(shared)) {
        if (entry.is_directory() && entry.path().filename() != "spoilt") keyFolder = entry.path();
    }
    ASSERT_FALSE(keyFolder.empty());
    std::ofstream(keyFolder / "stray") << "not a batch";
    // A pass has to see the stray file first. Setting aside works from the list the last pass
    // stored, not from a fresh look at the folder.
    ok({"logsync", "now"});
    const Json skipped = okJson({"logsync"})["skipped"];
    ASSERT_EQ(skipped.size(), 1u) << skipped.dump();
    const std::string id =
        skipped[0]["key"].get<std::string>() + "/" + skipped[0]["name"].get<std::string>();

    const CLIResult piped = run({"logsync", "set-aside", id});
    EXPECT_EQ(piped, (CLIResult{1, "",
                                "error: Nothing was moved: stdin is not a terminal, so there is "
                                "no one to ask. Add --yes (-y) to move it aside without being "
                                "asked.\n"}));
    std::string asked;
    confirm = [&asked](const std::string& question) {
        asked = question;
        return false;
    };
    EXPECT_EQ(run({"logsync", "set-aside", id}), (CLIResult{1, "", "error: Nothing was moved.\n"}));
    EXPECT_EQ(asked, "Move " + id +
                         " aside? Its actions are lost unless another Mac holds them; once its Mac "
                         "is forgotten a snapshot covers the gap. This cannot be undone. [y/N] ");
    confirm = {};
    // Checked after both refusals, the one without a terminal and the one answered with no:
    // neither may have touched the file.
    EXPECT_TRUE(std::filesystem::exists(keyFolder / "stray"));

    // The id is passed with a blank and a line end around it, as copied text often has, and still
    // matches the listed file.
    EXPECT_EQ(ok({"logsync", "set-aside", " " + id + "\n", "-y"}),
              "Moved " + id + " aside. The next sync goes on without it.\n");
    EXPECT_FALSE(std::filesystem::exists(keyFolder / "stray"));
    std::vector<std::string> spoilt;
    for (const auto& entry :
         std::filesystem::directory_iterator(shared / "spoilt" / keyFolder.filename())) {
        spoilt.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(spoilt.size(), 1u);
    // The moved file keeps its name and gets an ending after a dot. The ending is not fixed, so
    // only the start of the name is compared.
    EXPECT_EQ(spoilt[0].rfind("stray.", 0), 0u) << spoilt[0];

    // Asked again before a sync has taken it off the list: it is not there to move.
    EXPECT_EQ(run({"logsync", "set-aside", id, "-y"}),
              (CLIResult{2, "",
                         "error: " + id +
                             " is no longer in the sync folder; the next sync takes it off the "
                             "list of `quib-cli logsync status`.\n"}));
    // This pass rebuilds the list without the moved file. Before it the id was listed but its file
    // was gone; now it is not listed at all, and the error changes to say so.
    ok({"logsync", "now"});
    EXPECT_TRUE(okJson({"logsync"})["skipped"].empty());
    EXPECT_EQ(run({"logsync", "set-aside", id, "-y"}),
              (CLIResult{2, "",
                         "error: " + id +
                             " is not listed as skipped or unverified by `quib-cli logsync "
                             "status`.\n"}));
}

// A client's copy of the identity file under another id is listed by its name alone, and
// the question says what moving it loses: nothing.
TEST_F(LogSyncCommands, SetAsideOfAnotherStartsIdentityFileAsksWhatItIs) {
    recordSomeWork();
    joinFirst();
    std::ofstream(shared / "quib-path (1).json")
        << R"({"createdAt":"2099-01-01T00:00:00Z","format":1,)"
           R"("id":"00000001-0000-4000-8000-000000000000"})";
    ok({"logsync", "now"});
    // The entry has no key, as the file belongs to no Mac's folder, so its bare name serves as the
    // id in the command below.
    EXPECT_EQ(okJson({"logsync"})["skipped"],
              Json::array({{{"name", "quib-path (1).json"}, {"why", "otherPath"}}}));
    std::string asked;
    confirm = [&asked](const std::string& question) {
        asked = question;
        return true;
    };
    EXPECT_EQ(ok({"logsync", "set-aside", "quib-path (1).json"}),
              "Moved quib-path (1).json aside. The next sync goes on without it.\n");
    EXPECT_EQ(asked,
              "Move quib-path (1).json aside? It names another start of this folder and holds "
              "none of any Mac's actions. This cannot be undone. [y/N] ");
    EXPECT_FALSE(std::filesystem::exists(shared / "quib-path (1).json"));
    EXPECT_TRUE(std::filesystem::exists(shared / "quib-path.json"));
}

// Before this Mac joined, its copy may lack the work that says which start the other Macs are
// on: it moves no start aside, and says from where one can be (exit 3, a later try may do).
TEST_F(LogSyncCommands, SetAsideOfAnotherStartBeforeThisMacJoinedIsRefused) {
    syncThrough(shared);
    const std::string later = R"({"createdAt":"2099-01-01T00:00:00Z","format":1,)"
                              R"("id":"00000001-0000-4000-8000-000000000000"})";
    // The folder holds two starts, this one from 2026 and the copy from 2099. The copy is the one
    // listed as belonging to another path.
    std::ofstream(shared / "quib-path.json")
        << R"({"createdAt":"2026-01-01T00:00:00Z","format":2,)"
           R"("id":"00000002-0000-4000-8000-000000000000"})";
    std::ofstream(shared / "quib-path (1).json") << later;
    // A pass that only waits still stores what it skipped. The id below is therefore found on the
    // list, and the refusal comes from not having joined and not from an unknown id.
    EXPECT_EQ(ok({"logsync", "now"}),
              "Waiting to join: the folder is empty; run again in a minute to be its first "
              "Mac.\nSkipped: 1 file; `quib-cli logsync status` names them.\n");
    EXPECT_EQ(okJson({"logsync"})["skipped"],
              Json::array({{{"name", "quib-path (1).json"}, {"why", "otherPath"}}}));
    EXPECT_EQ(run({"logsync", "set-aside", "quib-path (1).json", "-y"}),
              (CLIResult{3, "",
                         "error: This Mac has not joined the folder yet, and its copy may not "
                         "show which start the other Macs are on: set quib-path (1).json aside "
                         "from a Mac that has joined.\n"}));
    std::ifstream kept(shared / "quib-path (1).json");
    // Compares the whole content, so the refusal must leave the file both in its place and
    // unchanged.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), later);
}

// Two Macs, each its own data folder and preferences, on one shared folder; the clock is
// given, so no minute is waited.
TEST_F(LogSyncCommands, TwoDataFoldersConverge) {
    Environment macA = environment;
    Environment macB = environment;
    macB["QUIB_DATA_DIR"] = (root / "dataB").string();
    macB["QUIB_DEFAULTS_SUITE"] = (root / "suiteB").string();
    // Switches to a Mac by setting both members. Commands find their data through the environment,
    // while the search for backups below goes through dataDir; setting only one would mix the two
    // Macs.
    const auto as = [&](const Environment& mac) {
        environment = mac;
        dataDir = mac.at("QUIB_DATA_DIR");
    };

    // The log stamps its actions with the wall clock, and another Mac's actions ahead of the
    // given clock would wait for their time.
    now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    recordSomeWork();
    joinFirst();

    as(macB);
    // The second Mac records the same names on its own, before it knows the folder. Its entry is
    // separate work that the join has to write for the others.
    recordSomeWork();
    {
        UserDefaults settings = UserDefaults::file(root / "suiteB.plist");
        settings.setBool("actionSyncEnabled", true);
        settings.setString("syncPath", "folder");
        settings.setString("syncFolder", shared.string());
    }
    // One pass is enough for this Mac: the minute's wait is for an empty folder, and this one
    // already has a first Mac.
    now += std::chrono::seconds{60};
    const std::string joined = ok({"logsync", "now"});
    EXPECT_TRUE(std::regex_search(
        joined, std::regex("^Joined the folder: [0-9]+ actions? received, [1-9][0-9]* written "
                           "for what it lacked\\.\n")))
        << joined;
    // Joining with data of its own must leave exactly one copy of the database from before. The
    // test on the ending keeps a side file with a longer name from being counted as a second
    // backup.
    int backups = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("quib-before-join-", 0) == 0 && name.ends_with(".sqlite")) ++backups;
    }
    EXPECT_EQ(backups, 1);

    // The order matters: the first Mac takes in what the second wrote on joining, the second takes
    // in whatever that led to, and the first gets a last turn. Only then are the two lists
    // compared.
    for (const Environment* mac : {&macA, &macB, &macA}) {
        as(*mac);
        now += std::chrono::seconds{60};
        ok({"logsync", "now"});
    }
    // The work is stamped with the wall clock, so a run near midnight puts it on two days.
    const std::vector<std::string> everyDay = {"entry", "list", "--from", "2000-01-01",
                                               "--to", "9999-12-31"};
    const Json entriesA = okJson(everyDay);
    as(macB);
    const Json entriesB = okJson(everyDay);
    EXPECT_EQ(entriesA, entriesB);
    // Both Macs logged an entry on a project of the same name, and both entries must survive:
    // merging the Macs does not merge their work.
    EXPECT_EQ(entriesA.size(), 2u) << entriesA.dump();
    for (const Environment* mac : {&macB, &macA}) {
        as(*mac);
        EXPECT_EQ(ok({"logsync", "now"}), "Received 0 actions; sent 0 in 0 files.\n");
    }
}

// The real binary, as Mac B, joins a folder Mac A joined through `run`, then has nothing new.
TEST_F(LogSyncCommands, TheBinaryJoinsAFolderAnotherMacJoined) {
    // Mac A runs an hour behind, its log's clock with it.
    now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
          std::chrono::seconds{3'600};
    // Sets the log's clock back by the same hour as the given clock. The binary runs on the wall
    // clock, so these stamps already lie in its past and none of them waits.
    environment["QUIB_CLOCK_SKEW_SECONDS"] = "-3600";
    recordSomeWork();
    joinFirst();

    const std::filesystem::path dataB = root / "dataB";
    UserDefaults settings = UserDefaults::file(root / "suiteB.plist");
    settings.setBool("actionSyncEnabled", true);
    settings.setString("syncPath", "folder");
    settings.setString("syncFolder", shared.string());
    // The settings stand before the command as shell assignments and so reach the binary alone.
    // The skew is not among them, which keeps the second Mac on the true time. Single quotes let
    // the paths hold blanks, but not a quote.
    const std::string prefix = "HOME='" + (root / "home").string() + "' XDG_CONFIG_HOME='" +
                               (root / "config").string() + "' QUIB_DATA_DIR='" + dataB.string() +
                               "' QUIB_DEFAULTS_SUITE='" + (root / "suiteB").string() +
                               "' " QUIB_CLI_BINARY " ";
    // Joins both output streams, so an exact comparison of the text also shows that nothing came
    // on standard error. `status` receives the raw value from pclose, which callers must pass
    // through WEXITSTATUS, and it is left as it was if the pipe does not open.
    const auto shell = [&](const std::string& arguments, int& status) {
        std::string out;
        if (FILE* pipe = ::popen((prefix + arguments + " 2>&1").c_str(), "r")) {
            char buffer[4096];
            // Reads until nothing is left before closing the pipe. A child whose output is not
            // read could block on a full pipe, or fail when its reader goes away.
            while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
                out.append(buffer, read);
            }
            status = ::pclose(pipe);
        }
        return out;
    };
    int status = -1;
    // Gives the second Mac something the folder lacks, because the pattern below asks for at least
    // one action written on joining.
    shell("company add Beta", status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string joined = shell("logsync now", status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << joined;
    EXPECT_TRUE(std::regex_search(
        joined, std::regex("^Joined the folder: [0-9]+ actions? received, [1-9][0-9]* written "
                           "for what it lacked\\.\n")))
        << joined;
    EXPECT_EQ(shell("logsync now", status), "Received 0 actions; sent 0 in 0 files.\n");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const Json state = parseJson(shell("logsync status -j", status));
    EXPECT_EQ(state["joined"], true);
    EXPECT_EQ(state["toSend"], 0);
}

// Under the test switch iCloud's path runs over an emulated record store in one file: two
// data folders converge through it, the second Mac being the real binary.
TEST_F(LogSyncCommands, TwoDataFoldersConvergeThroughTheEmulatedStore) {
    // One file stands in for the cloud. Both Macs must be given the same file and the same zone
    // name; otherwise each would sync with a store of its own.
    const std::filesystem::path storeFile = root / "cloud-store.sqlite";
    environment["QUIB_ICLOUD_SIGNED"] = "1";
    environment["QUIB_TEST_CLOUD_STORE"] = storeFile.string();
    environment["QUIB_CLOUDKIT_ZONE"] = "QuibActions-test-e2e";
    // The binary stamps its actions with the wall clock: this Mac's clock keeps within
    // minutes behind it (its work takes ten of them), so neither Mac's actions wait for their
    // time on the other.
    now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
          std::chrono::seconds{700};
    recordSomeWork();
    store().setBool("actionSyncEnabled", true);
    store().setString("syncPath", "icloud");
    const CLIResult waiting = running({"logsync", "now"});
    EXPECT_EQ(waiting.exitCode, 0) << waiting.standardError;
    // The given clock began 700 seconds behind the wall clock. The recorded work took 600 of them
    // and this minute takes 60, which leaves about 40, so it has still not run ahead of the
    // binary's clock.
    now += std::chrono::seconds{60};
    const CLIResult joined = running({"logsync", "now"});
    EXPECT_EQ(joined.exitCode, 0) << joined.standardError;
    // No request to the app was caught, so both passes ran in this process, which the emulated
    // store makes possible.
    EXPECT_TRUE(requests.empty());

    const std::filesystem::path dataB = root / "dataB";
    UserDefaults settings = UserDefaults::file(root / "suiteB.plist");
    settings.setBool("actionSyncEnabled", true);
    settings.setString("syncPath", "icloud");
    const std::string prefix =
        "HOME='" + (root / "home").string() + "' XDG_CONFIG_HOME='" + (root / "config").string() +
        "' QUIB_DATA_DIR='" + dataB.string() + "' QUIB_DEFAULTS_SUITE='" +
        (root / "suiteB").string() + "' QUIB_ICLOUD_SIGNED=1 QUIB_TEST_CLOUD_STORE='" +
        storeFile.string() + "' QUIB_CLOUDKIT_ZONE=QuibActions-test-e2e " QUIB_CLI_BINARY " ";
    const auto shell = [&](const std::string& arguments, int& status) {
        std::string out;
        if (FILE* pipe = ::popen((prefix + arguments + " 2>&1").c_str(), "r")) {
            char buffer[4096];
            while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
                out.append(buffer, read);
            }
            status = ::pclose(pipe);
        }
        return out;
    };
    int status = -1;
    shell("company add Beta", status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string took = shell("logsync now", status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << took;
    EXPECT_EQ(shell("logsync now", status), "Received 0 actions; sent 0 in 0 files.\n");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Taken after the binary has settled. The binary logged no time itself, so what it lists can
    // only have come through the store, and the other side must show exactly the same JSON.
    const Json entriesB = parseJson(shell("entry list --from 2000-01-01 --to 9999-12-31 -j", status));

    now += std::chrono::seconds{30};
    const CLIResult received = running({"logsync", "now"});
    EXPECT_EQ(received.exitCode, 0) << received.standardError;
    EXPECT_EQ(okJson({"entry", "list", "--from", "2000-01-01", "--to", "9999-12-31"}), entriesB);
    EXPECT_EQ(entriesB.size(), 1u) << entriesB.dump();
    // The binary's own company has come back the other way: Acme from the first Mac and Beta from
    // the second.
    EXPECT_EQ(okJson({"company", "list"}).size(), 2u);

    // Without the switch the app is needed again.
    environment.erase("QUIB_ICLOUD_SIGNED");
    // Only the signed switch was removed, and the store's file is still named in the environment.
    // The command falls back to needing the app, so naming a store is not enough by itself.
    EXPECT_EQ(running({"logsync", "now"}),
              (CLIResult{3, "",
                         "error: Sync through iCloud runs in the Quib app, and it is not running: "
                         "open Quib and run this again.\n"}));
}

TEST_F(LogSyncCommands, HelpGivesTheGroupsAndEachCommandsExamples) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {{"logsync", "--help"},
         {"Show the sync's status, or sync now.",
          "  quib-cli logsync                         # on or off, the path, what waits",
          "  quib-cli logsync status -j", "  quib-cli logsync now"}},
        {{"logsync", "now", "--help"},
         {"Sync now: join, receive, send, and fold when due.", "  quib-cli logsync now -j"}},
        {{"logsync", "set-aside", "--help"},
         {"The record or file, as KEY/name,",
          "  quib-cli logsync set-aside "
          "6F2A0C1E-0000-4000-8000-000000000001/0000000000000000061.claim -y --json"}},
        {{"logsync", "leave", "--help"},
         {"Take this Mac off its sync folder for good.", "  quib-cli logsync leave -y --json"}},
    };
    // Each expected line is searched for within the help text, so other lines may be added or
    // moved. An example that loses its two leading blanks or changes its wording fails, and the
    // whole help is printed with it.
    for (const auto& c : cases) {
        const std::string help = ok(c.arguments);
        for (const std::string& line : c.lines) {
            EXPECT_NE(help.find(line), std::string::npos) << line << "\n---\n" << help;
        }
    }
}

}  // namespace
}  // namespace quib::cli::testing
