/*
 * Gathers the state of the timers and of today into one record, then gives it as terminal text and
 * as JSON. The `run` method reads the day once into a snapshot, and most figures come from there;
 * sync state, notices, conflicts and abandoned timers are read separately. Small builders turn
 * companies and agents into record parts, and `lines` lays the finished record out as tables and
 * notes. Facts that only the text needs travel beside the record in a `TextFacts`. The text must
 * be made before the record is moved into the JSON closure.
 */
#include "cli/commands/timer/StatusCommand.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "actionlog/MachineService.hpp"
#include "cli/commands/timer/TimerPhrases.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "actionlog/ConflictMarks.hpp"
#include "cli/lookup/ContextSyncFreshness.hpp"
#include "cli/lookup/IdleQuestion.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/lookup/RejoinNeededSentence.hpp"
#include "cli/output/JSONText.hpp"
#include "services/ConflictService.hpp"
#include "sync/RejoinStatus.hpp"
#include "model/CaseMapping.hpp"
#include "model/DayKey.hpp"
#include "model/DurationFormat.hpp"
#include "model/MoneyMath.hpp"
#include "timers/AppNotices.hpp"
#include "timers/PendingIdlePrompt.hpp"
#include "timers/TodayTotals.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// An empty input gives an empty array rather than null, so a reader of the JSON can tell "billing
// on, nothing billed" from a missing key.
Json moneyList(const std::vector<MoneyDTO>& amounts) {
    Json list = Json::array();
    for (const MoneyDTO& amount : amounts) list.push_back(amount.toJson());
    return list;
}

std::string statusMoneyText(const MoneyDTO& money) {
    return money.amount + " " + money.currency;
}

std::string moneyTexts(const std::vector<MoneyDTO>& amounts) {
    std::string joined;
    for (const MoneyDTO& amount : amounts) {
        if (!joined.empty()) joined += " · ";
        joined += statusMoneyText(amount);
    }
    return joined;
}

// A known amount wins over the billing type. Without one, the cell says why there is no figure,
// and a type not listed here leaves it blank so the row keeps its width.
std::string runningEarnedCell(const EntryDTO& entry) {
    if (entry.earned) return statusMoneyText(*entry.earned);
    const std::string type = entry.billingType.value_or("");
    if (type == "monthlyRetainer") return "retainer";
    if (type == "nonBillable") return "non-billable";
    if (type == "fixedFee") return "fixed fee";
    return "";
}

// Whether the days' named zone reads another clock than this machine's zone now: always for
// a name no zone answers to.
bool daysFollowAnotherClock(const CLIContext& context) {
    // With no named zone the days follow this machine's own zone, so there is nothing to tell
    // apart.
    if (!context.daysZone) return false;
    const std::optional<Calendar> days = Calendar::make(*context.daysZone);
    if (!days) return true;
    const Calendar here(context.calendarZone);
    // Compares the offsets at this moment, not the names: Europe/Paris and Europe/Berlin count as
    // the same clock. Two zones that change their clocks on different dates can therefore differ
    // for part of the year.
    return days->offsetSeconds(context.now) != here.offsetSeconds(context.now);
}

}  // namespace

Json StatusCommand::Output::CompanyToday::toJson() const {
    Json json{{"id", id.text()},
              {"name", name},
              {"seconds", seconds},
              {"duration", duration},
              {"running", running}};
    // The key is left out when nothing is billed for the company today, so a missing `earned` is
    // not the same as an amount of zero.
    if (earned) json["earned"] = earned->toJson();
    return json;
}

Json StatusCommand::Output::AgentToday::Agent::toJson() const {
    return Json{{"agent", agent},       {"name", name},         {"companyId", companyId.text()},
                {"seconds", seconds},   {"duration", duration}, {"sessions", sessions},
                {"repositories", repositories}};
}

Json StatusCommand::Output::AgentToday::toJson() const {
    Json list = Json::array();
    for (const Agent& one : agents) list.push_back(one.toJson());
    return Json{{"counted", counted},
                {"seconds", seconds},
                {"duration", duration},
                {"agents", std::move(list)}};
}

