// The database runner's recovery step: a command that writes first ends the timers a crashed
// app left running, says so first on standard error, and tells the app once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/CommandFixture.hpp"
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/QuibCommand.hpp"
#include "cli/frame/Runners.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/UserDefaults.hpp"
#include "timers/AppNotices.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

const std::string notice =
    "Quib did not quit cleanly. 1 timer was stopped at 06:50, the last time it was running.";

CommandOutput emptyBody(CLIContext&, const ParsedCommand&) {
    return {};
}

// A data folder an app once ran on (its lock file left, held by nobody), whose preferences
// the suite holds, with Acme and a timer the app left running at its last heartbeat, 06:50.
class RecoveryStep : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        environment["QUIB_DEFAULTS_SUITE"] = suite().string();
        ASSERT_EQ(run({"company", "add", "Acme"}).exitCode, 0);
        ASSERT_TRUE(AppInstanceLock::claim(dataDir));
        abandoned = leftRunning();
    }

    fs::path suite() const { return root / "suite.plist"; }

    TimeEntry leftRunning() const {
        return leaveTimerRunning(now - std::chrono::hours{2}, now - std::chrono::minutes{10});
    }

    RunInputs counting(std::vector<std::string> arguments) {
        RunInputs given = inputs(std::move(arguments));
        given.notifier = [this] { ++dataNotices; };
        return given;
    }
    CLIResult running(std::vector<std::string> arguments) {
        return QuibCLI::run(counting(std::move(arguments)));
    }

    TimeEntry abandoned;
    int dataNotices = 0;
};

TEST_F(RecoveryStep, AWritingCommandEndsThemAndSaysSoFirst) {
    const CLIResult result = running({"company", "add", "Beta"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardError, notice + "\n");
    EXPECT_EQ(result.standardOutput.rfind("Added: Beta", 0), 0u) << result.standardOutput;
    // The stop and the body's write are one piece of news for the app.
    EXPECT_EQ(dataNotices, 1);
    EXPECT_EQ(endOf(abandoned.id), now - std::chrono::minutes{10});
    EXPECT_EQ(AppNotices::storedNotice(UserDefaults::file(suite()), now, Calendar::utc()),
              notice);

    // Nothing is left to recover: nothing more is said.
    EXPECT_EQ(running({"company", "add", "Gamma"}).standardError, "");
    EXPECT_EQ(dataNotices, 2);
}

TEST_F(RecoveryStep, TheNoticeStandsFirstUnderJSONAndWhenTheBodyFails) {
    const CLIResult json = running({"company", "add", "Beta", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.standardError, notice + "\n");
    EXPECT_EQ(parseJson(json.standardOutput).at("name"), "Beta");

    leftRunning();
    const CLIResult failed = running({"company", "add", "Acme"});
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_EQ(failed.standardOutput, "");
    EXPECT_EQ(failed.standardError.rfind(notice + "\nerror: ", 0), 0u) << failed.standardError;

    leftRunning();
    const CLIResult failedJson = running({"company", "add", "Acme", "-j"});
    EXPECT_EQ(failedJson.standardError.rfind(notice + "\n{\n", 0), 0u)
        << failedJson.standardError;
    // Told once per run, whether the body wrote or failed.
    EXPECT_EQ(dataNotices, 3);
}

TEST_F(RecoveryStep, CommandsThatReadOrDoNotMigrateRecoverNothing) {
    EXPECT_EQ(running({"company", "list"}).standardError, "");
    EXPECT_EQ(running({"data", "checkpoint"}).standardError, "");
    // A writing command's dry run opens the database read-only.
    const ParseOutcome dryRun = parseArguments(quibCommand(), {"log", "compact", "--dry-run"});
    ASSERT_EQ(dryRun.kind, ParseOutcome::Kind::command) << dryRun.message;
    EXPECT_EQ(dispatchSubcommand(dryRun.parsed, emptyBody, counting({})).standardError, "");
    EXPECT_EQ(endOf(abandoned.id), std::nullopt);
    EXPECT_EQ(dataNotices, 0);
}

TEST_F(RecoveryStep, NothingIsEndedWhileAnAppMayBeRunning) {
    {
        const auto held = AppInstanceLock::claim(dataDir);
        ASSERT_TRUE(held);
        EXPECT_EQ(running({"company", "add", "Beta"}).standardError, "");
    }
    fs::remove(dataDir / AppInstanceLock::fileName);
    EXPECT_EQ(running({"company", "add", "Gamma"}).standardError, "");
    EXPECT_EQ(endOf(abandoned.id), std::nullopt);
}

TEST_F(RecoveryStep, PreferencesOfAnotherFolderKeepNoNoticeButTheRunStillSaysIt) {
    environment.erase("QUIB_DEFAULTS_SUITE");
    const CLIResult result = running({"company", "add", "Beta"});
    EXPECT_EQ(result.standardError, notice + "\n");
    EXPECT_EQ(endOf(abandoned.id), now - std::chrono::minutes{10});
    // Neither the suite nor the default preferences were written.
    EXPECT_FALSE(fs::exists(root / "config"));
    EXPECT_FALSE(AppNotices::storedNotice(UserDefaults::file(suite()), now, Calendar::utc()));
}

TEST_F(RecoveryStep, ADamagedPreferencesFileStillLetsTheTimersStop) {
    std::ofstream(suite()) << "this is no property list";
    const CLIResult result = running({"company", "add", "Beta"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // The file's damage is said first, then the stop.
    const std::string warned = "warning: The preferences file " + suite().string() + " is damaged";
    EXPECT_EQ(result.standardError.rfind(warned, 0), 0u) << result.standardError;
    EXPECT_NE(result.standardError.find(".\n" + notice + "\n"), std::string::npos)
        << result.standardError;
    EXPECT_EQ(endOf(abandoned.id), now - std::chrono::minutes{10});
    std::ifstream read(suite());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "this is no property list");
}

}  // namespace
}  // namespace quib::cli::testing
