#include "cli/commands/agent/AgentCommands.hpp"

#include <string>
#include <utility>

#include "cli/commands/agent/AgentEventCommand.hpp"
#include "cli/commands/agent/AgentInstallCommands.hpp"
#include "cli/commands/agent/AgentListCommand.hpp"
#include "cli/commands/agent/AgentToDoCommand.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

namespace {

// One function per verb, so each verb's declaration changes on its own lines.

CommandSpec listSpec() {
    return agentListSpec();
}

CommandSpec installSpec() {
    return agentInstallSpec();
}

CommandSpec removeSpec() {
    return agentRemoveSpec();
}

CommandSpec sessionsSpec() {
    return database("sessions", "AgentSessions", "List the agent sessions recording time now.");
}

CommandSpec timeSpec() {
    return readOnly(database("time", "AgentTime", "Show the time agents recorded."));
}

CommandSpec copySpec() {
    auto copy =
        database("copy", "AgentCopy", "Copy agent time onto one of your projects.",
                 {flag("dryRun", {"dry-run"}, {}, "Show what would be copied; change nothing.")});
    copy.switches.readOnlyWhenDryRun = true;
    return copy;
}

CommandSpec linksSpec() {
    return readOnly(
        database("links", "AgentLinks",
                 "List the repositories agents recorded in and where their time goes."));
}

CommandSpec linkSpec() {
    return creating(
        database("link", "AgentLink", "Send a repository's agent time to one of your projects."));
}

CommandSpec ignoreSpec() {
    return creating(database("ignore", "AgentIgnore", "Record nothing in a repository."));
}

CommandSpec unlinkSpec() {
    return database("unlink", "AgentUnlink", "Remove a repository's link or ignore.");
}

CommandSpec todoSpec() {
    return agentToDoSpec();
}

CommandSpec eventSpec() {
    return agentEventSpec();
}

}  // namespace

CommandSpec agentGroup() {
    const std::string tool(toolName);
    auto spec =
        group("agent", "AgentCommand",
              "Let an AI coding agent record its own time, and review what it recorded.",
              {listSpec(), installSpec(), removeSpec(), sessionsSpec(), timeSpec(), copySpec(),
               linksSpec(), linkSpec(), ignoreSpec(), unlinkSpec(), todoSpec(), eventSpec()},
              "list", {"agents"});
    spec.usage = tool + " agent [<subcommand>]";
    spec.discussion =
        "An agent such as Claude Code records the time of each of its sessions under a company "
        "of its own, with a project per repository and a to-do per piece of work. That time is "
        "a record: it is never billable and is left out of Tracked time unless "
        "agents.count-in-totals is on. A copy puts some of it on one of your own projects, and "
        "a linked repository gets its copy by itself when the agent stops. With no verb it "
        "lists the agents.\n\n" +
        examples({" agent install claude            # Claude Code starts reporting",
                  " agent time today                # what the agents recorded",
                  " agent copy 3F2A9C1B -p Website  # onto one of your projects",
                  " agent link . -p Website         # this repository, always",
                  " agent ignore ~/code/scratch     # never record here"});
    return spec;
}

}  // namespace quib::cli
