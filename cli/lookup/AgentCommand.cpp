/*
 * Builds what the agent commands work with from the run's context: the chosen agent, the hook
 * installer, the session service and the recording switch. An explicit settings path wins over the
 * runtime's own lookup. The session service and the recording switch both use the context's
 * database, and the latter reaches session code only through the two callbacks it is given.
 */
#include "cli/lookup/AgentCommand.hpp"

#include <filesystem>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "model/CaseMapping.hpp"
#include "model/RecordedZone.hpp"
#include "platform/Environment.hpp"

namespace quib::cli {

Agent AgentCommand::agent(std::string_view named) {
    if (std::optional<Agent> found = Agent::named(named)) return *found;
    std::vector<std::string> ids;
    for (const Agent& known : Agent::all()) ids.push_back(known.id);
    throw CLIError::invalid("No agent is called \"" + std::string(named) + "\". Quib knows:",
                            std::move(ids));
}

ClaudeCode::Installer AgentCommand::installer(const CLIContext& context,
                                              const std::optional<std::string>& settings) {
    const AgentRuntime& runtime = context.agentRuntime;
    if (settings) {
        // A blank value is refused instead of falling back to the usual file, so an empty shell
        // variable cannot silently redirect the command to it.
        if (casemapping::trimWhitespaceAndNewlines(*settings).empty()) {
            throw CLIError::usage("--settings names no file.");
        }
        const std::filesystem::path typed = expandTilde(*settings, context.environment);
        // Joining with an absolute path drops the left side, so only relative paths depend on the
        // current folder: "../a.json" from /work gives /a.json. The folding works on the text
        // alone and does not follow symbolic links.
        const std::filesystem::path file =
            (std::filesystem::path(runtime.currentDirectory) / typed).lexically_normal();
        return ClaudeCode::Installer(file, runtime.command);
    }
    if (std::optional<ClaudeCode::Installer> usual = usualInstaller(context)) return *usual;
    throw CLIError::unavailable(
        "Claude Code's settings file cannot be found here; name it with --settings.");
}

std::optional<ClaudeCode::Installer> AgentCommand::usualInstaller(const CLIContext& context) {
    const AgentRuntime& runtime = context.agentRuntime;
    if (!runtime.claudeSettings) return std::nullopt;
    // The lookup may exist and still find no file; both cases give none, which installer turns
    // into its unavailable error.
    std::optional<std::filesystem::path> file = (*runtime.claudeSettings)(context.environment);
    if (!file) return std::nullopt;
    return ClaudeCode::Installer(*file, runtime.command);
}

AgentSessionService AgentCommand::sessionService(const CLIContext& context) {
    const std::optional<std::string> tz = environmentValue(context.environment, "TZ");
    return AgentSessionService(
        context.db,
        RecordedZone::identifier(context.calendarZone,
                                 tz ? std::optional<std::string_view>(*tz) : std::nullopt));
}

AgentRecording AgentCommand::recording(const CLIContext& context) {
    AgentRecording::Sessions steps;
    steps.live = [](Database& db, Instant now) {
        std::vector<AgentSession> sessions;
        for (LiveAgentSession& live : AgentSessionService::liveSessions(db, now)) {
            sessions.push_back(std::move(live.session));
        }
        return sessions;
    };
    // The boot clock places each end on its session's own time, as the hooks do.
    steps.end = [presence = context.agentRuntime.presence](Database& db, const std::string& session,
                                                           Instant now, const Calendar&) {
        const std::optional<BootTime> clock =
            presence ? presence().bootClock() : std::optional<BootTime>();
        AgentSessionService::sessionEnded(db, session, now, clock);
    };
    return AgentRecording(context.db, std::move(steps));
}

}  // namespace quib::cli
