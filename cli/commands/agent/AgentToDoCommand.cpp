/*
 * Names the work of one agent session, or lists the open to-dos of its project when no title is
 * given. run looks the session up first and, when there is no row or no project, returns JSON with
 * the session id alone and no text. A title that is not blank goes to setToDo, the one path that
 * sets didWrite. One Output is filled along the way and its toJson skips what was not reached, so
 * the members present show which path ran.
 */
#include "cli/commands/agent/AgentToDoCommand.hpp"

#include <utility>

#include "agents/AgentSessionService.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/AgentCommand.hpp"
#include "model/CaseMapping.hpp"
#include "services/AgentService.hpp"

namespace quib::cli {

namespace {

// A result with JSON but no text, for the cases where there is nothing to tell the agent.
CommandOutput quiet(Json json) {
    CommandOutput output;
    output.json = jsonOutput(std::move(json));
    return output;
}

}  // namespace

Json AgentToDo::Output::toJson() const {
    Json json = {{"session", session}};
    if (todo) json["todo"] = *todo;
    if (todoId) json["todoId"] = todoId->text();
    if (projectId) json["projectId"] = projectId->text();
    // Absent when a title was set, but an empty array when the project has no open to-dos.
    if (todos) json["todos"] = *todos;
    return json;
}

CommandOutput AgentToDo::run(CLIContext& context, const std::optional<std::string>& title,
                             const std::string& session) {
    Output made;
    made.session = session;
    const AgentSessionService sessions = AgentCommand::sessionService(context);
    const std::optional<AgentSession> row = sessions.session(session);
    if (!row || !row->projectId) return quiet(made.toJson());

    // A title of nothing but spaces and newlines counts as none and leads to the list. The trimmed
    // form is used for this test only; setToDo gets the title as typed.
    if (title && !casemapping::trimWhitespaceAndNewlines(*title).empty()) {
        const std::optional<PlanItem> named =
            sessions.setToDo(session, *title, context.now, context.calendar);
        // Without a to-do in return nothing is reported as named, and didWrite is left alone.
        if (!named) return quiet(made.toJson());
        // Taken from the returned to-do and not from the argument, so the answer shows the title
        // it really has.
        made.todo = named->title;
        made.todoId = named->id;
        made.projectId = named->projectId;
        CommandOutput output;
        output.text = "Recording on: " + named->title;
        output.json = jsonOutput(made.toJson());
        output.didWrite = true;
        return output;
    }

    made.projectId = row->projectId;
    // Created before the loop so that a project without open to-dos still gives a list, if an
    // empty one.
    made.todos.emplace();
    for (const PlanItem& item : AgentService(context.db).openTodos(*row->projectId)) {
        made.todos->push_back(item.title);
    }
    CommandOutput output;
    for (const std::string& listed : *made.todos) {
        if (!output.text.empty()) output.text += '\n';
        output.text += listed;
    }
    output.json = jsonOutput(made.toJson());
    return output;
}

CommandSpec agentToDoSpec() {
    auto session = option("session", {"session"}, {}, "The agent's own id for the session.");
    session.required = true;
    auto spec = database(
        "todo", "Name the work a session is on (run by the agent itself).",
        {positional("title",
                    "The to-do's title; one line, in the style \"CLI - fix parser errors\"."),
         std::move(session)});
    spec.switches.skipsCompaction = true;
    spec.discussion =
        "Quib names a session's work itself, from the user's first message and then from the "
        "title Claude Code gives the session; the agent runs this to name it by hand, or when "
        "asked to (agents.ask-agent-to-name), and its name wins: Quib leaves the session's "
        "title alone from then on. The session's time then lands on the to-do with that title "
        "under the agent's company, one that exists there or a new one. A session has one name "
        "and the last one wins: run again with another title, it moves all the time the "
        "session recorded in that repository onto the new to-do, and removes the old one if "
        "the session made it and nothing else is on it. With no title it lists the unfinished "
        "to-dos of the session's repository. It never fails: for a session Quib is not "
        "recording it prints nothing.\n\n" +
        examples({" agent todo \"CLI - fix parser errors\" --session 0b1f\u2026",
                  " agent todo --session 0b1f\u2026"});
    return spec;
}

CommandOutput agentToDoBody(CLIContext& context, const ParsedCommand& command) {
    // The spec marks session as required; the empty string only stands in if no value is present.
    return AgentToDo::run(context, command.value("title"), command.value("session").value_or(""));
}

}  // namespace quib::cli