Json StatusCommand::Output::toJson(std::string_view zoneId) const {
    Json companyList = Json::array();
    for (const CompanyToday& company : companies) companyList.push_back(company.toJson());
    Json json{{"now", jsonDate(now, zoneId)},
              {"today", today},
              {"running", recordList(running, zoneId)},
              {"companies", std::move(companyList)},
              {"todaySeconds", todaySeconds},
              {"todayDuration", todayDuration},
              {"timeZone", timeZone}};
    // Unlike the optional keys below, this one is always written, as null when no rejoin is
    // needed.
    json["needsRejoin"] =
        needsRejoin ? Json(std::string(Rejoin::rawValue(*needsRejoin))) : Json(nullptr);
    // Missing with billing off; an empty list with billing on and nothing billable.
    if (billableToday) json["billableToday"] = moneyList(*billableToday);
    if (retainerToday) json["retainerToday"] = moneyList(*retainerToday);
    if (idlePrompt) json["idlePrompt"] = idlePrompt->toJson(zoneId);
    if (notice) json["notice"] = *notice;
    if (agentToday) json["agentToday"] = agentToday->toJson();
    if (leftByTheApp) json["leftByTheApp"] = *leftByTheApp;
    if (zoneNotice) json["zoneNotice"] = *zoneNotice;
    if (needsDecision) json["needsDecision"] = *needsDecision;
    if (overruled && !overruled->empty()) json["overruled"] = *overruled;
    if (offlineSince) json["offlineSince"] = jsonDate(*offlineSince, zoneId);
    if (offlineReason) json["offlineReason"] = *offlineReason;
    return json;
}

// Maps an entry's id to the last change known from its machine, for timers running elsewhere. An
// entry without a usable change has no key in the result, so callers look it up with `find`.
std::map<Uuid, Instant> StatusCommand::elsewhereLastChanges(
    const std::vector<TimeEntry>& elsewhere, const std::optional<SyncConfig>& config,
    const std::optional<std::string>& here, const CLIContext& context) {
    std::map<Uuid, Instant> changes;
    // With row sync on, no last changes are given at all, and the read is spared, as it is when
    // nothing runs elsewhere.
    if (elsewhere.empty() || (config && config->rowSyncOn)) return changes;
    context.db->read([&] {
        Database& db = context.db->writer();
        // One lookup per machine, however many timers it runs. A machine with no known change is
        // kept too, as an empty value, so it is not asked again.
        std::map<std::string, std::optional<Instant>, std::less<>> byMachine;
        for (const TimeEntry& entry : elsewhere) {
            // Read without a check, so each entry passed in must have a device key. `run` collects
            // only such entries.
            const std::string& key = *entry.deviceKey;
            auto known = byMachine.find(key);
            if (known == byMachine.end()) {
                known = byMachine.emplace(key, MachineService::lastChange(db, key, here, context.now))
                            .first;
            }
            const std::optional<Instant>& change = known->second;
            // The change must come at least a minute after the timer's start. For a start at
            // 09:00:00, a change at 09:00:59 is left out and one at 09:01:00 is kept; a change
            // before the start gives a negative gap and is left out as well.
            if (change && *change - entry.startedAt >= std::chrono::seconds(60)) {
                changes.emplace(entry.id, *change);
            }
        }
    });
    return changes;
}

// The companies that get a row and count in the day's total. Agent companies are left out because
// `run` adds them up apart and counts them by a setting.
std::vector<Company> StatusCommand::todayCompanies(const DaySnapshot& snapshot) {
    std::vector<Company> today;
    for (const Company& company : snapshot.allCompanies) {
        if (company.isAgent()) continue;
        // An archived company stays while it has projects in the day, so time tracked before it
        // was archived does not vanish from today.
        if (company.isArchived && snapshot.dayProjects(company.id).empty()) continue;
        today.push_back(company);
    }
    return today;
}

