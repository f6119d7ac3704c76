/*
 * Handles one hook call from start to end: the event word is looked up first, then the runtime's
 * readers supply the input and the process facts, and all of it goes to the hook handler, whose
 * reply becomes the output text. The body function feeds the run from the parsed command, and the
 * spec describes that command to the parser.
 */
#include "cli/commands/agent/AgentEventCommand.hpp"

#include <optional>
#include <string>
#include <utility>

#include "agents/AgentSessionService.hpp"
#include "agents/ClaudeCode.hpp"
#include "agents/ClaudeCodeHandle.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/AgentCommand.hpp"

namespace quib::cli {

CommandOutput AgentEvent::run(CLIContext& context, std::string_view name) {
    const std::optional<ClaudeCode::Event> event = ClaudeCode::eventNamed(name);
    if (!event) return {};

    // Each reader in the runtime may be unset. The run then goes on with empty input, unknown
    // presence or no value, so the handler has to cope with any of these being absent.
    const AgentRuntime& runtime = context.agentRuntime;
    const std::string input = runtime.readInput ? runtime.readInput() : std::string();
    const AgentPresence presence = runtime.presence ? runtime.presence() : AgentPresence::unknown();
    std::optional<AgentProcess> process = runtime.process ? runtime.process() : std::nullopt;
    std::optional<InstantRange> lastSleep = runtime.lastSleep ? runtime.lastSleep() : std::nullopt;
    std::optional<HookLaunch> launched =
        runtime.hookLaunched ? runtime.hookLaunched() : std::nullopt;

    const AgentSessionService service = AgentCommand::sessionService(context);
    const RepositoryResolving& resolver =
        runtime.resolver ? *runtime.resolver : *AgentRuntime::none().resolver;
    // The values are matched to fields by position, so their order must follow the struct. The
    // process and the last sleep are moved in and must not be read from the locals afterwards.
    const ClaudeCode::HandleContext handling{
        service,
        resolver,
        runtime.command,
        ClaudeCode::asksToName(context.asksAgentToName, context.environment),
        std::move(process),
        presence,
        std::move(lastSleep),
        context.environment,
        launched,
    };
    CommandOutput output;
    output.text = ClaudeCode::handle(*event, input, handling, context.now, context.calendar);
    // Every known word counts as a write, also when the payload told nothing to record.
    output.didWrite = true;
    return output;
}

CommandSpec agentEventSpec() {
    auto event =
        database("event", "Report what a session did (run by the agent's hooks).",
                 {positional("name", "session-start, prompt, stop, idle or session-end.", true)});
    event.switches.skipsCompaction = true;
    event.hidden = true;
    event.discussion =
        "The hooks `" + std::string(toolName) +
        " agent install` adds run this with the hook's JSON on standard input. It records the "
        "session's time and names its work: a rough title from the user's first message, then "
        "the title Claude Code writes into the session's transcript. It never fails and prints "
        "nothing, except with agents.ask-agent-to-name on and outside a headless run: then the "
        "start of a session, and the first message of one never seen to start, print the "
        "context that asks the agent to name its work.";
    return event;
}

// The value behind the string view lives until the whole return expression ends, so the view stays
// valid throughout the run.
CommandOutput agentEventBody(CLIContext& context, const ParsedCommand& command) {
    return AgentEvent::run(context, command.value("name").value_or(""));
}

}  // namespace quib::cli
