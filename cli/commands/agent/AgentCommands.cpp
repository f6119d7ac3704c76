#include "cli/commands/agent/AgentCommands.hpp"

#include <utility>

#include "cli/commands/agent/AgentCopyCommand.hpp"
#include "cli/commands/agent/AgentLinks.hpp"
#include "cli/commands/agent/AgentSessions.hpp"
#include "cli/commands/agent/AgentTime.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"

namespace quib::cli {

namespace {

// One function per verb, so each verb's declaration changes on its own lines.

CommandSpec listSpec() {
    return readOnly(database("list", "AgentList",
                             "List the agents Quib can record, and whether each is reporting."));
}

CommandSpec installSpec() {
    return creating(
        database("install", "AgentInstall", "Have an agent report its sessions to Quib."));
}

CommandSpec removeSpec() {
    return database("remove", "AgentRemove", "Stop an agent reporting to Quib.");
}

CommandSpec sessionsSpec() { return agentSessionsCommand(); }

CommandSpec timeSpec() { return agentTimeCommand(); }

CommandSpec copySpec() { return agentCopyCommand(); }

CommandSpec linksSpec() { return agentLinksCommand(); }

CommandSpec linkSpec() { return agentLinkCommand(); }

CommandSpec ignoreSpec() { return agentIgnoreCommand(); }

CommandSpec unlinkSpec() { return agentUnlinkCommand(); }

CommandSpec todoSpec() {
    auto todo =
        database("todo", "AgentToDo", "Name the work a session is on (run by the agent itself).");
    todo.switches.skipsCompaction = true;
    return todo;
}

CommandSpec eventSpec() {
    auto event =
        database("event", "AgentEvent", "Report what a session did (run by the agent's hooks).");
    event.switches.skipsCompaction = true;
    event.hidden = true;
    return event;
}

}  // namespace

CommandSpec agentGroup() {
    return group("agent", "AgentCommand",
                 "Let an AI coding agent record its own time, and review what it recorded.",
                 {listSpec(), installSpec(), removeSpec(), sessionsSpec(), timeSpec(), copySpec(),
                  linksSpec(), linkSpec(), ignoreSpec(), unlinkSpec(), todoSpec(), eventSpec()},
                 "list", {"agents"});
}

}  // namespace quib::cli