StatusCommand::Output::CompanyToday StatusCommand::companyToday(const Company& company,
                                                                const DaySnapshot& snapshot) {
    Output::CompanyToday today;
    today.id = company.id;
    today.name = company.name;
    const double seconds = snapshot.trackedSeconds(company.id);
    // The duration is made from the floored seconds, not from the raw value, so both fields agree:
    // 59.9 tracked seconds give 59 in each.
    today.seconds = flooredInt(seconds);
    today.duration = DurationFormat::clock(static_cast<double>(today.seconds));
    for (const TimeEntry& entry : snapshot.todayEntries) {
        // An agent's session does not mark the company as running; a timer must be one without an
        // agent session.
        if (!entry.isRunning() || entry.agentSession) continue;
        const Project* project = snapshot.project(entry.projectId);
        if (project && project->companyId == company.id) today.running = true;
    }
    // Both conditions are needed: billing switched on, and something that bills for this company
    // today. Otherwise `earned` stays empty and the text shows a blank cell.
    if (snapshot.billingEnabled && snapshot.billsToday(company.id)) {
        today.earned = MoneyDTO::make(snapshot.billedMinor(company.id),
                                      casemapping::upper(company.currencyCode));
    }
    return today;
}

// Time comes from the snapshot, while sessions and repositories come from the agent line with the
// same company id. Without such a line those two keep their initial values and the agent is still
// listed with its time.
StatusCommand::Output::AgentToday::Agent StatusCommand::agent(const Company& company,
                                                              const std::vector<AgentLine>& lines,
                                                              const DaySnapshot& snapshot) {
    Output::AgentToday::Agent made;
    made.agent = company.agent.value_or("");
    made.name = company.name;
    made.companyId = company.id;
    made.seconds = flooredInt(snapshot.todaySeconds(company));
    made.duration = DurationFormat::clock(static_cast<double>(made.seconds));
    for (const AgentLine& line : lines) {
        if (line.companyId != company.id) continue;
        made.sessions = static_cast<std::int64_t>(line.sessions);
        made.repositories = line.repositories;
        break;
    }
    return made;
}

// The two flags must be the ones the header was built with. A missing value becomes an empty
// string instead of being skipped, or later cells would slide under the wrong heading.
std::vector<std::string> StatusCommand::companyRow(const Output::CompanyToday& company,
                                                   bool billing, bool timerColumn) {
    std::vector<std::string> row = {company.name, company.duration};
    if (billing) row.push_back(company.earned ? statusMoneyText(*company.earned) : "");
    if (timerColumn) row.push_back(company.running ? "running" : "");
    return row;
}

std::vector<std::string> StatusCommand::agentRow(const Output::AgentToday::Agent& agent) {
    std::string sessions;
    if (agent.sessions == 1) {
        sessions = "1 session recording";
    } else if (agent.sessions > 1) {
        sessions = std::to_string(agent.sessions) + " sessions recording";
    }
    // Repositories are named only beside a recording session. Two sessions in repositories a and b
    // read "2 sessions recording · a, b"; with no session the third cell is empty, but the row
    // still has three cells.
    if (agent.sessions >= 1 && !agent.repositories.empty()) {
        std::string repositories;
        for (const std::string& name : agent.repositories) {
            if (!repositories.empty()) repositories += ", ";
            repositories += name;
        }
        sessions += " · " + repositories;
    }
    return {"Agent time today · " + agent.name, agent.duration, sessions};
}

