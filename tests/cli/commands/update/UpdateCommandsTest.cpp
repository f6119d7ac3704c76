/*
 * Runs `update`, `update show` and `update check` in-process and compares exit codes, text and
 * JSON with exact expectations. The fixture replaces the notifier that reaches the app, the clock
 * and sleeping, so a wait takes no real time. A test stores an UpdateStatus in the shared store,
 * runs a command, and for a check lets the `app` hook write a new status there as the answer. The
 * app counts as running while AppInstanceLock is held on the data folder, so a test claims it
 * before expecting an answer. The last two tests cover control characters and the host name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/UpdateFeed.hpp"
#include "app/UpdateStatus.hpp"
#include "cli/CommandFixture.hpp"
#include "cli/commands/update/UpdateCommands.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/AppInstanceLock.hpp"
#include "support/BuildSettings.hpp"

namespace quib::cli {
namespace {

using Outcome = UpdateStatus::Outcome;

const std::string updateHost(BuildSettings::webHost);
const std::string neverLine =
    "Last checked: never. The Quib app checks; quib-cli only shows what it found.";

// `update` through run: the app's requests, a clock that moves only by sleeping, and an app
// the test plays by answering requests in the shared store.
class UpdateCommandTest : public testing::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        now = fromUnixSeconds(1714557600);  // 2024-05-01 10:00 UTC
    }

    // Runs one command line with the fixture's notifier, clock and sleep. `now` itself stays put,
    // so each call starts at 10:00 again, while `requests` and `sleeps` keep adding up over the
    // calls of one test.
    CLIResult update(std::vector<std::string> arguments) {
        RunInputs made = inputs(std::move(arguments));
        // Runs `app` before returning, so an answer written there is in the store by the time the
        // command looks for one. A test that asks about another folder needs its own notifier,
        // because this one expects dataDir.
        made.appNotifier = [this](const AppRequest& request, const std::filesystem::path& folder) {
            requests.push_back(request);
            EXPECT_EQ(folder, dataDir);
            if (app) app();
        };
        // Both lambdas share this one instant, so what sleep adds is what the command reads next.
        auto clock = std::make_shared<Instant>(now);
        made.clock = [clock] { return *clock; };
        // Adding 0.5 before the cast rounds to the nearest millisecond: 0.2506 s gives 251, where
        // the cast alone would give 250. `afterSleep` comes last, so a hook already sees the new
        // count.
        made.sleep = [this, clock](double seconds) {
            *clock += Milliseconds{static_cast<std::int64_t>(seconds * 1000 + 0.5)};
            ++sleeps;
            if (afterSleep) afterSleep();
        };
        return QuibCLI::run(made);
    }
    UserDefaults store() const { return AppDefaults::sharedStore(environment); }
    // Serves as the state before a run and, called from `app`, as the app's answer during one.
    void stored(const UpdateStatus& status) {
        UserDefaults shared = store();
        status.write(shared);
    }
    // Builds the whole expected standard output around `last`. Checks are fixed as on, so a test
    // that turns them off cannot use it.
    std::string report(const std::string& last) const {
        return "Quib 1.0.0 (104)\nChecks " + updateHost + " once a day: on\n" + last + "\n";
    }

    std::vector<AppRequest> requests;
    int sleeps = 0;
    std::function<void()> app;
    std::function<void()> afterSleep;
};

TEST_F(UpdateCommandTest, NothingStored) {
    for (const auto& arguments : {std::vector<std::string>{"update"}, {"update", "show"}}) {
        EXPECT_EQ(update(arguments), (CLIResult{0, report(neverLine), ""}));
    }
    // Values not known yet stay in the object as null instead of being left out.
    const CLIResult json = update({"update", "-j"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(parseJson(json.standardOutput), Json::parse(R"({
        "version": "1.0.0", "build": 104, "feed": ")" + UpdateFeed::address() +
                                                          R"(",
        "check": true, "lastCheckedAt": null, "outcome": "never", "error": null,
        "waiting": null, "installError": null})"));
    // Showing the state must have no side effects: no request to the app and no data folder
    // created.
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(std::filesystem::exists(dataDir));

    store().setBool("updatesCheck", false);
    EXPECT_NE(update({"update"}).standardOutput.find("once a day: off\n"), std::string::npos);
}

TEST_F(UpdateCommandTest, TheLastCheck) {
    const Instant nineFifteen = fromUnixSeconds(1714554900);  // 2024-05-01 09:15 UTC
    // Exactly 24 hours earlier keeps the time of day, so the two up-to-date rows differ just in
    // `today at 09:15` against `2024-04-30 09:15`.
    const Instant dayBefore = nineFifteen - std::chrono::hours{24};
    struct Case {
        UpdateStatus status;
        std::string last;
    };
    // Each row pairs a stored status with the text expected after the two fixed lines. A line
    // break inside a stored text comes out as the visible sign U+23CE, while a failed install gets
    // a real second line. In the last row the offered build 104 equals the running build 104, so
    // the report says up to date although the stored outcome is `found`.
    const Case cases[] = {
        {UpdateStatus(nineFifteen, Outcome::upToDate), "Last checked: today at 09:15, up to date"},
        {UpdateStatus(dayBefore, Outcome::upToDate), "Last checked: 2024-04-30 09:15, up to date"},
        {UpdateStatus(nineFifteen, Outcome::failed),
         "Last checked: today at 09:15, failed: no reason given"},
        {UpdateStatus(nineFifteen, Outcome::failed, "offline\nagain"),
         "Last checked: today at 09:15, failed: offline\u23CEagain"},
        {UpdateStatus(nineFifteen, Outcome::found, std::nullopt, UpdateStatus::Offer("2.5", 120)),
         "Last checked: today at 09:15, Quib 2.5 (120) is ready; install it from the Quib app"},
        {UpdateStatus(nineFifteen, Outcome::found, std::nullopt, UpdateStatus::Offer("2.5")),
         "Last checked: today at 09:15, Quib 2.5 is ready; install it from the Quib app"},
        {UpdateStatus(nineFifteen, Outcome::notOffered, std::nullopt,
                      UpdateStatus::Offer("2.5", 120)),
         "Last checked: today at 09:15, Quib 2.5 (120) is on the feed but not offered here: you "
         "skipped it, or it needs another macOS or Mac"},
        {UpdateStatus(nineFifteen, Outcome::found, std::nullopt, UpdateStatus::Offer("2.5", 120),
                      std::nullopt, std::nullopt, std::nullopt, "disk full"),
         "Last checked: today at 09:15, Quib 2.5 (120) is ready; install it from the Quib app\n"
         "The last install of Quib 2.5 (120) failed: disk full"},
        // A version from the settings file cannot add lines.
        {UpdateStatus(nineFifteen, Outcome::found, std::nullopt,
                      UpdateStatus::Offer("2.5\nEvil", 120)),
         "Last checked: today at 09:15, Quib 2.5\u23CEEvil (120) is ready; install it from the "
         "Quib app"},
        // A build this tool has reached is installed.
        {UpdateStatus(nineFifteen, Outcome::found, std::nullopt, UpdateStatus::Offer("1.0.0", 104)),
         "Last checked: today at 09:15, up to date"},
    };
    for (const Case& c : cases) {
        stored(c.status);
        EXPECT_EQ(update({"update"}), (CLIResult{0, report(c.last), ""})) << c.last;
    }
    // The JSON passes on the stored error "x" even though the outcome is `found`. `publishedAt` is
    // null because this offer carries no date.
    stored(UpdateStatus(nineFifteen, Outcome::found, "x", UpdateStatus::Offer("2.5", 120)));
    const Json json = parseJson(update({"update", "show", "--json"}).standardOutput);
    EXPECT_EQ(json.at("lastCheckedAt"), "2024-05-01T09:15:00Z");
    EXPECT_EQ(json.at("waiting"), Json::parse(R"({"version": "2.5", "build": 120,
                                                  "publishedAt": null})"));
    EXPECT_EQ(json.at("error"), "x");
    // `answer` belongs to `update check`; `show` asks nobody and leaves the key out.
    EXPECT_FALSE(json.contains("answer"));
}

TEST_F(UpdateCommandTest, WaitTakesSecondsFromZeroTo600) {
    // Accepted values reach the app test: none runs here.
    for (const char* wait : {"0", "600", " 20 ", "\t0.5", "-0"}) {
        // Both ends of the range count, blanks around the number are ignored and "-0" is zero.
        // Exit code 3 shows that the value was accepted, since a refused one ends with 1.
        const CLIResult result = update({"update", "check", "--wait=" + std::string(wait)});
        EXPECT_EQ(result.exitCode, 3) << wait;
        EXPECT_EQ(result.standardError,
                  "error: No Quib app is running on this database to check for updates; open "
                  "Quib and try again.\n")
            << wait;
        EXPECT_EQ(result.standardOutput, "");
    }
    ASSERT_TRUE(AppInstanceLock::claim(dataDir));
    // "0x10" would be 16, well within the range, if it were read as hexadecimal, so its refusal
    // shows that the notation is checked as well as the size.
    for (const char* wait : {"600.5", "-1", "inf", "nan", "20s", "", "1e3", "0x10"}) {
        EXPECT_EQ(update({"update", "check", "--wait=" + std::string(wait)}),
                  (CLIResult{1, "", "error: --wait takes a number of seconds from 0 to 600.\n"}))
            << wait;
    }
    EXPECT_TRUE(requests.empty());
}

TEST_F(UpdateCommandTest, OnlyCheckTakesADataFolder) {
    const auto other = root / "other";
    const CLIResult checked = update({"update", "check", "--data-dir", other.string()});
    // Code 3 and not 1: the option was accepted, and then no app was found on that folder.
    EXPECT_EQ(checked.exitCode, 3);
    EXPECT_EQ(update({"update", "show", "--data-dir", other.string()}).exitCode, 1);
    // The option wants the folder; a path to the database file inside it is refused.
    EXPECT_EQ(
        update({"update", "check", "--data-dir", (dataDir / "quib.sqlite").string()}).exitCode, 1);
    EXPECT_TRUE(requests.empty());

    // The lock is on `other` alone, so success below proves that the check looked at the folder it
    // was given.
    const auto lock = AppInstanceLock::claim(other);
    ASSERT_TRUE(lock);
    // The answer goes to the shared store, which is chosen by the environment and not by the data
    // folder.
    app = [&] { stored(UpdateStatus(now, Outcome::upToDate)); };
    std::filesystem::path asked;
    RunInputs made = inputs({"update", "check", "--data-dir", other.string()});
    made.appNotifier = [&](const AppRequest& request, const std::filesystem::path& folder) {
        EXPECT_EQ(request, AppRequest::simple(AppRequest::Kind::checkForUpdates));
        asked = folder;
        app();
    };
    EXPECT_EQ(QuibCLI::run(made).exitCode, 0);
    EXPECT_EQ(asked, other);
}

TEST_F(UpdateCommandTest, Answers) {
    const auto lock = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(lock);
    // One second after the command's clock starts, so the answer is newer than the request yet
    // still prints as 10:00.
    const Instant later = now + std::chrono::seconds{1};
    const UpdateStatus earlier(now - std::chrono::hours{30}, Outcome::upToDate);
    const std::string earlierLine = "Last checked: 2024-04-30 04:00, up to date";
    struct Case {
        const char* name;
        UpdateStatus written;
        std::vector<std::string> extra;
        CLIResult result;
    };
    // A failed check and a refusal both exit with 1 and still print the report. After a refusal or
    // a held build the line keeps its old date, 30 hours before 10:00 on 1 May, because no new
    // check took place. In the `timed out` row the app writes the earlier status back, which holds
    // no new answer, and `--wait 0` leaves no time for one.
    const Case cases[] = {
        {"checked",
         UpdateStatus(later, Outcome::upToDate),
         {},
         {0, report("Last checked: today at 10:00, up to date"), ""}},
        {"checked, failed",
         UpdateStatus(later, Outcome::failed, "offline"),
         {},
         {1, report("Last checked: today at 10:00, failed: offline"),
          "error: The check failed: offline\n"}},
        {"declined",
         earlier.declining("Quib is busy.", later),
         {},
         {1, report(earlierLine), "error: Quib is busy.\n"}},
        {"waiting",
         UpdateStatus(now - std::chrono::hours{30}, Outcome::found, std::nullopt,
                      UpdateStatus::Offer("2.5", 120))
             .answeringWithHeldBuild(later),
         {},
         {0,
          report("Last checked: 2024-04-30 04:00, Quib 2.5 (120) is ready; install it from the "
                 "Quib app\nThe Quib app made no new check: its daily check found Quib 2.5 "
                 "(120), which waits in the app until you install it there. The daily check "
                 "resumes once it is installed or dismissed."),
          ""}},
        {"timed out",
         earlier,
         {"--wait", "0"},
         {1, report(earlierLine), "error: Asked the Quib app; it has not answered yet.\n"}},
    };
    for (const Case& c : cases) {
        // Puts the old status back first; otherwise the previous row's answer would still be
        // stored when the next request goes out.
        stored(earlier);
        app = [&] { stored(c.written); };
        std::vector<std::string> arguments = {"update", "check"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(update(arguments), c.result) << c.name;
    }
    // Five rows, one request each: even the run with `--wait 0` asks before it gives up.
    EXPECT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests.front(), AppRequest::simple(AppRequest::Kind::checkForUpdates));
}

TEST_F(UpdateCommandTest, AnswersUnderJSON) {
    const auto lock = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(lock);
    const UpdateStatus earlier(now - std::chrono::hours{30}, Outcome::upToDate);
    stored(earlier);
    // The refusal is stamped with the very moment of asking and still counts as an answer.
    app = [&] { stored(earlier.declining("Quib is busy.", now)); };
    const CLIResult declined = update({"update", "check", "-j"});
    EXPECT_EQ(declined.exitCode, 1);
    // Under JSON the reason travels in the object on standard output, so standard error stays
    // empty although the exit code is 1.
    EXPECT_EQ(declined.standardError, "");
    const Json json = parseJson(declined.standardOutput);
    EXPECT_EQ(json.at("answer"), "declined");
    EXPECT_EQ(json.at("declinedReason"), "Quib is busy.");
    EXPECT_EQ(json.at("outcome"), "up-to-date");

    app = [&] { stored(UpdateStatus(now, Outcome::upToDate)); };
    const Json checked = parseJson(update({"update", "check", "--json"}).standardOutput);
    EXPECT_EQ(checked.at("answer"), "checked");
    EXPECT_EQ(checked.at("declinedReason"), nullptr);

    // No app: the frame's failure object.
    const CLIResult none =
        update({"update", "check", "--json", "--data-dir", (root / "x").string()});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_EQ(none.standardOutput, "");
    EXPECT_EQ(parseJson(none.standardError).at("code"), 3);
}

TEST_F(UpdateCommandTest, TheAppQuittingBeforeItAnswers) {
    auto lock = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(lock);
    // Dropping the lock is how the app quits here. No `app` hook is set, so the request stays
    // unanswered until then.
    afterSleep = [&] {
        if (sleeps == 3) lock.reset();
    };
    const CLIResult result = update({"update", "check"});
    EXPECT_EQ(result,
              (CLIResult{3, report(neverLine), "error: The Quib app quit before it answered.\n"}));
    // Three and not four: the command notices the free lock right after the third sleep instead of
    // waiting out its time.
    EXPECT_EQ(sleeps, 3);
}

// A record another program wrote (one the settings file cannot even carry in its text form)
// still prints on one line without steering the terminal.
TEST(UpdateReportTextTest, StoredTextsStayOnTheirLine) {
    UpdateService::Report report{"1.0.0", 104, UpdateFeed::address(), true, {}};
    // Each text carries something a terminal would act on: ESC [2J clears the screen, ESC ]0; up
    // to BEL sets the window title, and a carriage return lets later text overwrite the line.
    report.status = UpdateStatus(fromUnixSeconds(1714554900), Outcome::failed, "no\x1B[2Jway",
                                 UpdateStatus::Offer("2.5\x1B]0;title\x07", 120), std::nullopt,
                                 std::nullopt, std::nullopt, "disk\rfull");
    const std::string text = updateReportText(report, fromUnixSeconds(1714557600), Calendar::utc());
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(updateOfferText(report.status.waiting).find('\x07'), std::string::npos);
}

TEST_F(UpdateCommandTest, OneHostInEveryText) {
    // Help wraps its lines: compare with single spaces.
    const auto flat = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    const std::string help = flat(run({"update", "--help"}).standardOutput);
    EXPECT_NE(help.find("The Quib app checks " + updateHost + " once a day"), std::string::npos)
        << help;
    const std::string checkHelp = flat(run({"update", "check", "--help"}).standardOutput);
    EXPECT_NE(checkHelp.find("fetches the appcast from " + updateHost + ","), std::string::npos)
        << checkHelp;
    const Json about = parseJson(run({"about", "-j"}).standardOutput);
    EXPECT_EQ(about.at("links").at("website"), "https://" + updateHost);
    EXPECT_EQ(about.at("links").at("privacy"), "https://" + updateHost + "/privacy");
    // Searches the whole dumped object, so the test does not depend on which field holds the
    // description.
    const Json setting = parseJson(run({"config", "get", "updates.check", "-j"}).standardOutput);
    EXPECT_NE(setting.dump().find("Check " + updateHost + " once a day"), std::string::npos)
        << setting.dump();
}

}  // namespace
}  // namespace quib::cli
