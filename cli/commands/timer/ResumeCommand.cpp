/*
 * Restarts the last timer stopped today on this Mac, in three stages that each can end the
 * command. A timer already running here is reported and nothing is started; otherwise the last
 * stopped entry is looked up and handed to TimerService. A refusal because the work runs elsewhere
 * becomes an ordinary reply, not an error, as long as the service names a run. The replies share
 * one builder, which also says whether anything was written.
 */
#include "cli/commands/timer/ResumeCommand.hpp"

#include <set>
#include <utility>

#include "cli/commands/timer/TimerPhrases.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "timers/LastTimer.hpp"

namespace quib::cli {

std::vector<ResumeCommand::KeptBoth> ResumeCommand::KeptBoth::of(const TimerStart& start) {
    std::vector<KeptBoth> kept;
    for (std::size_t i = 0; i < start.keptBoth.size(); ++i) {
        const RemoteRun& run = start.keptBoth[i];
        // The two lists are matched by position and the decisions may be the shorter one: with two
        // runs and one decision, the second run gets no decision instead of a read past the end.
        kept.push_back(
            {run.entry.id, run.machineKey, run.machineName,
             i < start.keptBothDecisions.size() ? start.keptBothDecisions[i] : std::nullopt});
    }
    return kept;
}

Json ResumeCommand::KeptBoth::toJson() const {
    Json json{{"entryId", entryId.text()}, {"machineKey", machineKey}};
    if (machine) json["machine"] = *machine;
    if (decision) json["decision"] = *decision;
    return json;
}

Json ResumeCommand::Output::toJson(std::string_view zoneId) const {
    Json json{{"started", started.toJson(zoneId)}, {"alreadyRunning", alreadyRunning}};
    if (keptBoth) {
        Json list = Json::array();
        for (const KeptBoth& kept : *keptBoth) list.push_back(kept.toJson());
        json["keptBoth"] = std::move(list);
    }
    return json;
}

namespace {

// Takes the text finished and the record by value, so callers must word the text from the record
// before they move it in here.
CommandOutput resumeReply(std::string text, ResumeCommand::Output record, bool wrote) {
    CommandOutput output;
    output.text = std::move(text);
    output.didWrite = wrote;
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

}  // namespace

CommandOutput ResumeCommand::run(CLIContext& context) const {
    const DaySnapshot snapshot = DaySnapshot::make(context);
    const std::optional<std::string> here = context.db->deviceKey();

    // One of this Mac's timers runs: name the newest, start nothing.
    std::optional<TimeEntry> newest;
    for (const TimeEntry& entry : snapshot.runningEntries()) {
        if (!DaySnapshot::runsHere(entry, here)) continue;
        // The strict comparison keeps the first entry found when two started at the same instant.
        if (!newest || entry.startedAt > newest->startedAt) newest = entry;
    }
    if (newest) {
        Output record{entryDTO(*newest, snapshot), true, std::nullopt};
        std::string text =
            "Already running: " + label(record.started) + " (" + record.started.duration + ")";
        return resumeReply(std::move(text), std::move(record), false);
    }

    // Only ids from the snapshot's projects go in, so the search below can tell whether an entry's
    // project is among them.
    std::set<Uuid> active;
    for (const Project& project : snapshot.projects) active.insert(project.id);
    const std::optional<TimeEntry> last =
        LastTimer::lastStopped(snapshot.todayEntries, active, snapshot.items, here);
    if (!last) {
        throw CLIError::notFound("Nothing to resume: no timer of this Mac's was stopped today.",
                                 {});
    }

    TimerStart start;
    try {
        start = context.timerService().restart(*last, false, context.now);
    } catch (const TimerService::TimerError& error) {
        // Other timer errors pass through unchanged. The check for an empty list has to come
        // before front(), which needs at least one run.
        if (error.kind() != TimerService::TimerError::Case::runningElsewhere) throw;
        if (error.runs().empty()) throw CLIError::notFound("Nothing to resume.", {});
        const TimeEntry& other = error.runs().front().entry;
        Output record{entryDTO(other, snapshot), true, std::nullopt};
        // An entry without a device key does not count as elsewhere. One with a key does when it
        // differs from this Mac's key, or when this Mac has no key to compare.
        const bool elsewhere = other.deviceKey && (!here || *other.deviceKey != *here);
        record.started.onAnotherMac = elsewhere;
        if (elsewhere) record.started.machine = entryRunsElsewhereName(other, *context.db);
        std::string text = "Already running on " + record.started.machine.value_or("another Mac") +
                           ": " + label(record.started) + " (" + record.started.duration + ")";
        return resumeReply(std::move(text), std::move(record), false);
    }

    // The first snapshot was taken before the restart, so the new entry is described from a fresh
    // one.
    const DaySnapshot after = DaySnapshot::make(context);
    Output record{entryDTO(start.entry, after), false, std::nullopt};
    std::string text = "Resumed: " + label(record.started);
    if (!start.keptBoth.empty()) {
        // Set only when a run was kept, so the JSON has no `keptBoth` key after a plain resume.
        record.keptBoth = KeptBoth::of(start);
        std::vector<std::optional<std::string>> names;
        for (const RemoteRun& run : start.keptBoth) names.push_back(run.machineName);
        // Every gap reads "and" here: "A and B and C".
        std::string machines;
        for (const auto& name : distinctNames(names)) {
            machines += (machines.empty() ? "" : " and ") + name.value_or("another Mac");
        }
        text += ". It runs on " + machines + " too; both are kept.";
    }
    return resumeReply(std::move(text), std::move(record), true);
}

}  // namespace quib::cli
