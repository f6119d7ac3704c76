/*
 * Ends the sessions that are due to end, then lists those still recording, as a table and as JSON.
 * run reconciles before it asks for the live sessions; the other way round, the list could hold
 * entries that the command went on to end. row turns each live session into a Row of plain values
 * that both outputs share. agentSessionsBody sets the table style from the parsed command and
 * calls run. Because reconciling can change entries, this listing may write, and it says so
 * through didWrite.
 */
#include "cli/commands/agent/AgentSessions.hpp"

#include <utility>
#include <vector>

#include "agents/AgentSessionService.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/TableStyle.hpp"
#include "model/DurationFormat.hpp"

namespace quib::cli {

namespace {

constexpr const char* sessionDash = "\u2014";

}  // namespace

Json AgentSessionsCommand::LiveCopyDTO::toJson() const {
    Json json = {{"company", company},
                 {"companyId", companyId.text()},
                 {"project", project},
                 {"projectId", projectId.text()}};
    if (todo) json["todo"] = *todo;
    if (todoId) json["todoId"] = todoId->text();
    return json;
}

// The zone arrives only when the output is written, so the Row keeps instants and the dates become
// text here. Optional members are left out when unset.
Json AgentSessionsCommand::Row::toJson(std::string_view zoneId) const {
    Json json = {{"agent", agent},
                 {"session", session},
                 {"entryId", entryId.text()},
                 {"project", project},
                 {"projectId", projectId.text()},
                 {"state", state},
                 {"startedAt", jsonDate(startedAt, zoneId)},
                 {"seconds", seconds},
                 {"duration", duration}};
    if (repository) json["repository"] = *repository;
    if (todo) json["todo"] = *todo;
    if (todoId) json["todoId"] = todoId->text();
    if (titleSource) json["titleSource"] = *titleSource;
    if (waitingSince) json["waitingSince"] = jsonDate(*waitingSince, zoneId);
    if (liveCopy) json["liveCopy"] = liveCopy->toJson();
    return json;
}

// Takes everything from the one live session, with elapsed time measured up to context.now, so
// rows made in the same run share one clock.
AgentSessionsCommand::Row AgentSessionsCommand::row(const LiveAgentSession& live,
                                                    const CLIContext& context) {
    const double running = live.entry.duration(context.now);
    Row row;
    row.agent = live.session.agent;
    row.session = live.session.session;
    row.entryId = live.entry.id;
    row.project = live.projectName;
    row.projectId = live.entry.projectId;
    row.repository = live.session.repository;
    row.todo = live.planItemTitle;
    row.todoId = live.entry.planItemId;
    if (live.session.titleSource) row.titleSource = std::string(rawName(*live.session.titleSource));
    const bool waiting = live.session.state == AgentSessionState::waiting;
    // Any state other than waiting reads "working".
    row.state = waiting ? "waiting" : "working";
    // The wait counts from the end of the last turn. A working session gets no waitingSince, even
    // if an earlier turn left an end time behind.
    if (waiting) row.waitingSince = live.session.turnEndedAt;
    row.startedAt = live.entry.startedAt;
    // Both forms of the elapsed time are floored from the same value, so they agree: 125.8 gives
    // 125 seconds and the clock text for 125.
    row.seconds = flooredInt(running);
    row.duration = DurationFormat::clock(static_cast<double>(flooredInt(running)));
    if (live.liveCopy) {
        const LiveCopy& copy = *live.liveCopy;
        // The values are matched to the members of LiveCopyDTO by position. Company and project
        // are both strings, so reordering the struct without this line would swap them and still
        // compile.
        row.liveCopy = LiveCopyDTO{copy.companyName, copy.companyId, copy.projectName,
                                   copy.projectId,   copy.title,     copy.planItemId};
    }
    return row;
}

CommandOutput AgentSessionsCommand::run(CLIContext& context) const {
    // The presence callback may be unset; calling an empty one would fail, so presence is then
    // passed on as unknown.
    const AgentPresence presence = context.agentRuntime.presence ? context.agentRuntime.presence()
                                                                 : AgentPresence::unknown();
    const AgentSessionService service(context.db);
    // Must come before liveSessions below. Both calls take the same context.now, so a session is
    // judged and listed at one instant.
    const std::vector<TimeEntry> changed = service.reconcile(context.now, presence);
    std::vector<Row> rows;
    for (const LiveAgentSession& live : service.liveSessions(context.now)) {
        rows.push_back(row(live, context));
    }

    CommandOutput output;
    if (rows.empty()) {
        // Only the text changes when nothing is recording; the JSON is still set below, from an
        // empty list of rows.
        output.text = "No agent session is recording.";
    } else {
        Table listing;
        listing.header = {"Agent",
                        context.names.singular(LevelNames::Level::project),
                        context.names.singular(LevelNames::Level::todo),
                        "State",
                        "Started",
                        "Elapsed",
                        "Live copy"};
        for (const Row& row : rows) {
            listing.rows.push_back(
                {row.agent, row.project, row.todo.value_or(sessionDash), row.state,
                 clockText(row.startedAt, context.calendar), row.duration,
                 row.liveCopy ? row.liveCopy->company + " \u00B7 " + row.liveCopy->project
                              : std::string(sessionDash)});
        }
        // Counting from zero, 5 is Elapsed; 1, 2 and 6 are the project, to-do and live copy
        // columns, which hold names.
        listing.right = {5};
        listing.text = {1, 2, 6};
        output.text =
            renderTable({listing}, context.terminalColumns, context.boxDrawing, this->table).front();
    }
    // The lambda runs after this method has returned, so it must own the rows. The move empties
    // the local vector, so it has to stay below the table code that reads it.
    output.json = [rows = std::move(rows)](std::string_view zoneId) {
        return recordList(rows, zoneId);
    };
    // True when reconcile changed an entry, even if the list came out empty.
    output.didWrite = !changed.empty();
    return output;
}

CommandSpec agentSessionsCommand() {
    // Not wrapped in readOnly, as the other listings of this group are, because run can end
    // entries.
    auto spec = database("sessions", "List the agent sessions recording time now.", tableOptions());
    spec.discussion =
        "One row per session: the agent, the repository's project, the to-do the agent named, "
        "whether it is working or waiting for you, how long its entry has run, and under \"Live "
        "copy\" the project of yours its copy will land on when the entry ends, for a "
        "repository you linked (" +
        tool +
        " agent link). Until then that copy does not exist: it is in no report, total or list "
        "of entries. A session that waits is recorded while you are at the Mac and reply within "
        "30 minutes; otherwise its entry ends five minutes after its last turn did. The command "
        "first ends what is due to end by those rules, and the entry of a session whose agent "
        "is gone, as the Quib app does every few seconds while it runs: so what it lists is "
        "recording now.\n\n" +
        examples({" agent sessions", " agent sessions -j"});
    return spec;
}

CommandOutput agentSessionsBody(CLIContext& context, const ParsedCommand& command) {
    AgentSessionsCommand sessions;
    // Without the option the default style stays; a word that is not a known style falls back to
    // automatic.
    if (auto style = command.value("style")) {
        sessions.table.style = tableStyleFromArgument(*style).value_or(TableStyle::automatic);
    }
    return sessions.run(context);
}

}  // namespace quib::cli
