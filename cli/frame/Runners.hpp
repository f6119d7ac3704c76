#pragma once
#include <functional>
// The runners: one per kind of command, each giving the command only what it needs and
// turning its output or failure into a result. None throws.
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CommandBodies.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// What the database runner hands back: the result, and the sentence naming the timers its
// recovery step stopped (empty when none).
struct DatabaseRun {
    CLIResult result;
    std::string notice;
};

CLIResult runStandaloneCommand(const ParsedCommand& command, const RunInputs& inputs);
// Each runner finds the command's body in the tables; the overloads take the body given.
CLIResult runFolderCommand(const ParsedCommand& command, const RunInputs& inputs);
CLIResult runFolderCommand(const ParsedCommand& command, FolderBody body, const RunInputs& inputs);
CLIResult runSettingsCommand(const ParsedCommand& command, const RunInputs& inputs);
CLIResult runSettingsCommand(const ParsedCommand& command, SettingsBody body,
                             const RunInputs& inputs);
// What a settings body's output becomes: the settings-changed notice after a write, the
// text or JSON, a failure with its exit code. Never throws.
CLIResult settingsResult(const std::function<CommandOutput()>& body, bool json,
                         const std::string& zone, const std::function<void()>& settingsNotifier);
CLIResult runUpdateCommand(const ParsedCommand& command, const RunInputs& inputs);
CLIResult runCrashCommand(const ParsedCommand& command, const RunInputs& inputs);
// Opens the database as the command's switches say, builds the context, runs the body, then
// posts what the output asks for.
DatabaseRun runDatabaseCommand(const ParsedCommand& command, DatabaseBody body,
                               const RunInputs& inputs);
// The database runner, with the agent hooks' silence and the recovery notice on stderr; the
// body is the command's entry in the table, or the one given.
CLIResult dispatchSubcommand(const ParsedCommand& command, const RunInputs& inputs);
CLIResult dispatchSubcommand(const ParsedCommand& command, DatabaseBody body,
                             const RunInputs& inputs);

// The line under a missing database's sentence that tells how to create it.
const std::string& missingDatabaseHint();

}  // namespace quib::cli
