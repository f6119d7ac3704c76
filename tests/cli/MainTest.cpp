// The real binary: what it makes of TZ before anything reads a zone, and what a run says
// and tells the app about.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "database/Database.hpp"
#include "platform/DBusNotificationCenter.hpp"
#include "platform/PrivateBus.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/AppInstanceLock.hpp"
#include "timers/AppNotices.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib::cli {
namespace {

// Each call of `binary` is a new process, so what one run leaves for the next goes through the
// data folder, the preferences files or the bus. The tests prepare that state directly, run the
// binary, then read its output or the database.
class MainTest : public testing::CommandTest {
protected:
    // What one run left behind. A status of -1 means the pipe could not be opened; an exit status
    // is never negative.
    struct Outcome {
        int status = -1;
        std::string standardOutput;
        std::string standardError;
    };

    // Runs the binary with this fixture's environment only, and TZ as given.
    Outcome binary(const std::string& tz, const std::string& arguments) const {
        // The line goes through a shell and `arguments` is not quoted, so a test can write quoted
        // words or a redirection such as `</dev/null` in it.
        std::string command = "env -i";
        for (const auto& [name, value] : environment) command += " " + name + "='" + value + "'";
        // TZ comes after the fixture's variables, so the value given here wins if the map holds
        // one too.
        command += " TZ='" + tz + "' " QUIB_CLI_BINARY " " + arguments + " 2>'" +
                   (root / "stderr").string() + "'";
        Outcome outcome;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return outcome;
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) {
            outcome.standardOutput += buffer.data();
        }
        // `pclose` waits for the run to end. The error file is read only after that, when it is
        // complete.
        outcome.status = WEXITSTATUS(pclose(pipe));
        // The shell empties this file at the start of each run, so it holds the last run's errors
        // alone.
        std::FILE* error = std::fopen((root / "stderr").c_str(), "r");
        if (error) {
            while (std::fgets(buffer.data(), buffer.size(), error)) {
                outcome.standardError += buffer.data();
            }
            std::fclose(error);
        }
        return outcome;
    }

    // The zones recorded over all entries, with "(none)" for entries that have no zone. Comparing
    // with a set of one name therefore says that every entry recorded that zone and that there is
    // at least one entry.
    std::set<std::string> recordedZones() const {
        std::set<std::string> found;
        for (const Row& row : openDatabase()->writer().query(
                 "SELECT DISTINCT COALESCE(startZone, '(none)') AS zone FROM time_entry"))
            found.insert(row.text("zone"));
        return found;
    }
};

TEST_F(MainTest, ATZGivenAsAZoneinfoPathIsAdoptedUnderItsRealName) {
    const Outcome seeded = binary("/usr/share/zoneinfo/Asia/Tokyo", "seed-sample-data");
    EXPECT_EQ(seeded.status, 0) << seeded.standardError;
    EXPECT_EQ(seeded.standardError, "");
    // Days were cut in Tokyo's zone and every entry recorded it.
    EXPECT_EQ(recordedZones(), std::set<std::string>{"Asia/Tokyo"});

    // The first run's entries have to go, or the second check would find Asia/Tokyo even if this
    // run had recorded nothing.
    std::filesystem::remove_all(dataDir);
    // A leading colon and lower-case letters have to lead to the same zone name as the full path
    // did.
    EXPECT_EQ(binary(":asia/tokyo", "seed-sample-data").status, 0);
    EXPECT_EQ(recordedZones(), std::set<std::string>{"Asia/Tokyo"});
}

