// `status` through `run`: the tables, totals and lines it prints, the JSON record with exactly
// its keys, other Macs' timers, and the facts of the store, the sync and a crashed app.
#include "cli/commands/timer/StatusCommand.hpp"

#include <gtest/gtest.h>

#include <set>

#include "cli/commands/timer/TimerCommandsFixture.hpp"
#include "cli/lookup/RejoinNeededSentence.hpp"
#include "export/Branding.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

// The keys a status record may hold. The check built on this set runs one way: a key in the output
// that is not listed here fails the test, while a listed key that is missing goes unnoticed. A new
// field in the record has to be added here too.
const std::set<std::string> recordKeys = {
    "now",          "today",        "running",       "companies",   "todaySeconds",
    "todayDuration", "billableToday", "retainerToday", "idlePrompt", "notice",
    "agentToday",   "leftByTheApp", "zoneNotice",    "needsDecision", "overruled",
    "needsRejoin",  "timeZone",     "offlineSince",  "offlineReason"};

std::set<std::string> keysOf(const Json& json) {
    std::set<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.insert(key);
    return keys;
}

// A fact with nothing to tell is left out of the record instead of being written as null, so a
// null under any key but `needsRejoin` fails. Each expectation prints the key, since the loop
// would otherwise not say which one broke.
void expectOnlyRecordKeys(const Json& json) {
    for (const std::string& key : keysOf(json)) {
        EXPECT_TRUE(recordKeys.contains(key)) << key;
        if (key != "needsRejoin") {
            EXPECT_FALSE(json.at(key).is_null()) << key;
        }
    }
    // `needsRejoin` is the exception: `at` throws when the key is missing, so it has to be there
    // and be null. For that reason this check does not suit a record that carries a rejoin reason.
    EXPECT_TRUE(json.at("needsRejoin").is_null());
}

// Adds paid projects, timers without a to-do and a settings file to the timer fixture. Each helper
// writes its record before it returns, so a `status` run after it finds the record in the store.
class StatusCommandTest : public TimerCommandTest {
protected:
    std::string plain() const { return ok({"status", "--style", "plain"}); }

    // Points the environment at a plist under the test's own root and opens the same file for
    // writing. The variable stays set for the rest of the test, so every later run reads these
    // settings. Calling this again opens the same file, and values set before are kept unless
    // overwritten.
    UserDefaults suite() {
        environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
        return UserDefaults::file(root / "suite.plist");
    }

    // The rate is in minor units per hour: 6'000 is 60.00, so half an hour earns 30.00.
    Project hourly(const std::string& name, std::int64_t rateMinor) const {
        Project made = project(name);
        made.rateMinor = rateMinor;
        seed(made);
        return made;
    }

    // Leaves `endedAt` unset, which is what makes the entry a running timer, and sets no to-do, so
    // tables show a dash in its place.
    TimeEntry timerOn(const Project& on, Instant start) const {
        TimeEntry made;
        made.id = Uuid::random();
        made.projectId = on.id;
        made.startedAt = start;
        made.createdAt = made.updatedAt = start;
        seed(made);
        return made;
    }
};

using StatusOfNothingTest = CommandTest;

TEST_F(StatusOfNothingTest, AnEmptyDatabaseSaysSoInThreeLines) {
    writable();
    EXPECT_EQ(ok({"status"}), "No timer running.\n\nNo companies yet.\n");

    const Json json = okJson({"status"});
    expectOnlyRecordKeys(json);
    // Empty lists and zero totals stay in the record, so a reader can rely on these keys. The
    // optional facts in the loop below are missing altogether.
    EXPECT_EQ(json.at("companies"), Json::array());
    EXPECT_EQ(json.at("running"), Json::array());
    EXPECT_EQ(json.at("billableToday"), Json::array());
    EXPECT_EQ(json.at("todaySeconds"), 0);
    EXPECT_EQ(json.at("todayDuration"), "00:00:00");
    EXPECT_EQ(json.at("today"), "2024-05-01");
    EXPECT_EQ(json.at("timeZone"), "UTC");
    for (const char* absent : {"needsDecision", "retainerToday", "overruled", "agentToday",
                               "leftByTheApp", "notice", "zoneNotice", "offlineSince"}) {
        EXPECT_FALSE(json.contains(absent)) << absent;
    }
}

