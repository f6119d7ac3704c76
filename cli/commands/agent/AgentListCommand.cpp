/*
 * Builds one Row per agent in Agent::all() and gives the rows out twice, as a text table and as a
 * JSON array. run reads the live sessions once and hands the same list to row for each agent, so
 * the counts come from one reading at context.now. row gathers the company, today's seconds, hook
 * status and session count; cells and toJson then only format what it stored. agentListSpec
 * describes the command and agentListBody passes it on to run.
 */
#include "cli/commands/agent/AgentListCommand.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "agents/AgentSessionService.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/AgentCommand.hpp"
#include "cli/output/Table.hpp"
#include "database/RecordAccess.hpp"
#include "model/DurationFormat.hpp"
#include "model/TimeEntry.hpp"
#include "services/AgentService.hpp"

namespace quib::cli {

namespace {

// Given to the installer as its test for a hook command. The error_code overload makes a missing
// path give false instead of throwing, and asking for a regular file first keeps out directories,
// whose execute bit means something else.
bool isExecutableFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// The order of the cells must match the header in run, which also marks columns by position.
std::vector<std::string> AgentList::Row::cells() const {
    std::string reports = "not installed";
    // A missing command shows only for an installed agent; otherwise the cell stays "not
    // installed".
    if (installed) reports = commandMissing ? "installed, " + tool + " missing" : "installed";
    std::string place = "\u2014";
    if (company) place = archived ? *company + " (archived)" : *company;
    std::string recording = "\u2014";
    // Zero sessions keeps the dash; 1 gives "1 session" and 3 gives "3 sessions".
    if (sessions == 1) recording = "1 session";
    if (sessions > 1) recording = std::to_string(sessions) + " sessions";
    return {agent, reports, place, recording, todayDuration};
}

Json AgentList::Row::toJson() const {
    Json json = {{"agent", agent},
                 {"name", name},
                 {"installed", installed},
                 {"sessions", sessions},
                 {"todaySeconds", todaySeconds},
                 {"todayDuration", todayDuration}};
    // Unset values are left out of the object, not written as null.
    if (settings) json["settings"] = *settings;
    if (command) json["command"] = *command;
    if (commandMissing) json["commandMissing"] = true;
    if (company) json["company"] = *company;
    if (companyId) json["companyId"] = companyId->text();
    if (archived) json["archived"] = true;
    return json;
}

// Selects the entries that overlap the range: still open or ending after its lower bound, and
// starting before its upper one. An entry that ends exactly at the lower bound is left out. The
// three values fill the question marks in the order written.
double AgentList::secondsToday(Database& db, const Company& company, const InstantRange& today,
                               Instant now) {
    const std::vector<TimeEntry> entries = fetchRecords<TimeEntry>(
        db,
        "(endedAt IS NULL OR endedAt > ?) AND startedAt < ? AND projectId IN "
        "(SELECT id FROM project WHERE companyId = ?)",
        {columnValue(today.lower), columnValue(today.upper), columnValue(company.id)});
    double seconds = 0;
    // Only the part inside the range counts: an entry from 23:30 yesterday to 00:30 today adds
    // 1800 seconds, not 3600.
    for (const TimeEntry& entry : entries) seconds += entry.duration(today, now);
    return seconds;
}

AgentList::Row AgentList::row(const Agent& agent, const CLIContext& context,
                              const std::vector<LiveAgentSession>& sessions) {
    Row made;
    made.agent = agent.id;
    made.name = agent.name;

    // An agent without a company keeps zero seconds and no company members.
    const std::optional<Company> company = AgentService(context.db).company(agent);
    double today = 0;
    if (company) {
        const InstantRange range = context.todayRange();
        // secondsToday expects to run inside a read, so the read is opened here.
        today = context.db->read(
            [&] { return secondsToday(context.db->writer(), *company, range, context.now); });
        made.company = company->name;
        made.companyId = company->id;
        made.archived = company->isArchived;
    }

    // The installer is looked up for this agent alone; the others keep installed as false and have
    // no settings or command.
    if (agent == Agent::claude()) {
        if (std::optional<ClaudeCode::Installer> installer =
                AgentCommand::usualInstaller(context)) {
            made.settings = installer->settingsURL.string();
            made.installed = installer->isInstalled();
            if (made.installed) made.command = installer->hookCommand();
            made.commandMissing = installer->hookCommandIsMissing(isExecutableFile);
        }
    }

    for (const LiveAgentSession& live : sessions) {
        if (live.session.agent == agent.id) ++made.sessions;
    }
    // The number and the text are cut to the same whole second: 90.7 gives 90 in both.
    made.todaySeconds = static_cast<std::int64_t>(today);
    made.todayDuration = DurationFormat::clock(static_cast<double>(flooredInt(today)));
    return made;
}

CommandOutput AgentList::run(CLIContext& context, const ParsedCommand& command) {
    const std::vector<LiveAgentSession> sessions =
        AgentSessionService(context.db).liveSessions(context.now);
    std::vector<Row> rows;
    for (const Agent& agent : Agent::all()) rows.push_back(row(agent, context, sessions));

    Table table;
    table.header = {"Agent", "Reports", context.names.singular(LevelNames::Level::company),
                    "Recording", "Today"};
    Json json = Json::array();
    for (const Row& made : rows) {
        table.rows.push_back(made.cells());
        json.push_back(made.toJson());
    }
    // Columns count from zero: 4 is Today and 2 is the company.
    table.right = {4};
    table.text = {2};
    const std::vector<std::string> rendered = renderTable(
        {std::move(table)}, context.terminalColumns, context.boxDrawing, tableOptionsOf(command));

    CommandOutput output;
    // front() on an empty vector is undefined, so an empty result becomes empty text.
    output.text = rendered.empty() ? std::string() : rendered.front();
    output.json = jsonOutput(std::move(json));
    return output;
}

CommandSpec agentListSpec() {
    auto spec = showingAgentTime(
        readOnly(database("list", "List the agents Quib can record, and whether each is reporting.",
                          tableOptions())));
    spec.discussion =
        "For each agent: whether it is installed (it reports its sessions to Quib), the company "
        "its time lands under, how many of its sessions are recording now, and its time today. "
        "\"installed, " +
        tool + " missing\" means its hooks are in place but run a " + tool +
        " that is no longer at that path, so nothing is recorded: run " + tool +
        " agent install again. With --json each agent also carries the settings file that was "
        "looked at and the " +
        tool + " its hooks run.\n\n" + examples({" agent", " agent list -j"});
    return spec;
}

CommandOutput agentListBody(CLIContext& context, const ParsedCommand& command) {
    return AgentList::run(context, command);
}

}  // namespace quib::cli