TEST_F(MainTest, ATZThatNamesNoZoneIsReportedFirstUnlessDaysFollowANamedZone) {
    const Outcome unknown = binary("Nowhere/Atlantis", "data path");
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.standardOutput, dataDir.string() + "\n");
    // The machine's own zone follows in the brackets and differs from one machine to another, so
    // the text is checked up to the bracket and again after it.
    const std::string lead =
        "TZ=Nowhere/Atlantis names no time zone Quib knows; days are cut in this Mac's (";
    EXPECT_EQ(unknown.standardError.rfind(lead, 0), 0u) << unknown.standardError;
    // One line, before anything the command says.
    const auto end = unknown.standardError.find(").\n");
    ASSERT_NE(end, std::string::npos) << unknown.standardError;
    // The three characters skipped are the closing bracket, the full stop and the line end. The
    // rest has to be exactly the command's own message.
    EXPECT_EQ(unknown.standardError.substr(end + 3),
              "No database there yet: the app, or quib-cli company add, makes quib.sqlite on "
              "first use.\n");

    // Entries made under it record no zone: the one they run in is not the one TZ names.
    EXPECT_EQ(binary("Nowhere/Atlantis", "seed-sample-data").status, 0);
    EXPECT_EQ(recordedZones(), std::set<std::string>{"(none)"});

    // A known zone, `config` first, or a stored days' zone: not a word.
    EXPECT_EQ(binary("Europe/Paris", "data path").standardError.find("TZ="), std::string::npos);
    // This compares the whole of standard error, so `config` has to stay silent altogether; the
    // checks around it rule out only the TZ line.
    EXPECT_EQ(binary("Nowhere/Atlantis", "config get week.start").standardError, "");
    // Once a zone for days is stored, the unknown TZ no longer decides how days are cut, and the
    // warning goes away.
    AppDefaults::sharedStore(environment).setString("dayTimeZone", "Europe/Berlin");
    EXPECT_EQ(binary("Nowhere/Atlantis", "data path").standardError.find("TZ="), std::string::npos);
}

// A run reads each preferences file once for all its readers: what it writes on the way, here
// the older domain's keys copied into the app's, is what the rest of the run reads.
TEST_F(MainTest, ARunReadsWhatItCopiedFromTheOlderPreferences) {
    // Days of the week count from Sunday as 1, so the stored 3 reads back as Tuesday.
    AppDefaults::openSuite(AppDefaults::legacyDomain, environment)->setInt("weekStart", 3);
    const Outcome copied = binary("UTC", "config get week.start");
    EXPECT_EQ(copied.status, 0) << copied.standardError;
    EXPECT_NE(copied.standardOutput.find("tuesday"), std::string::npos) << copied.standardOutput;
    EXPECT_EQ(AppDefaults::openSuite(AppDefaults::appDomain, environment)->storedInt("weekStart"),
              3);
    // The older domain still holds 3. The next run has to read Friday, so the copy must not be
    // made again over a value the app's own domain has.
    EXPECT_EQ(binary("UTC", "config set week.start friday").status, 0);
    EXPECT_NE(binary("UTC", "config get week.start").standardOutput.find("friday"),
              std::string::npos);
}

// What the app hears on a private session bus while the binary runs.
class Listener {
public:
    explicit Listener(const std::string& address) : centre_(address) {
        for (const char* name : {"com.dravilon.quib.changed", "com.dravilon.quib.request"}) {
            // The callback shares `heard_` with the thread that calls `after`, so it adds under
            // the mutex and then wakes the waiter.
            centre_.addObserver(name, [this](const DistributedNotification& heard) {
                std::lock_guard guard(mutex_);
                heard_.push_back(heard);
                arrived_.notify_all();
            });
        }
    }
    // Everything heard once `count` notifications arrived (or after five seconds), and a
    // moment longer, so a second one would be among them.
    std::vector<DistributedNotification> after(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so notifications that came before this call
        // count as well. A timeout is no error here: the caller sees a list that is too short.
        arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return heard_.size() >= count; });
        // The lock is released during the pause; otherwise the callback could not add a late
        // notification.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.lock();
        // Taking the list leaves it empty, so the next call counts only what comes after this one.
        return std::exchange(heard_, {});
    }

private:
    DBusNotificationCenter centre_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<DistributedNotification> heard_;
};

