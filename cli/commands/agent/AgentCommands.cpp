/*
 * Joins the specs of the agent verbs into one group and gives it an alias, a default verb and its
 * help text, while the options of each verb stay with the function that builds its spec.
 */
#include "cli/commands/agent/AgentCommands.hpp"

#include <string>
#include <utility>

#include "cli/commands/agent/AgentCopyCommand.hpp"
#include "cli/commands/agent/AgentEventCommand.hpp"
#include "cli/commands/agent/AgentInstallCommands.hpp"
#include "cli/commands/agent/AgentLinks.hpp"
#include "cli/commands/agent/AgentListCommand.hpp"
#include "cli/commands/agent/AgentSessions.hpp"
#include "cli/commands/agent/AgentTime.hpp"
#include "cli/commands/agent/AgentToDoCommand.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

// The braced list decides which verbs belong to the group, so a new verb has to be added there.
// The string after it must match the name of a listed verb, since it is the one run when none is
// given.
CommandSpec agentGroup() {
    auto spec =
        group("agent", "Let an AI coding agent record its own time, and review what it recorded.",
              {agentListSpec(), agentInstallSpec(), agentRemoveSpec(), agentSessionsCommand(),
               agentTimeCommand(), agentCopyCommand(), agentLinksCommand(), agentLinkCommand(),
               agentIgnoreCommand(), agentUnlinkCommand(), agentToDoSpec(), agentEventSpec()},
              "list", {"agents"});
    // The brackets mark the subcommand as optional, which holds only as long as the group has a
    // default.
    spec.usage = tool + " agent [<subcommand>]";
    // Plain text that nothing here enforces: when the behaviour it describes changes, this wording
    // has to follow.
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
