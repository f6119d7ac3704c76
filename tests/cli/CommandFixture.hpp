#pragma once
// A temporary home with its own data folder, preferences and clock, for running whole
// command lines through `QuibCLI::run` and then looking at what they left in the database.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/LoggedAction.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "database/RecordAccess.hpp"
#include "model/Heartbeat.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/DataServices.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib::cli::testing {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quib-cmd-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        dataDir = root / "data";
        environment = {{"HOME", (root / "home").string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_DATA_HOME", (root / "share").string()},
                       {"QUIB_DATA_DIR", dataDir.string()}};
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The inputs of one run: the arguments as typed, this fixture's environment and clock.
    RunInputs inputs(std::vector<std::string> arguments) const {
        RunInputs made;
        made.arguments = std::move(arguments);
        made.environment = environment;
        made.now = now;
        made.calendarZone = zone;
        made.terminalColumns = terminalColumns;
        made.confirm = confirm;
        return made;
    }
    CLIResult run(std::vector<std::string> arguments) const {
        return QuibCLI::run(inputs(std::move(arguments)));
    }
    // Runs and expects success; returns standard output.
    std::string ok(std::vector<std::string> arguments) const {
        const CLIResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return result.standardOutput;
    }
    // Runs with --json and expects success; returns the parsed value.
    Json okJson(std::vector<std::string> arguments) const {
        arguments.push_back("--json");
        return parseJson(ok(std::move(arguments)));
    }

    bool databaseExists() const { return std::filesystem::exists(dataDir / "quib.sqlite"); }
    // The data folder's database, opened afresh (read-only) for looking at its rows.
    std::shared_ptr<AppDatabase> openDatabase() const {
        AppDatabase::OpenOptions options;
        options.directory = dataDir;
        options.readOnly = true;
        options.environment = environment;
        return AppDatabase::onDisk(options);
    }
    // The data folder's database opened for writing (made when missing), for seeding rows
    // through the core; let go of it before a command runs.
    std::shared_ptr<AppDatabase> writable() const {
        AppDatabase::OpenOptions options;
        options.directory = dataDir;
        options.createIfMissing = true;
        options.environment = environment;
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        return AppDatabase::onDisk(options);
    }
    // A timer of this machine on the first project, as an app that crashed leaves it: running
    // since `start`, last known alive at `lastAlive`.
    TimeEntry leaveTimerRunning(Instant start, Instant lastAlive) const {
        auto app = writable();
        Database& db = app->writer();
        TimeEntry entry;
        entry.id = Uuid::random();
        entry.projectId = fetchRecords<Project>(db).front().id;
        entry.startedAt = start;
        entry.deviceKey = app->deviceKey();
        entry.createdAt = entry.updatedAt = start;
        app->write([&] {
            ActionScope::scope(db, ActionKind::entryStart, [&] { insertRecord(db, entry); });
            db.execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?)",
                       Heartbeat{entry.id, lastAlive}.toColumns());
        });
        return entry;
    }
    std::optional<Instant> endOf(const Uuid& entryId) const {
        auto db = openDatabase();
        return fetchRecord<TimeEntry>(db->writer(), columnValue(entryId))->endedAt;
    }

    // Every logged action, in log order.
    std::vector<LoggedAction> actions() const {
        auto db = openDatabase();
        return ActionLog::actions(db->writer(), std::nullopt, std::nullopt);
    }

    std::filesystem::path root;
    std::filesystem::path dataDir;
    Environment environment;
    Instant now = Instant{Milliseconds{1714546800000}};  // 2024-05-01 07:00 UTC
    std::string zone = "UTC";
    std::optional<int> terminalColumns;
    ConfirmFunction confirm;  // empty: no one to ask
};

}  // namespace quib::cli::testing