// The order matters: the listener is set up before the first run, and each `after` call empties
// what was heard, so every count belongs to the run just before it.
TEST_F(MainTest, AWritingRunEndsTimersACrashedAppLeftAndSaysSoFirst) {
    quib::testing::PrivateBus bus;
    if (!quib::testing::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(bus.available());
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    Listener app(bus.address());

    ASSERT_EQ(binary("UTC", "company add Acme").status, 0);
    // Clears the notification of the company's creation so that the counts below start from
    // nothing.
    ASSERT_EQ(app.after(1).size(), 1u);
    ASSERT_TRUE(AppInstanceLock::claim(dataDir));  // an app ran here once, and crashed
    const auto sysNow = std::chrono::system_clock::now();
    // Ten minutes back, well apart from now, so that a timer ended at the last sign of life can't
    // be mistaken for one ended when the run started.
    const Instant lastAlive = toInstant(sysNow) - std::chrono::minutes{10};
    // The expected notice comes from the app's own text function, with the UTC calendar to match
    // the TZ given to the runs.
    const std::string stopped =
        AppNotices::recoveryText(1, lastAlive, toInstant(sysNow), Calendar::utc()) + "\n";

    // A read-only run leaves it alone.
    const TimeEntry entry = leaveTimerRunning(lastAlive - std::chrono::hours{1}, lastAlive);
    const Outcome listed = binary("UTC", "company list");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.standardError, "");
    // No end stored means the timer still runs.
    EXPECT_EQ(endOf(entry.id), std::nullopt);

    // A writing one ends it first, says so before anything else, and tells the app once.
    const Outcome added = binary("UTC", "company add Beta --json");
    EXPECT_EQ(added.status, 0);
    // The notice is all there is on standard error, and the JSON on standard output still parses
    // on its own.
    EXPECT_EQ(added.standardError, stopped);
    EXPECT_EQ(parseJson(added.standardOutput).at("name"), "Beta");
    // The timer started 70 minutes ago and ends 10 minutes ago, which records one hour and leaves
    // out the time since the app was last alive.
    EXPECT_EQ(endOf(entry.id), lastAlive);
    // Recovery and the new company both change the database, yet they make one notification. The
    // pause in `after` gives a second one time to show up.
    EXPECT_EQ(app.after(1).size(), 1u);

    // Also when the body then fails; the preferences, another folder's, stay untouched.
    const TimeEntry again = leaveTimerRunning(lastAlive - std::chrono::hours{1}, lastAlive);
    // Acme exists already, so the command itself is refused, but only after the recovery has been
    // done and announced.
    const Outcome refused = binary("UTC", "company add Acme");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_EQ(refused.standardError.rfind(stopped + "error: ", 0), 0u) << refused.standardError;
    EXPECT_EQ(endOf(again.id), lastAlive);
    const auto heard = app.after(1);
    // The failed run still has to notify, because ending the timer changed the database.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, "com.dravilon.quib.changed");
    EXPECT_FALSE(std::filesystem::exists(root / "config"));
}