// Works in two passes: first both tables are built and rendered together, then the output is put
// together from top to bottom. An empty string in the result is a blank line, since `run` joins
// the parts with newlines.
std::vector<std::string> StatusCommand::lines(const Output& record, const TextFacts& facts,
                                              const CLIContext& context) const {
    const bool billing = context.billingEnabled;
    std::vector<Table> tables;
    if (!record.running.empty()) {
        bool elsewhere = false;
        // One timer on another Mac is enough to give every row the "Runs on" column; with none,
        // the column is dropped.
        for (const EntryDTO& entry : record.running) elsewhere |= entry.onAnotherMac.value_or(false);
        Table running;
        running.header = {"Running",
                          context.names.singular(Level::company) + " / " +
                              context.names.singular(Level::project),
                          "Elapsed"};
        if (billing) running.header.push_back("Earned");
        running.header.push_back("Started");
        if (elsewhere) running.header.push_back("Runs on");
        for (const EntryDTO& entry : record.running) {
            std::vector<std::string> row = {entry.todo.value_or("—"),
                                            entry.company + " · " + entry.project, entry.duration};
            if (billing) row.push_back(runningEarnedCell(entry));
            // A start ahead of the clock is written out by `whenText` and marked, since a bare
            // time of day would look like one that has passed.
            row.push_back(startsAhead(entry.startedAt, context.now)
                              ? whenText(entry.startedAt, context) + " (ahead)"
                              : clockText(entry.startedAt, context.calendar, false));
            if (elsewhere) {
                // The "as of" suffix goes only on other machines' rows, because this Mac's own
                // timers do not depend on sync. It is empty unless sync has an offline time.
                row.push_back(entry.onAnotherMac.value_or(false)
                                  ? entry.machine.value_or("another Mac") + facts.asOf
                                  : "this Mac");
            }
            running.rows.push_back(std::move(row));
        }
        // Counts from the header's size because two columns are optional. With billing and another
        // Mac there are six columns, so 2 to 5 are set right; with neither there are four, so 2
        // and 3 are.
        for (std::size_t column = 2; column < running.header.size(); ++column) {
            running.right.insert(column);
        }
        running.text = {0, 1};
        tables.push_back(std::move(running));
    }
    if (!record.companies.empty()) {
        bool timerColumn = false;
        for (const auto& company : record.companies) timerColumn |= company.running;
        Table companies;
        companies.header = {"Today (" + record.today + ")", "Time"};
        if (billing) companies.header.push_back("Earned");
        if (timerColumn) companies.header.push_back("Timer");
        for (const auto& company : record.companies) {
            companies.rows.push_back(companyRow(company, billing, timerColumn));
        }
        for (std::size_t column = 1; column < companies.header.size(); ++column) {
            companies.right.insert(column);
        }
        companies.text = {0};
        tables.push_back(std::move(companies));
    }
    // The rendered texts are taken in the order the tables were added, running timers first.
    // Either table may be missing, so `next` moves on only when one is used: with no timer
    // running, the companies' table is at index 0.
    const std::vector<std::string> rendered =
        renderTable(tables, context.terminalColumns, context.boxDrawing, table);

    std::vector<std::string> out;
    std::size_t next = 0;
    out.push_back(record.running.empty() ? "No timer running." : rendered.at(next++));
    for (const EntryDTO& entry : record.running) {
        // Repeats the ahead-of-clock timers below the table, because stopping one needs an
        // explanation that does not fit in a cell.
        if (!startsAhead(entry.startedAt, context.now)) continue;
        out.push_back("Ahead of the clock: " + label(entry) + " starts " +
                      whenText(entry.startedAt, context) + ". Stopping it ends it at its start; " +
                      entryEditCommand(entry.id) + " then gives it its real times.");
    }
    out.emplace_back();
    if (record.companies.empty()) {
        out.push_back("No " + context.names.inSentence(Level::company, true) + " yet.");
    } else {
        out.push_back(rendered.at(next++));
        std::vector<std::vector<std::string>> totals = {{"Tracked today", record.todayDuration}};
        // An empty list is dropped here, though the JSON keeps it, so the text has no "Billable
        // today" label without an amount.
        if (record.billableToday && !record.billableToday->empty()) {
            totals.push_back({"Billable today", moneyTexts(*record.billableToday)});
        }
        out.emplace_back();
        out.push_back(alignedColumns(totals));
        if (record.retainerToday) {
            out.push_back("Includes " + moneyTexts(*record.retainerToday) +
                          " of monthly retainers, counted per day.");
        }
    }
    if (record.agentToday) {
        // Agents with neither a whole second today nor a recording session are noise in the text.
        // One that qualifies brings the whole block, with a row for each agent; the JSON has the
        // block either way.
        bool worthShowing = record.agentToday->seconds >= 1;
        for (const auto& one : record.agentToday->agents) worthShowing |= one.sessions >= 1;
        if (worthShowing) {
            std::vector<std::vector<std::string>> rows;
            for (const auto& one : record.agentToday->agents) rows.push_back(agentRow(one));
            out.emplace_back();
            out.push_back(alignedColumns(rows));
            out.push_back(record.agentToday->counted
                              ? "Counted in Tracked today (agents.count-in-totals is on)."
                              : "Not part of Tracked today (agents.count-in-totals is off).");
        }
    }
    // Shown only when the two clocks differ now, so a user whose day starts at another hour than
    // this Mac's midnight can see why.
    if (daysFollowAnotherClock(context)) {
        out.emplace_back();
        out.push_back("Days follow " + *context.daysZone + " (this Mac: " + context.calendarZone +
                      ")");
    }
    if (record.notice) {
        out.emplace_back();
        for (const std::string& piece : AppNotices::noticeLines(record.notice)) {
            out.push_back("Notice: " + piece);
        }
    }
    if (record.zoneNotice) {
        out.emplace_back();
        out.push_back("Notice: " + *record.zoneNotice + " Answer it in the popover.");
    }
    if (facts.idleQuestion) {
        out.emplace_back();
        out.push_back("Idle question waiting: " + *facts.idleQuestion);
    }
    if (record.needsDecision && *record.needsDecision >= 1) {
        out.emplace_back();
        out.push_back("Needs your decision: " + std::to_string(*record.needsDecision) + " (" +
                      std::string(toolName) + " conflict)");
    }
    if (record.overruled) {
        for (const std::string& text : *record.overruled) {
            out.emplace_back();
            out.push_back("Notice: " + text);
        }
    }
    if (record.needsRejoin) {
        out.emplace_back();
        out.push_back("Notice: " + rejoinNeededSentence(*record.needsRejoin, facts.forgottenBy));
    }
    if (facts.syncLine) {
        out.emplace_back();
        out.push_back(*facts.syncLine);
    }
    if (!facts.leftByTheApp.empty()) {
        out.emplace_back();
        out.push_back(recoveryLine(facts.leftByTheApp, context));
    }
    return out;
}

