/*
 * Lists the agent entries of a period, the time of each split into working, unattended and
 * waiting. agentTimeBody turns the parsed arguments into an AgentTimeCommand, whose run resolves
 * the period, gathers a report inside one database read and converts its agent entries with
 * AgentTimeDTO::make. The table and the JSON are both built from those DTOs, and the totals add up
 * their whole seconds, so a total matches the entries listed with it. The uncopied amount is taken
 * from the report instead.
 */
#include "cli/commands/agent/AgentTime.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/ContextReport.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/TableStyle.hpp"
#include "model/DayKey.hpp"
#include "model/DurationFormat.hpp"
#include "model/RecordedZone.hpp"
#include "reports/Report.hpp"

namespace quib::cli {

namespace {

constexpr const char* timeDot = " \u00B7 ";

// Drops the fraction: 59.9 gives 59.
std::int64_t timeWhole(double seconds) {
    return static_cast<std::int64_t>(seconds);
}

std::string timeClock(std::int64_t seconds) {
    return DurationFormat::clock(static_cast<double>(seconds));
}

// A finished entry under a minute long, its ends taken to whole seconds.
bool isShort(const AgentTimeDTO& entry) {
    using std::chrono::floor;
    using std::chrono::seconds;
    // A running entry has no end to compare, so it never counts as short.
    if (!entry.endedAt) return false;
    // Each end is floored before the subtraction. From 10:00:00.9 to 10:01:00.1 is 59.2 seconds
    // but counts as 60, so it is not short. Ends 60 or more whole seconds apart fall in different
    // clock minutes and can be told apart without seconds.
    return floor<seconds>(*entry.endedAt) - floor<seconds>(entry.startedAt) < seconds(60);
}

// The end repeats the date only when it falls on another day than the start: 09:00 to 10:00 shows
// just the time, while 23:50 to 00:10 shows the date too. Days are those of the given calendar.
std::string endText(const AgentTimeDTO& entry, const Calendar& calendar, bool withSeconds) {
    if (!entry.endedAt) return "recording";
    if (DayKey(entry.startedAt, calendar) == DayKey(*entry.endedAt, calendar)) {
        return clockText(*entry.endedAt, calendar, withSeconds);
    }
    return dateTimeText(*entry.endedAt, calendar, withSeconds);
}

std::string copiedToText(const AgentTimeDTO& entry) {
    if (entry.uncopied) return "not yet";
    std::vector<std::string> places;
    for (const AgentTimeDTO::CopiedTo& copy : entry.copiedTo) {
        std::string place = copy.company + timeDot + copy.project;
        // A linear search keeps the order of the copies, which a sorted set would lose.
        if (std::find(places.begin(), places.end(), place) == places.end()) {
            places.push_back(std::move(place));
        }
    }
    std::string text;
    for (const std::string& place : places) text += (text.empty() ? "" : ", ") + place;
    return text;
}

}  // namespace

// Copies the report entry into plain values and cuts its times to whole seconds, so that the
// table, the totals and the JSON start from the same numbers.
AgentTimeDTO AgentTimeDTO::make(const ReportEntry& entry) {
    AgentTimeDTO dto;
    dto.id = entry.id;
    dto.agent = entry.agent;
    dto.session = entry.agentSession;
    dto.company = entry.companyName;
    dto.companyId = entry.companyId;
    dto.project = entry.projectName;
    dto.projectId = entry.projectId;
    dto.todo = entry.planItemTitle;
    dto.todoId = entry.planItemId;
    dto.startedAt = entry.startedAt;
    dto.endedAt = entry.endedAt;
    dto.running = entry.isRunning();
    dto.seconds = timeWhole(entry.seconds);
    dto.duration = timeClock(flooredInt(entry.seconds));
    // Without amounts the whole entry counts as working: 600 seconds give 600, 0 and 0. With
    // amounts each part loses its own fraction, so the parts can add up to slightly less than
    // seconds: 5.5 and 5.5 out of 11 become 5 and 5.
    dto.workingSeconds = timeWhole(entry.amounts ? entry.amounts->working : entry.seconds);
    dto.unattendedSeconds = entry.amounts ? timeWhole(entry.amounts->unattended) : 0;
    dto.waitingSeconds = entry.amounts ? timeWhole(entry.amounts->waiting) : 0;
    for (const ExistingAgentCopy& copy : entry.copiedTo) {
        // Matched to CopiedTo by position: entry id, company, project, project id.
        dto.copiedTo.push_back({copy.entryId, copy.companyName, copy.projectName, copy.projectId});
    }
    dto.uncopied = entry.isUncopied;
    // A recorded zone that isReal turns down is left unset, and so stays out of the JSON.
    if (entry.startZone && RecordedZone::isReal(*entry.startZone)) dto.startZone = entry.startZone;
    return dto;
}

// copiedTo is written even when empty, as an empty array, while unset optionals are left out. A
// running entry therefore has no endedAt, and running says why.
Json AgentTimeDTO::toJson(std::string_view zoneId) const {
    Json copies = Json::array();
    for (const CopiedTo& copy : copiedTo) {
        copies.push_back({{"entryId", copy.entryId.text()},
                          {"company", copy.company},
                          {"project", copy.project},
                          {"projectId", copy.projectId.text()}});
    }
    Json json = {{"id", id.text()},
                 {"company", company},
                 {"companyId", companyId.text()},
                 {"project", project},
                 {"projectId", projectId.text()},
                 {"startedAt", jsonDate(startedAt, zoneId)},
                 {"running", running},
                 {"seconds", seconds},
                 {"duration", duration},
                 {"workingSeconds", workingSeconds},
                 {"unattendedSeconds", unattendedSeconds},
                 {"waitingSeconds", waitingSeconds},
                 {"copiedTo", std::move(copies)},
                 {"uncopied", uncopied}};
    if (agent) json["agent"] = *agent;
    if (session) json["session"] = *session;
    if (todo) json["todo"] = *todo;
    if (todoId) json["todoId"] = todoId->text();
    if (endedAt) json["endedAt"] = jsonDate(*endedAt, zoneId);
    if (startZone) json["startZone"] = *startZone;
    return json;
}

CommandOutput AgentTimeCommand::run(CLIContext& context) const {
    // The range found here serves both the report and the from and to days, so these describe the
    // same period.
    const ResolvedPeriod resolved =
        resolvePeriod(period, context.now, context.calendar, context.reportsPeriod);
    const Report report = context.db->read([&] {
        return contextReport(context, context.db->writer(), resolved.range, std::nullopt,
                             std::nullopt);
    });

    std::vector<AgentTimeDTO> entries;
    entries.reserve(report.agentEntries.size());
    for (const ReportEntry& entry : report.agentEntries) entries.push_back(AgentTimeDTO::make(entry));

    const std::string from = DayKey(resolved.range.lower, context.calendar).string();
    // The upper bound is the first instant after the period, so one second is taken off before the
    // day is named: a range that ends at midnight at the start of 8 March gives 7 March.
    const std::string to =
        DayKey(resolved.range.upper - std::chrono::seconds(1), context.calendar).string();
    // These add up seconds that are already whole. Two entries of 1.9 seconds total 2, as their
    // rows do, not the 3 that summing first would give.
    std::int64_t seconds = 0, working = 0, unattended = 0, waiting = 0;
    for (const AgentTimeDTO& entry : entries) {
        seconds += entry.seconds;
        working += entry.workingSeconds;
        unattended += entry.unattendedSeconds;
        waiting += entry.waitingSeconds;
    }
    // Stays a double until it is written, so it can differ by a few seconds from a sum over the
    // rows.
    const double uncopied = report.agentUncopiedSeconds();

    Json json = {{"title", resolved.label},
                 {"from", from},
                 {"to", to},
                 {"counted", report.countsAgentTime},
                 {"seconds", seconds},
                 {"duration", timeClock(seconds)},
                 {"workingSeconds", working},
                 {"unattendedSeconds", unattended},
                 {"waitingSeconds", waiting},
                 {"uncopiedSeconds", timeWhole(uncopied)},
                 {"uncopiedDuration", timeClock(flooredInt(uncopied))},
                 {"timeZone", context.daysZoneName()}};

    CommandOutput output;
    if (entries.empty()) {
        output.text = "No agent time (" + resolved.label + ").";
    } else {
        // One short entry turns on seconds for every row, which keeps the Start and End columns in
        // one format.
        const bool withSeconds = std::any_of(entries.begin(), entries.end(), isShort);
        // Shift for the optional Id column. Time is column 2 without ids and column 3 with them,
        // so each fixed index below is written relative to it.
        const std::size_t g = ids ? 1 : 0;
        Table listing;
        if (ids) listing.header.push_back("Id");
        // The rows below push their cells in this same order, after the id if there is one.
        for (const char* cell : {"Start", "End", "Time", "Working", "Unattended", "Waiting"}) {
            listing.header.push_back(cell);
        }
        listing.header.push_back(context.names.singular(LevelNames::Level::project) + " / " +
                               context.names.singular(LevelNames::Level::todo));
        listing.header.push_back("Copied to");
        for (const AgentTimeDTO& entry : entries) {
            std::vector<std::string> row;
            if (ids) row.push_back(entry.id.text());
            row.push_back(dateTimeText(entry.startedAt, context.calendar, withSeconds));
            row.push_back(endText(entry, context.calendar, withSeconds));
            row.push_back(entry.duration);
            row.push_back(timeClock(entry.workingSeconds));
            row.push_back(timeClock(entry.unattendedSeconds));
            row.push_back(timeClock(entry.waitingSeconds));
            row.push_back(entry.todo ? entry.project + timeDot + *entry.todo : entry.project);
            row.push_back(copiedToText(entry));
            listing.rows.push_back(std::move(row));
        }
        // As wide as the header, with blank cells wherever no total applies. The count goes in the
        // first column, be it Id or Start.
        std::vector<std::string> total(listing.header.size());
        total[0] = entries.size() == 1 ? "1 entry" : std::to_string(entries.size()) + " entries";
        total[g + 2] = timeClock(seconds);
        total[g + 3] = timeClock(working);
        total[g + 4] = timeClock(unattended);
        total[g + 5] = timeClock(waiting);
        listing.total = std::move(total);
        // The four time columns; the two after them hold the project with its to-do, and the
        // copies.
        listing.right = {g + 2, g + 3, g + 4, g + 5};
        listing.text = {g + 6, g + 7};

        std::vector<std::string> lines;
        // A custom period shows its label alone; the others add their first and last day.
        lines.push_back(resolved.period.isCustom()
                            ? resolved.label
                            : resolved.label + ": " + from + " to " + to);
        lines.push_back(
            renderTable({listing}, context.terminalColumns, context.boxDrawing, this->table).front());
        // Tested on whole seconds, so 0.6 seconds left over adds no line that would read as zero.
        if (timeWhole(uncopied) > 0)
            lines.push_back("Not yet copied: " + timeClock(flooredInt(uncopied)));
        lines.push_back(report.countsAgentTime
                            ? "Counted in Tracked time (agents.count-in-totals is on)."
                            : "Kept apart from Tracked time (agents.count-in-totals is off).");
        // The line break goes before each line but the first, so the text has none at its end.
        for (const std::string& line : lines) {
            output.text += (output.text.empty() ? "" : "\n") + line;
        }
    }
    // Both values move into the lambda, which outlives this call. The table above reads entries,
    // so this has to come after it.
    output.json = [json = std::move(json), entries = std::move(entries)](std::string_view zoneId) {
        // Captures are const inside the lambda, so the entries are added to a copy, and a second
        // call starts from the same summary.
        Json value = json;
        value["entries"] = recordList(entries, zoneId);
        return value;
    };
    return output;
}

CommandSpec agentTimeCommand() {
    std::vector<ArgumentSpec> arguments = periodOptions();
    arguments.push_back(flag("ids", {"ids"}, {},
                             "Start each row with the entry's id, which `" + tool +
                                 " agent copy` takes."));
    append(arguments, tableOptions());
    auto spec = showingAgentTime(readOnly(database(
        "time", "List the time agents recorded in a period, newest first.", std::move(arguments))));
    spec.discussion =
        "One row per entry, with how its time divides: working (the agent worked and you were "
        "there), unattended (it worked and five minutes had passed with nothing from you in "
        "that session) and waiting (its turn was over and the session was open for your "
        "reply). \"Copied to\" names the projects of yours a copy of it is on, and reads \"not "
        "yet\" for an entry that still waits to be copied: one that is finished, has no copy, "
        "and is not already covered by the project its repository is linked to. An entry "
        "counts whole: a copy of any part of it is a copy. `" +
        tool + " report <period> --breakdown` gives the same amount per day. The ids are what `" +
        tool + " agent copy` takes.\n\n" +
        examples({" agent time                  # the default period", " agent time today --ids",
                  " agent time week -j"});
    return spec;
}

CommandOutput agentTimeBody(CLIContext& context, const ParsedCommand& command) {
    AgentTimeCommand time;
    // With no word given the period stays unset, and resolvePeriod is handed context.reportsPeriod
    // along with it.
    if (auto word = command.value("period")) time.period.period = PeriodArgument::parse(*word);
    time.period.from = command.value("from");
    time.period.to = command.value("to");
    time.ids = command.flag("ids");
    if (auto style = command.value("style")) {
        // An unknown style word falls back to automatic instead of failing.
        time.table.style = tableStyleFromArgument(*style).value_or(TableStyle::automatic);
    }
    return time.run(context);
}

}  // namespace quib::cli
