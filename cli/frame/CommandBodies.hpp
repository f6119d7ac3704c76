#pragma once
// Where command bodies plug into the runners. Each kind of command has one body signature;
// a body is found by its command's path of canonical names below the tool, words joined by
// one space ("config list", "data path", "company add"). Every body is listed in the tables
// of CommandBodies.cpp, and only there; every command of the tree has one (a test walks the
// tree). A body reads its own options from the parsed command and may throw CLIError
// (or any error); the runner of its kind turns the output or the failure into the result.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CrashScene.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/frame/Terminal.hpp"
#include "cli/output/CommandOutput.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

// What a settings command runs with: the shared settings store and what the terminal allows.
// The runner posts the settings-changed notice when the output says it wrote (didWrite).
struct SettingsScene {
    UserDefaults& store;
    Instant now;
    std::optional<int> terminalColumns;
    bool boxDrawing = false;
    // The settings that read the environment (a folder's home, whether iCloud can serve).
    const Environment& environment;
};

// What a standalone command runs with: no data, no settings written.
struct StandaloneScene {
    const Environment& environment;
    Instant now;
    // Argument 0 as a command path and the folder the tool started in.
    const AgentRuntime& agentRuntime;
    // The zone of the run's calendar.
    std::string calendarZone;
    // Makes the link service of `install` and `uninstall`; never empty.
    LinkServiceMaker linkService;
};

// A database command: the runner opened the database as the command's switches say.
using DatabaseBody = CommandOutput (*)(CLIContext& context, const ParsedCommand& command);
// A settings command (`config …`).
using SettingsBody = CommandOutput (*)(SettingsScene& scene, const ParsedCommand& command);
// The command that needs only the data folder (`data path`); the folder need not exist.
using FolderBody = CommandOutput (*)(const std::filesystem::path& folder,
                                     const ParsedCommand& command);
// A command that needs neither (`about`, `completion`).
using StandaloneBody = CommandOutput (*)(StandaloneScene& scene, const ParsedCommand& command);

// "config list" for the path quib-cli config list.
std::string commandKey(const ParsedCommand& command);

// A crash command (`crash list`, `show`, `send`): no database, no data folder.
using CrashBody = CrashOutput (*)(CrashScene& scene, const ParsedCommand& command);

// The body of a command. A key no command of its kind has is a mistake in the tables, and
// throws std::logic_error.
DatabaseBody databaseBody(std::string_view key);
SettingsBody settingsBody(std::string_view key);
FolderBody folderBody(std::string_view key);
StandaloneBody standaloneBody(std::string_view key);
CrashBody crashBody(std::string_view key);

}  // namespace quib::cli