// One timer goes through its life across separate processes, so each step sees what the one before
// it stored. The order of the runs is part of the test.
TEST_F(MainTest, StartStatusStopAndResumeATimer) {
    ASSERT_EQ(binary("UTC", "company add Acme").status, 0);
    ASSERT_EQ(binary("UTC", "project add Website -c Acme").status, 0);
    const Outcome nothing = binary("UTC", "resume");
    // Having nothing to resume is an error with status 2, while stopping with nothing running,
    // further down, succeeds.
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.standardError,
              "error: Nothing to resume: no timer of this Mac's was stopped today.\n");

    const Outcome started = binary("UTC", "start -p Website");
    EXPECT_EQ(started.status, 0) << started.standardError;
    EXPECT_EQ(started.standardOutput, "Started: Acme \u00B7 Website\n");
    // Starting what already runs is not an error: the status stays 0 and the JSON tells a script
    // that nothing new was started.
    const Outcome again = binary("UTC", "start -p Website --json");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(parseJson(again.standardOutput).at("alreadyRunning"), true);
    // The quoted words reach the binary as one argument. No to-do has that title, so it exits with
    // 2 and prints nothing on standard output.
    const Outcome missing = binary("UTC", "start \"Load testing\"");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.standardOutput, "");

    const Outcome status = binary("UTC", "status --style plain");
    EXPECT_EQ(status.status, 0) << status.standardError;
    // Only the start of the table is compared, since the rest holds times that change from run to
    // run.
    EXPECT_EQ(status.standardOutput.rfind("Running  Company / Project", 0), 0u)
        << status.standardOutput;
    EXPECT_NE(status.standardOutput.find("\nAcme "), std::string::npos);
    const Outcome statusJson = binary("UTC", "status -j");
    EXPECT_EQ(statusJson.status, 0);
    const Json statusRecord = parseJson(statusJson.standardOutput);
    EXPECT_EQ(statusRecord.at("running").size(), 1u);
    EXPECT_TRUE(statusRecord.at("needsRejoin").is_null());

    // Only a timer that ran a whole second can be resumed; the runs above may take less.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const Outcome stopped = binary("UTC", "stop --json");
    EXPECT_EQ(stopped.status, 0) << stopped.standardError;
    const Json record = parseJson(stopped.standardOutput);
    // `stopped` is a list, here with the one timer that ran.
    ASSERT_EQ(record.at("stopped").size(), 1u);
    EXPECT_EQ(record.at("stopped")[0].at("project"), "Website");
    EXPECT_TRUE(record.at("stopped")[0].contains("recorded"));
    const Outcome none = binary("UTC", "stop");
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.standardOutput, "No timer running.\n");
    EXPECT_EQ(binary("UTC", "status").standardOutput.rfind("No timer running.\n\n", 0), 0u);

    const Outcome resumed = binary("UTC", "resume");
    EXPECT_EQ(resumed.status, 0) << resumed.standardError;
    EXPECT_EQ(resumed.standardOutput, "Resumed: Acme \u00B7 Website\n");
    // Resuming again while the timer runs answers as a repeated `start` does: status 0 and
    // `alreadyRunning`.
    const Outcome running = binary("UTC", "resume --json");
    EXPECT_EQ(running.status, 0);
    EXPECT_EQ(parseJson(running.standardOutput).at("alreadyRunning"), true);
}

TEST_F(MainTest, EveryToDoVerbRunsFromTheCommandLine) {
    ASSERT_EQ(binary("UTC", "company add Acme").status, 0);
    ASSERT_EQ(binary("UTC", "project add Website -c Acme").status, 0);
    // The company's first project, General, came with it.

    struct Step {
        // One command line with what it should give. An empty `output` means that standard output
        // is not compared; the status always is.
        std::string arguments;
        int status;
        std::string output;
    };
    const std::string place = "Acme \u00B7 Website \u00B7 ";
    // The steps share one to-do and have to run in this order. It is found by part of its title in
    // any case, as with "login" and "fix". The rename gives the title the later steps use, and the
    // move takes it to General. The delete with no terminal and no `-y` has to fail and keep the
    // to-do, because the next step deletes it; the last list shows it is gone.
    for (const Step& step : std::vector<Step>{
             {"todo add Fix login bug -p Website", 0, "Added: " + place + "Fix login bug\n"},
             {"todo start login", 0, "Started: " + place + "Fix login bug\n"},
             {"todo stop login", 0, ""},
             {"todo done \"Fix login bug\"", 0, "Done: " + place + "Fix login bug\n"},
             {"todo reopen fix", 0, "Reopened: " + place + "Fix login bug\n"},
             {"todo rename \"Fix login bug\" \"Fix the login bug\"", 0,
              "Renamed: " + place + "Fix the login bug (was \"Fix login bug\")\n"},
             {"todo move login -p General", 0,
              "Moved: Acme \u00B7 General \u00B7 Fix the login bug (from Website)\n"},
             {"todos", 0, ""},
             {"todo delete \"Fix the login bug\" </dev/null", 1, ""},
             {"todo delete \"Fix the login bug\" -y", 0,
              "Deleted: Acme \u00B7 General \u00B7 Fix the login bug\n"},
             {"todo list", 0, "No to-dos today.\n"},
         }) {
        const Outcome outcome = binary("UTC", step.arguments);
        EXPECT_EQ(outcome.status, step.status) << step.arguments << "\n" << outcome.standardError;
        if (!step.output.empty()) {
            EXPECT_EQ(outcome.standardOutput, step.output) << step.arguments;
        }
    }
}

