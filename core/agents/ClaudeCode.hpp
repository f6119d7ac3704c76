#pragma once
// The bridge to the coding agent Claude Code: its five hook events, what one hook tells on
// standard input, the advice that asks the agent to name its work, the reply printed back, and
// where the agent's settings file lives. The installer of the hooks is in ClaudeInstaller.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.hpp"

namespace quib::ClaudeCode {

enum class Event { sessionStart, prompt, stop, idle, sessionEnd };

inline constexpr std::array<Event, 5> allEvents{Event::sessionStart, Event::prompt, Event::stop,
                                                Event::idle, Event::sessionEnd};

// The argument of `agent event`: "session-start", "prompt", "stop", "idle", "session-end".
std::string_view word(Event event);
// The agent's name for the hook: "SessionStart", "UserPromptSubmit", "Stop", "Notification",
// "SessionEnd".
std::string_view hook(Event event);
// Exactly one of the five words, case and all; none for anything else.
std::optional<Event> eventNamed(std::string_view word);

// What one hook tells, read from the JSON object on its standard input.
struct Payload {
    std::string session;
    std::optional<std::string> directory;
    std::optional<std::string> transcript;
    std::optional<std::string> prompt;
    std::optional<std::string> subagent;
    std::optional<std::string> source;
    std::optional<std::string> notification;
    std::optional<std::string> turn;
    std::vector<std::string> backgroundKinds;

    // None when the bytes are no JSON object with a non-empty "session_id" that holds no NUL.
    // Broken characters in the texts (a lone surrogate escape, invalid UTF-8) read as U+FFFD;
    // a path member holding NUL counts as absent.
    static std::optional<Payload> read(std::string_view bytes);
};

// Background-task kinds that keep a turn working when the agent stops.
const std::set<std::string, std::less<>>& stillWorkingKinds();

// The user's setting, unless a headless run (CLAUDE_CODE_ENTRYPOINT beginning "sdk").
bool asksToName(bool setting, const Environment& environment);
// Whether a prompt is machine-made (a notification or a reminder block), not the user's.
bool isSystemPrompt(const std::optional<std::string>& prompt);
// The text asking the agent to name its work with `agent todo`, listing the to-dos it may
// pick from.
std::string namingAdvice(std::string_view command, std::string_view session,
                         const std::vector<std::string>& todos);
// The hook's JSON reply carrying the advice as additional context.
std::string hookReply(Event event, std::string_view context);

// The seconds every installed hook entry allows: the agent ends a hook that runs longer.
inline constexpr int hookTimeout = 10;

// The environment variable that names the settings file.
inline constexpr std::string_view settingsVariable = "QUIB_CLAUDE_SETTINGS";
inline constexpr std::string_view appSettingsUnavailable =
    "This copy of Quib runs on another database (QUIB_DATA_DIR), so it leaves Claude Code's "
    "settings alone. Start it with QUIB_CLAUDE_SETTINGS naming a settings file to use agents "
    "here.";

// The agent's settings file: QUIB_CLAUDE_SETTINGS (blank names a file in the empty folder
// /var/empty), else settings.json in CLAUDE_CONFIG_DIR (a relative folder is taken from
// `currentFolder`), else ~/.claude/settings.json.
std::filesystem::path settingsURL(const Environment& environment,
                                  const std::filesystem::path& home,
                                  const std::filesystem::path& currentFolder = "/var/empty");
// The same, or none for a copy working on another database (QUIB_DATA_DIR) that was not
// told which settings file to use.
std::optional<std::filesystem::path> appSettingsURL(
    const Environment& environment, const std::filesystem::path& home,
    const std::filesystem::path& currentFolder = "/var/empty");
// The command-line tool beside the app's executable, when it is there and executable and not
// inside a temporary translocated copy.
std::optional<std::string> bundledCommand(
    const std::optional<std::filesystem::path>& executable,
    const std::function<bool(const std::string&)>& isExecutable);

}  // namespace quib::ClaudeCode
