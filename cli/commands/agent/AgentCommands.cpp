#include "cli/commands/agent/AgentCommands.hpp"

#include <utility>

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
    return readOnly(database("links", "AgentLinks",
                             "List the repositories agents recorded in and where their time goes."));
}

CommandSpec linkSpec() {
    return creating(database("link", "AgentLink",
                             "Send a repository's agent time to one of your projects."));
}

CommandSpec ignoreSpec() {
    return creating(database("ignore", "AgentIgnore", "Record nothing in a repository."));
}

CommandSpec unlinkSpec() {
    return database("unlink", "AgentUnlink", "Remove a repository's link or ignore.");
}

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