TEST_F(MainTest, RowSyncStatusAndNowRunFromTheCommandLine) {
    ASSERT_EQ(binary("UTC", "company add Acme").status, 0);
    // `sync` without a verb prints the status, which is readable with sync switched off and ends
    // with the command that turns it on.
    const Outcome status = binary("UTC", "sync");
    EXPECT_EQ(status.status, 0) << status.standardError;
    EXPECT_TRUE(status.standardOutput.starts_with("iCloud sync: off\nLast synced: never\n"))
        << status.standardOutput;
    EXPECT_TRUE(status.standardOutput.ends_with(
        "\nTurn sync on with `quib-cli config set sync.enabled on`.\n"))
        << status.standardOutput;

    const Outcome off = binary("UTC", "sync now");
    // Two refusals are told apart by their status: 1 while the setting is off, and 3 below, once
    // it is on but no app is there to do the work.
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.standardOutput, "");
    EXPECT_EQ(off.standardError,
              "error: iCloud sync is off; turn it on with `quib-cli config set sync.enabled "
              "on`.\n");

    ASSERT_EQ(binary("UTC", "config set sync.enabled on").status, 0);
    const Outcome noApp = binary("UTC", "sync now");
    EXPECT_EQ(noApp.status, 3);
    EXPECT_EQ(noApp.standardError,
              "error: No Quib app is running on this database to sync; open Quib and try "
              "again.\n");
    // The setting stays on after the failed attempt.
    EXPECT_TRUE(binary("UTC", "sync status").standardOutput.starts_with("iCloud sync: on\n"));
}

TEST_F(MainTest, TheIdleQuestionIsShownAndAnsweredOnce) {
    quib::testing::PrivateBus bus;
    if (!quib::testing::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(bus.available());
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // The binary and the test use the same preferences file, so a question saved here directly is
    // the one the runs below find.
    environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
    ASSERT_EQ(binary("UTC", "company add Acme").status, 0);

    // With no question waiting, the text form says so, the JSON form prints `null`, and trying to
    // answer exits with 2.
    EXPECT_EQ(binary("UTC", "idle").standardOutput, "No idle question is waiting.\n");
    EXPECT_EQ(binary("UTC", "idle show -j").standardOutput, "null\n");
    EXPECT_EQ(binary("UTC", "idle keep").status, 2);

    const Instant started = toInstant(std::chrono::system_clock::now()) - std::chrono::hours{1};
    const TimeEntry entry = leaveTimerRunning(started, started);
    IdlePrompt prompt;
    // The timer started an hour ago and input stopped half an hour later, so discarding leaves 30
    // of the 60 minutes.
    prompt.idleSince = started + std::chrono::minutes{30};
    // The answer's "1 timer" matches the number of entries listed here.
    prompt.entryIds = {entry.id};
    PendingIdlePrompt::save(prompt, UserDefaults::file(root / "suite.plist"));
    EXPECT_EQ(binary("UTC", "idle").standardOutput.rfind("Are you still there? No input since ", 0),
              0u);

    // Listening starts only now, so the company's creation above is not among what is heard.
    Listener app(bus.address());
    const Outcome answered = binary("UTC", "idle discard");
    EXPECT_EQ(answered.status, 0) << answered.standardError;
    // Characters 11 to 15 of the stored text are the hour and minute: "2025-03-03 10:45:00" gives
    // "10:45".
    EXPECT_EQ(answered.standardOutput, "Discarded: the time since " +
                                           storedInstantText(prompt.idleSince).substr(11, 5) +
                                           " is off 1 timer.\n");
    EXPECT_EQ(endOf(entry.id), prompt.idleSince);
    // A set, because the two notifications may arrive in either order. Each item is the name, a
    // space and the response, so the one without a response ends in a space.
    std::set<std::string> heard;
    for (const auto& notification : app.after(2)) {
        heard.insert(notification.name + " " +
                     (notification.userInfo.count("response")
                          ? notification.userInfo.at("response")
                          : ""));
    }
    EXPECT_EQ(heard, (std::set<std::string>{"com.dravilon.quib.changed ",
                                            "com.dravilon.quib.request discard"}));
    // Answering uses the question up: a second answer gets the same status 2 as when none was
    // waiting.
    EXPECT_EQ(binary("UTC", "idle discard").status, 2);
}

}  // namespace
}  // namespace quib::cli