TEST_F(StatusCommandTest, ThisMacsTimerAndTheDayTotals) {
    const Project paid = hourly("Support", 6'000);
    // This hour is on a project without a rate. It counts towards the time but not the money: 60 +
    // 30 minutes make 5400 seconds, while only the half hour at 60.00 earns, giving 30.00.
    entry(login, clockAt("08:00"), clockAt("09:00"));
    timerOn(paid, clockAt("10:00"));

    // The whole text is compared, so column widths, right-aligned cells and blank lines between
    // the blocks are part of the contract. A change in padding fails here even when the values are
    // right.
    EXPECT_EQ(plain(),
              "Running  Company / Project   Elapsed     Earned  Started\n"
              "-------  -----------------  --------  ---------  -------\n"
              "—        Acme · Support     00:30:00  30.00 USD    10:00\n"
              "\n"
              "Today (2024-05-01)      Time     Earned    Timer\n"
              "------------------  --------  ---------  -------\n"
              "Acme                01:30:00  30.00 USD  running\n"
              "\n"
              "Tracked today   01:30:00\n"
              "Billable today  30.00 USD\n");

    const Json json = okJson({"status"});
    expectOnlyRecordKeys(json);
    ASSERT_EQ(json.at("running").size(), 1u);
    // `onAnotherMac` is written for a local timer too, as false, whereas `machine` appears only
    // for a timer that runs elsewhere.
    EXPECT_EQ(json.at("running")[0].at("onAnotherMac"), false);
    EXPECT_FALSE(json.at("running")[0].contains("machine"));
    EXPECT_EQ(json.at("companies")[0].at("seconds"), 5400);
    EXPECT_EQ(json.at("companies")[0].at("running"), true);
    EXPECT_EQ(json.at("companies")[0].at("earned").at("amountMinor"), 3000);
    EXPECT_EQ(json.at("todaySeconds"), 5400);
    EXPECT_EQ(json.at("billableToday")[0].at("amount"), "30.00");
}

TEST_F(StatusCommandTest, BillingOffDropsEveryMoneyColumnAndKey) {
    const Project paid = hourly("Support", 6'000);
    timerOn(paid, clockAt("10:00"));
    // The timer is on a paid project, so the money would show if this setting were ignored. It has
    // to be stored before the first run below.
    suite().setBool("billingEnabled", false);

    const std::string text = plain();
    EXPECT_EQ(text.find("Earned"), std::string::npos) << text;
    EXPECT_EQ(text.find("Billable"), std::string::npos) << text;
    // Two spaces here against three in the test with billing on: without the longer `Billable
    // today` label the first column is one character narrower.
    EXPECT_NE(text.find("Tracked today  00:30:00"), std::string::npos) << text;

    const Json json = okJson({"status"});
    expectOnlyRecordKeys(json);
    EXPECT_FALSE(json.contains("billableToday"));
    EXPECT_FALSE(json.contains("retainerToday"));
    EXPECT_FALSE(json.at("companies")[0].contains("earned"));
    EXPECT_FALSE(json.at("running")[0].contains("earned"));
}

TEST_F(StatusCommandTest, AnotherMacsTimerGetsTheRunsOnColumn) {
    // The local timer is seeded first but started later. The JSON below lists devbox's 09:12 timer
    // ahead of it, so the order comes from the start and not from the insertion.
    entry(docs, clockAt("10:00"));
    devboxRuns(login);

    const std::string text = plain();
    EXPECT_NE(text.find("Runs on"), std::string::npos) << text;
    // `devbox` is padded to the width of `this Mac`, which is why four spaces stand before it and
    // two before the other.
    EXPECT_NE(text.find("09:12    devbox\n"), std::string::npos) << text;
    EXPECT_NE(text.find("10:00  this Mac\n"), std::string::npos) << text;

    const Json json = okJson({"status"});
    ASSERT_EQ(json.at("running").size(), 2u);
    EXPECT_EQ(json.at("running")[0].at("onAnotherMac"), true);
    EXPECT_EQ(json.at("running")[0].at("machine"), "devbox");
    EXPECT_EQ(json.at("running")[1].at("onAnotherMac"), false);
    // Time on both Macs is added up, not merged: 09:12 to 10:30 is 78 minutes and 10:00 to 10:30
    // is 30, so the shared half hour counts twice and the sum is 6480 seconds.
    EXPECT_EQ(json.at("companies")[0].at("seconds"), 78 * 60 + 30 * 60);
}

TEST_F(StatusCommandTest, AnotherMacsLastChangeFromAMinuteAfterItsStartAndNeverUnderRowSync) {
    devboxRuns(login);
    // Writes when devbox last logged something. The row is replaced on each call, so the second
    // wall time takes the place of the first. The value is the raw tick count of `Instant`, so it
    // depends on that type's resolution.
    const auto lastWrote = [this](Instant wall) {
        auto app = writable();
        app->writer().execute(
            "INSERT OR REPLACE INTO log_seq(machine, lastSeq, lastWall) VALUES (?, 1, ?)",
            {devboxKey, static_cast<std::int64_t>(wall.time_since_epoch().count())});
    };
    // 59 and 60 seconds after the start pin the boundary: a change this close to the start adds
    // nothing, and exactly one minute already counts, giving 09:13:00.
    lastWrote(clockAt("09:12") + std::chrono::seconds(59));
    EXPECT_FALSE(okJson({"status"}).at("running")[0].contains("lastChange"));
    lastWrote(clockAt("09:12") + std::chrono::seconds(60));
    EXPECT_EQ(okJson({"status"}).at("running")[0].at("lastChange"), "2024-05-01T09:13:00Z");
    // The row with the 60 seconds is still in the store, so only this setting can make the key go
    // away.
    suite().setBool("iCloudSyncEnabled", true);
    EXPECT_FALSE(okJson({"status"}).at("running")[0].contains("lastChange"));
}

TEST_F(StatusCommandTest, WhileTheSyncIsOfflineOtherMacsTimersReadAsOfTheLastReceive) {
    devboxRuns(login);
    {
        // The inner block drops this handle before `status` runs. The rows say that the folder
        // joined the log and last received at 09:40, which is after devbox's timer started at
        // 09:12 and 50 minutes before the test's clock.
        auto app = writable();
        app->writer().execute(
            "INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-05-01 08:00:00.000')");
        app->writer().execute(
            "INSERT INTO path_state(id, lastRunAt, lastReceiveAt) "
            "VALUES (1, '2024-05-01 09:40:00.000', '2024-05-01 09:40:00.000')");
    }
    UserDefaults settings = suite();
    // The switch and the folder are both set, so the sync counts as configured and its silence is
    // worth reporting.
    settings.setBool("actionSyncEnabled", true);
    settings.setString("syncFolder", (root / "share").string());

    const std::string text = plain();
    // The receive time stands beside the other Mac's name, because its timer may have stopped
    // since then without this Mac knowing.
    EXPECT_NE(text.find("09:12  devbox (as of 09:40)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\nNot synced since 09:40"), std::string::npos) << text;

    const Json json = okJson({"status"});
    expectOnlyRecordKeys(json);
    EXPECT_EQ(json.at("offlineSince"), "2024-05-01T09:40:00Z");
    EXPECT_EQ(json.at("offlineReason"), "appNotRunning");
}

TEST_F(StatusCommandTest, DaysInAnotherZoneAreNamedOnlyWhenTheClocksDiffer) {
    struct Case {
        std::string days;
        std::string here;
        bool shown;
    };
    // What counts is the time the clocks show, not the zone's name. Tokyo and London are eight
    // hours apart in May, so the line appears; Berlin and Paris have different names but the same
    // time, so it does not.
    for (const Case& c : {Case{"Asia/Tokyo", "Europe/London", true},
                          Case{"Europe/Berlin", "Europe/Paris", false},
                          Case{"Europe/London", "Europe/London", false}}) {
        suite().setString("dayTimeZone", c.days);
        zone = c.here;
        const std::string line = "\n\nDays follow " + c.days + " (this Mac: " + c.here + ")\n";
        // Compares whether the line was found with whether it was expected, so one expectation
        // covers both the shown and the hidden cases.
        EXPECT_EQ(plain().find(line) != std::string::npos, c.shown) << c.days << " " << c.here;
    }
}

TEST_F(StatusCommandTest, OpenQuestionsAreCountedByPage) {
    {
        auto app = writable();
        // Three open questions on two records: one on the company and two on the same project. The
        // expected answer is 2, so questions on one record count once, and a plain count of rows
        // would give 3.
        for (const auto& [table, record] : {std::pair<std::string, Uuid>{"company", acme.id},
                                            {"project", website.id},
                                            {"project", website.id}}) {
            const auto bytes = Uuid::random().bytes();
            const auto recordBytes = record.bytes();
            app->writer().execute(
                "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional, "
                "closedBy) VALUES (?, 'field', ?, ?, 'name', '[]', 0, NULL)",
                {Blob(bytes.begin(), bytes.end()), table,
                 Blob(recordBytes.begin(), recordBytes.end())});
        }
    }
    EXPECT_NE(plain().find("\n\nNeeds your decision: 2 (quib-cli conflict)\n"), std::string::npos);
    EXPECT_EQ(okJson({"status"}).at("needsDecision"), 2);
}

TEST_F(StatusCommandTest, TimersACrashedAppLeftAreNamedAndLeftAlone) {
    // The result of the claim is not kept, and the text below then reports Quib as neither running
    // nor cleanly quit.
    ASSERT_TRUE(AppInstanceLock::claim(dataDir));
    // The timer started at 09:00 and the app was last seen at 10:00. The sentence names 10:00 as
    // the coming end, not the current time.
    const TimeEntry left = leaveTimerRunning(clockAt("09:00"), clockAt("10:00"));
    const std::size_t before = actionCount();

    const std::string text = plain();
    EXPECT_NE(text.find("\n\nQuib is not running and did not quit cleanly. 1 timer will stop at "
                        "10:00, the last time it was running, at the next command that writes "
                        "or when Quib opens.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(okJson({"status"}).at("leftByTheApp"), 1);
    // `status` only announces the stop. The entry is still open and no action was logged, even
    // after two runs, since ending the timer is left to a command that writes or to the app.
    EXPECT_EQ(endOf(left.id), std::nullopt);
    EXPECT_EQ(actionCount(), before);
}

TEST_F(StatusCommandTest, ATimerOverMidnightShowsItsWholeRunButTodayCountsTodaysPart) {
    const Project paid = hourly("Support", 6'000);
    timerOn(paid, clockAt("22:00", "2024-04-30"));
    // Moves the clock to 01:00 on 1 May, three hours after the start. The running row covers all
    // three, 180.00 at 60.00 an hour, while the day's totals count from midnight: 3600 seconds and
    // 60.00.
    now = clockAt("01:00");

    const Json json = okJson({"status"});
    const Json& running = json.at("running")[0];
    EXPECT_EQ(running.at("duration"), "03:00:00");
    EXPECT_EQ(running.at("earned").at("amount"), "180.00");
    EXPECT_EQ(json.at("companies")[0].at("seconds"), 3600);
    EXPECT_EQ(json.at("companies")[0].at("earned").at("amount"), "60.00");
    EXPECT_EQ(json.at("todaySeconds"), 3600);
    EXPECT_EQ(json.at("billableToday")[0].at("amount"), "60.00");
}

TEST_F(StatusCommandTest, StoredNoticeLinesEachGetTheirWord) {
    // The empty line between the two is dropped. In the text each remaining line gets its own
    // `Notice:`, and in the JSON they are joined by a single line break.
    suite().setString("recoveryNotice", "First thing\n\nSecond thing");
    const std::string text = plain();
    EXPECT_NE(text.find("\n\nNotice: First thing\nNotice: Second thing\n"), std::string::npos)
        << text;
    EXPECT_EQ(okJson({"status"}).at("notice"), "First thing\nSecond thing");
}

TEST_F(StatusCommandTest, TheRejoinLineComesFromItsReason) {
    // Builds the record by hand and calls `lines` directly instead of going through `run`, so the
    // rejoin reason needs no store in that state. The record must carry its own date.
    const auto db = openDatabase();
    const CLIContext context(db, false, now, Calendar::utc(), std::nullopt, std::nullopt,
                             std::nullopt, Branding());
    StatusCommand::Output record;
    record.today = "2024-05-01";
    record.needsRejoin = Rejoin::Reason::behind;
    const std::vector<std::string> lines = StatusCommand{}.lines(record, {}, context);
    // Stops the test before the two lines at the end are indexed, as `lines.size() - 2` would wrap
    // around on a shorter list.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Notice: " + rejoinNeededSentence(Rejoin::Reason::behind));
    EXPECT_EQ(record.toJson("UTC").at("needsRejoin"), "behind");
}

TEST(StatusCommandRows, AgentRowsNameSessionsAndRepositories) {
    StatusCommand::Output::AgentToday::Agent agent;
    agent.name = "Coder";
    agent.duration = "01:00:00";
    EXPECT_EQ(StatusCommand::agentRow(agent),
              (std::vector<std::string>{"Agent time today · Coder", "01:00:00", ""}));
    // Repositories alone leave the third cell empty: they are shown only behind a count of
    // recording sessions. With one session the word is singular, and with three and no
    // repositories the separator goes too.
    agent.repositories = {"api", "web"};
    EXPECT_EQ(StatusCommand::agentRow(agent)[2], "");
    agent.sessions = 1;
    EXPECT_EQ(StatusCommand::agentRow(agent)[2], "1 session recording · api, web");
    agent.sessions = 3;
    agent.repositories.clear();
    EXPECT_EQ(StatusCommand::agentRow(agent)[2], "3 sessions recording");
}

}  // namespace
}  // namespace quib::cli::testing
