/*
 * Builds the inputs of each run afresh from the fixture's fields: agentInputs takes the base's
 * inputs and adds runtime() and a counting notifier, and the run helpers go through it. A test
 * therefore sets payload, command or hasSettingsLookup before a run and reads calls and
 * dataNotices after it. Those two are shared pointers that the lambdas hold as well, so what a run
 * records reaches the fixture.
 */
#pragma once
// Agent commands run in process on a runtime of given values: standard input, a settings
// file in the fixture's home, a fixed repository name and a record of which runtime function
// each run called, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agents/AgentRuntime.hpp"
#include "agents/RepositoryResolving.hpp"
#include "cli/CommandFixture.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/frame/QuibCommand.hpp"
#include "cli/frame/Runners.hpp"
#include "model/RepositoryIdentity.hpp"

namespace quib::cli::testing {

// Gives the same identity for whatever path it is asked about, so the work folder need not be a
// real repository.
struct NamedRepository final : RepositoryResolving {
    RepositoryIdentity identity(std::string_view) const override {
        return RepositoryIdentity("github.com/ann/quib", "quib");
    }
};

class AgentCommandTest : public CommandTest {
protected:
    // The base goes first because root is used right after it. Only the folders are made here, not
    // the settings file.
    void SetUp() override {
        CommandTest::SetUp();
        settingsFile = root / "home" / ".claude" / "settings.json";
        std::filesystem::create_directories(settingsFile.parent_path());
        std::filesystem::create_directories(root / "work");
    }

    // How often a run announced changed data.
    std::shared_ptr<int> dataNotices = std::make_shared<int>(0);
    // What the runtime's functions were asked for, in order.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

    // Starts from none(), so whatever is not replaced below keeps the value it has there. The
    // lambdas capture local copies and not the fixture, which fixes the payload at the time of
    // this call: changing it later affects the next runtime only.
    AgentRuntime runtime() const {
        AgentRuntime made = AgentRuntime::none();
        const auto log = calls;
        const std::string input = payload;
        made.readInput = [log, input] {
            log->push_back("readInput");
            return input;
        };
        // Presence, process and last sleep all answer that nothing is known, but each leaves its
        // name in the log, so a test can tell whether and when it was asked.
        made.presence = [log] {
            log->push_back("presence");
            return AgentPresence::unknown();
        };
        made.process = [log] {
            log->push_back("process");
            return std::optional<AgentProcess>();
        };
        made.lastSleep = [log] {
            log->push_back("lastSleep");
            return std::optional<InstantRange>();
        };
        made.resolver = std::make_shared<NamedRepository>();
        made.command = command;
        // When false, claudeSettings stays as none() left it. When true, the lookup ignores the
        // environment it is given and answers the fixture's file.
        if (hasSettingsLookup) {
            const std::filesystem::path file = settingsFile;
            made.claudeSettings =
                AgentRuntime::SettingsLookup([file](const Environment&) { return file; });
        }
        made.currentDirectory = (root / "work").string();
        return made;
    }

    RunInputs agentInputs(std::vector<std::string> arguments) const {
        RunInputs made = inputs(std::move(arguments));
        made.agentRuntime = runtime();
        const auto count = dataNotices;
        made.notifier = [count] { ++*count; };
        return made;
    }
    CLIResult agent(std::vector<std::string> arguments) const {
        return QuibCLI::run(agentInputs(std::move(arguments)));
    }
    // As the base's, on this fixture's runtime.
    std::string ok(std::vector<std::string> arguments) const {
        // A failed check does not stop the helper, so the caller still gets the output of a failed
        // run.
        const CLIResult result = agent(std::move(arguments));
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return result.standardOutput;
    }
    Json okJson(std::vector<std::string> arguments) const {
        arguments.push_back("--json");
        return parseJson(ok(std::move(arguments)));
    }
    // The database runner's own result, before the hooks' silence is laid over it.
    CLIResult runnerResult(const std::vector<std::string>& arguments) const {
        // Parses and runs the body directly instead of going through QuibCLI::run, which is what
        // leaves the result as the runner made it.
        const ParseOutcome outcome = parseArguments(quibCommand(), arguments);
        EXPECT_EQ(outcome.kind, ParseOutcome::Kind::command) << outcome.message;
        const ParsedCommand& parsed = outcome.parsed;
        return runDatabaseCommand(parsed, databaseBody(commandKey(parsed)), agentInputs(arguments))
            .result;
    }

    // A session that Claude started in the fixed repository and that records since its first
    // prompt, on the agent's project.
    void startSession(const std::string& session) {
        // The payload has to be set before each agent() call, because the runtime copies it then.
        // Both events carry the same session id and folder, and only the second has a prompt.
        // Session and path go into the JSON unescaped, so they must hold no quotes or backslashes.
        // At the end the payload is cleared so that later runs do not read the prompt again.
        if (!databaseExists()) writable();
        payload =
            R"({"session_id":")" + session + R"(","cwd":")" + (root / "work").string() + R"("})";
        const CLIResult started = agent({"agent", "event", "session-start"});
        ASSERT_EQ(started.exitCode, 0) << started.standardError;
        payload = R"({"session_id":")" + session + R"(","cwd":")" + (root / "work").string() +
                  R"(","prompt":"fix the parser"})";
        const CLIResult prompted = agent({"agent", "event", "prompt"});
        ASSERT_EQ(prompted.exitCode, 0) << prompted.standardError;
        payload.clear();
    }

    std::string readSettings() const { return readSettingsOf(settingsFile); }
    // A file that does not exist gives an empty text, not a failure.
    static std::string readSettingsOf(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The table name goes into the statement as it is, so pass only a plain name written in the
    // test.
    std::int64_t count(const std::string& table) const {
        return openDatabase()
            ->writer()
            .queryRow("SELECT COUNT(*) AS n FROM " + table)
            ->integer("n");
    }

    std::filesystem::path settingsFile;
    std::string payload;
    std::string command = "/usr/local/bin/quib-cli";
    bool hasSettingsLookup = true;
};

}  // namespace quib::cli::testing