// Fills the record step by step, with `facts` beside it for the text. The snapshot comes first
// because the idle question, the running timers, the companies and the money all read from it.
CommandOutput StatusCommand::run(CLIContext& context) const {
    // 1. One read of the day: the projects with time today and the retainers, which earn
    // without it. An idle question may name entries of another day, whose projects only
    // the whole list is sure to hold.
    const bool idlePending = context.store && PendingIdlePrompt::load(*context.store);
    DaySnapshot::Reach reach =
        idlePending ? DaySnapshot::Reach::every() : DaySnapshot::Reach::day({}, true);
    // Applied only to the one-day reach; with an idle question pending the whole list is loaded
    // unnarrowed.
    if (!idlePending) reach.entriesTodosOnly = true;
    // Today's money as the report of the day prices it, billing increment included.
    if (context.billingEnabled) {
        // Set only with billing on. An increment of 0 is still passed to the snapshot, but does
        // not ask for the running timers' histories below.
        reach.billedIncrement = static_cast<int>(context.billingIncrementMinutes);
        // Then the time before the day as no increment bills it prices only what the running
        // timers have earned, unless an idle question's entries are shown too.
        if (!idlePending && *reach.billedIncrement > 0) reach.runningHistories = true;
    }
    const DaySnapshot snapshot = DaySnapshot::make(context, reach);
    // 2. The idle question never fails the command.
    const std::optional<IdleQuestion> idle = IdleQuestion::pending(context, snapshot);
    // 3, 4. The store's notice and the sync settings, when those files are there.
    std::optional<std::string> notice;
    if (context.store) notice = AppNotices::storedNotice(*context.store, context.now, context.calendar);
    std::optional<SyncConfig> config;
    if (context.settings) config = SyncConfig::stored(*context.settings);
    // 5, 6. Which timers run on other machines.
    const std::optional<std::string> here = context.db->deviceKey();
    const std::vector<TimeEntry> running = snapshot.runningEntries();
    std::vector<TimeEntry> elsewhere;
    for (const TimeEntry& entry : running) {
        // A timer without a device key counts as this Mac's. If this Mac has no key itself, any
        // timer that carries one counts as running elsewhere.
        if (entry.deviceKey && (!here || *entry.deviceKey != *here)) elsewhere.push_back(entry);
    }
    // 7. Their machines' last changes.
    const std::map<Uuid, Instant> lastChanges = elsewhereLastChanges(elsewhere, config, here, context);
    // 8. How fresh this Mac's view of the others is.
    const std::optional<SyncFreshness> freshness = syncFreshness(context, config);
    TextFacts facts;
    // Without an offline time, both texts stay unset, and so no row carries an "as of" and no sync
    // line is printed.
    if (freshness && freshness->offlineSince) {
        const std::string since = whenText(*freshness->offlineSince, context);
        facts.asOf = " (as of " + since + ")";
        facts.syncLine = freshness->statusLine(since);
    }

    Output record;
    record.now = context.now;
    record.today = DayKey(context.now, context.calendar).string();
    record.timeZone = context.daysZoneName();
    if (freshness && freshness->offlineSince) {
        record.offlineSince = freshness->offlineSince;
        if (freshness->reason) {
            record.offlineReason = std::string(SyncFreshness::rawValue(*freshness->reason));
        }
    }
    if (idle) {
        record.idlePrompt = idle->dto();
        facts.idleQuestion = idle->sentence(context);
    }
    record.notice = notice;

    // 9. The running timers.
    for (const TimeEntry& entry : running) {
        EntryDTO dto = entryDTO(entry, snapshot);
        // The same test as the one that filled `elsewhere`; the two must stay alike, or a timer
        // could be given another machine's last change without being marked as running there.
        const bool onAnotherMac =
            entry.deviceKey.has_value() && (!here || *entry.deviceKey != *here);
        dto.onAnotherMac = onAnotherMac;
        if (onAnotherMac) dto.machine = entryRunsElsewhereName(entry, *context.db);
        if (const auto change = lastChanges.find(entry.id); change != lastChanges.end()) {
            dto.lastChange = change->second;
        }
        record.running.push_back(std::move(dto));
    }

    // 10. Today per company, archived projects' time included, as the report of the day has it.
    const std::vector<Company> companies = todayCompanies(snapshot);
    // Adds the unrounded seconds and floors once at the end. Two companies with 59.6 seconds each
    // show 59, yet the total is 119 (from 119.2), not 118, so the total can exceed the sum of the
    // rows.
    double trackedSeconds = 0;
    for (const Company& company : companies) {
        record.companies.push_back(companyToday(company, snapshot));
        trackedSeconds += snapshot.trackedSeconds(company.id);
    }

    // 11. The agents.
    if (!snapshot.agentCompanies.empty()) {
        std::vector<Project> activeProjects;
        for (const Project& project : snapshot.allProjects) {
            if (!project.isArchived) activeProjects.push_back(project);
        }
        const std::vector<AgentLine> agentLines =
            AgentLine::lines(snapshot.agentCompanies, activeProjects, snapshot.agentEntries);
        Output::AgentToday agents;
        agents.counted = context.countsAgentTime;
        double agentSeconds = 0;
        for (const Company& company : snapshot.agentCompanies) {
            agents.agents.push_back(agent(company, agentLines, snapshot));
            agentSeconds += snapshot.todaySeconds(company);
        }
        // Floored for display only; the unrounded sum is what joins the day's total below.
        agents.seconds = flooredInt(agentSeconds);
        agents.duration = DurationFormat::clock(static_cast<double>(agents.seconds));
        // 12. Agent time counts in the day's total only by the setting.
        if (context.countsAgentTime) trackedSeconds += agentSeconds;
        record.agentToday = std::move(agents);
    }
    record.todaySeconds = flooredInt(trackedSeconds);
    record.todayDuration = DurationFormat::clock(static_cast<double>(record.todaySeconds));

    // 13, 14. Money, with billing on.
    if (snapshot.billingEnabled) {
        const auto earnings = [&](const Project& project) { return snapshot.billedMinor(project); };
        const auto counted = [&](const Company& company) {
            std::vector<Project> projects;
            for (const Project* project : snapshot.dayProjects(company.id)) {
                projects.push_back(*project);
            }
            return projects;
        };
        // Gets the same companies as the rows above, so agent companies bring in no money here
        // even when their time counts in the day's total.
        const std::vector<CurrencyTotal> totals = TodayTotals::billable(
            companies, counted,
            [&](const Project& project) { return snapshot.todaySeconds(project); }, earnings,
            [&](const Company& company) { return snapshot.billsToday(company.id); });
        // Created before the loop so that billing with no totals gives an empty list, not a
        // missing one.
        record.billableToday.emplace();
        for (const CurrencyTotal& total : totals) {
            record.billableToday->push_back(MoneyDTO::make(total.amountMinor, total.id()));
        }
        // A list of pairs rather than a map keeps the currencies in the order the companies first
        // bring them up.
        std::vector<std::pair<std::string, std::int64_t>> retainers;
        for (const Company& company : companies) {
            const std::int64_t minor = snapshot.billedRetainerMinor(company.id);
            if (minor == 0) continue;
            // Upper-cased before the search, so "eur" and "EUR" add up to one amount.
            const std::string code = casemapping::upper(company.currencyCode);
            auto sum = std::find_if(retainers.begin(), retainers.end(),
                                    [&](const auto& one) { return one.first == code; });
            if (sum == retainers.end()) {
                retainers.emplace_back(code, minor);
            } else {
                // Saturating, so a huge sum stops at the limit instead of overflowing the signed
                // integer.
                sum->second = money::saturatingAdd(sum->second, minor);
            }
        }
        // Left unset when no retainer earned anything, which is why `lines` prints its retainer
        // sentence without checking for an empty list.
        if (!retainers.empty()) {
            record.retainerToday.emplace();
            for (const auto& [code, minor] : retainers) {
                record.retainerToday->push_back(MoneyDTO::make(minor, code));
            }
        }
    }

    // 16. The stored time-zone notice.
    if (context.store) {
        if (const auto zoneNotice = AppNotices::storedZoneNotice(*context.store)) {
            record.zoneNotice = zoneNotice->text(context.now);
        }
    }
    // 17. Open conflict questions.
    const ConflictMarks marks =
        context.db->read([&] { return ConflictMarks::read(context.db->writer()); });
    if (marks.count >= 1) record.needsDecision = marks.count;
    // 18. This Mac's picks another Mac overruled, less the notes dismissed in the app.
    const std::set<std::string> dismissed =
        context.store ? ConflictService::overruledSeen(*context.store) : std::set<std::string>{};
    std::vector<std::string> overruled;
    for (const ConflictOverruled& note : ConflictService(*context.db).overruled()) {
        if (!dismissed.count(note.decision)) overruled.push_back(note.text);
    }
    if (!overruled.empty()) record.overruled = std::move(overruled);
    // 19. Whether this Mac must rejoin, in a read of its own.
    record.needsRejoin = Rejoin::status(*context.db, context.now);
    // Which machine forgot this one matters only for that reason; for others the sentence is built
    // with the fact unset.
    if (record.needsRejoin == Rejoin::Reason::forgotten) {
        facts.forgottenBy = Rejoin::forgottenOn(*context.db);
    }
    // 20. Timers a crashed app left running.
    facts.leftByTheApp = context.timerService().abandoned(context.now);
    if (!facts.leftByTheApp.empty()) {
        record.leftByTheApp = static_cast<std::int64_t>(facts.leftByTheApp.size());
    }

    CommandOutput output;
    const std::vector<std::string> textLines = lines(record, facts, context);
    for (std::size_t i = 0; i < textLines.size(); ++i) {
        // Newlines go between the parts, so the text does not end with one.
        if (i > 0) output.text += '\n';
        output.text += textLines[i];
    }
    // The closure owns the record, so JSON can be made after this method has returned, with dates
    // in the zone given at that time. `record` is moved from here on and must not be read again.
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

}  // namespace quib::cli
