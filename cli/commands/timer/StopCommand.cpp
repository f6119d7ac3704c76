/*
 * Ends running timers and builds the text and the JSON reply from the same records. The run reads
 * the day into a snapshot, narrows its running entries to a scope, sets aside what another Mac
 * started unless anyMac is set, cuts the rest to the newest when last is set, and stops what
 * remains one by one through the timer service. That order decides which timers end, so the steps
 * can't be swapped. The set of ids running elsewhere is taken from the full scope first, because
 * the later steps use it to mark records and word the lines.
 */
#include "cli/commands/timer/StopCommand.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "cli/commands/timer/TimerPhrases.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "database/RecordAccess.hpp"

namespace quib::cli {

// The flag sits beside the entry's own keys, not in a nested object.
Json StopCommand::Output::Stopped::toJson(std::string_view zoneId) const {
    Json json = entry.toJson(zoneId);
    json["recorded"] = recorded;
    return json;
}

// The stopped key is written even when nothing was stopped, while the other key appears only with
// at least one entry in it.
Json StopCommand::Output::toJson(std::string_view zoneId) const {
    Json json{{"stopped", recordList(stopped, zoneId)}};
    if (runningOnAnotherMac && !runningOnAnotherMac->empty()) {
        json["runningOnAnotherMac"] = recordList(*runningOnAnotherMac, zoneId);
    }
    return json;
}

std::optional<std::string> StopCommand::title() const {
    return titleOf(words);
}

namespace {

// This fallback serves the text only; the JSON keeps the machine field as it was found.
std::string machineWord(const EntryDTO& entry) {
    return entry.machine.value_or("another Mac");
}

}  // namespace

// A title outranks a project, and a project outranks a company. The lower ones are not ignored:
// they go into the look-up of the higher one and narrow it.
CommandOutput StopCommand::run(CLIContext& context) const {
    DaySnapshot::Reach reach = Lookup::reach(project, company, context.names);
    // Only a typed title has to be matched against to-dos.
    reach.entriesTodosOnly = !title();
    // Only the JSON reply shows what the stopped timers earned.
    reach.histories = context.json;
    const DaySnapshot snapshot = DaySnapshot::make(context, reach);
    const std::vector<TimeEntry> running = snapshot.runningEntries();

    std::vector<TimeEntry> scope;
    std::string scopeLabel;
    if (const auto typed = title()) {
        const PlanItem item = Lookup::runningTodo(*typed, project, company, snapshot, true, false);
        // One to-do can run on several Macs, so this may keep more than one entry.
        for (const TimeEntry& entry : running) {
            if (entry.planItemId == item.id) scope.push_back(entry);
        }
        scopeLabel = item.title;
    } else if (project) {
        const Project found = Lookup::project(*project, company, snapshot);
        for (const TimeEntry& entry : running) {
            if (entry.projectId == found.id) scope.push_back(entry);
        }
        scopeLabel = found.name;
    } else if (company) {
        const Company found = Lookup::company(*company, snapshot);
        for (const TimeEntry& entry : running) {
            // The look-up can give null; such an entry belongs to no company here and stays out of
            // the scope.
            const Project* of = snapshot.project(entry.projectId);
            if (of && of->companyId == found.id) scope.push_back(entry);
        }
        scopeLabel = found.name;
    } else {
        // The label stays empty here, which later picks the sentence that names no scope.
        scope = running;
    }

    const std::optional<std::string> here = context.db->deviceKey();
    std::set<Uuid> elsewhere;
    for (const TimeEntry& entry : scope) {
        if (!DaySnapshot::runsHere(entry, here)) elsewhere.insert(entry.id);
    }
    // Sets onAnotherMac to true or false on each record it handles, and looks up a machine name
    // only for true.
    const auto otherMacRecord = [&](const TimeEntry& entry, EntryDTO record) {
        record.onAnotherMac = elsewhere.contains(entry.id);
        if (*record.onAnotherMac) record.machine = entryRunsElsewhereName(entry, *context.db);
        return record;
    };

    std::vector<EntryDTO> leftRunning;
    // Comes before the cut to the newest. With a timer of this Mac from 10:00 and another Mac's
    // from 11:00, `--last` alone stops the 10:00 one; with anyMac it stops the 11:00 one.
    if (!anyMac) {
        std::vector<TimeEntry> mine;
        for (const TimeEntry& entry : scope) {
            if (elsewhere.contains(entry.id)) {
                leftRunning.push_back(otherMacRecord(entry, entryDTO(entry, snapshot)));
            } else {
                mine.push_back(entry);
            }
        }
        scope = std::move(mine);
    }
    // The strict comparison keeps the first of two entries with the same start. The emptiness
    // check guards front().
    if (last && !scope.empty()) {
        TimeEntry newest = scope.front();
        for (const TimeEntry& entry : scope) {
            if (entry.startedAt > newest.startedAt) newest = entry;
        }
        scope = {newest};
    }

    std::vector<std::string> runningLines;
    for (const EntryDTO& entry : leftRunning) {
        runningLines.push_back("Running on " + machineWord(entry) + ": " + label(entry) + " (" +
                               entry.duration + ")");
    }
    Output record;
    if (!leftRunning.empty()) record.runningOnAnotherMac = leftRunning;

    CommandOutput output;
    std::vector<std::string> lines;
    // Shared by the empty scope and by a loop that stopped nothing. Timers left running elsewhere
    // take the place of the "No timer running" sentence.
    const auto nothingStopped = [&] {
        lines = runningLines;
        if (lines.empty()) {
            lines.push_back(scopeLabel.empty() ? "No timer running."
                                               : "No timer running for " + scopeLabel + ".");
        }
    };
    if (scope.empty()) {
        nothingStopped();
    } else {
        const TimerService timers = context.timerService();
        for (const TimeEntry& entry : scope) {
            Output::Stopped stopped;
            if (timers.stop(entry.id, context.now, true)) {
                Database& db = context.db->writer();
                // Read back after the stop, so the reply shows the end that was stored and not the
                // snapshot's running entry. If the row is gone by now, the entry appears in
                // neither reply.
                const std::optional<TimeEntry> stored = context.db->read(
                    [&] { return fetchRecord<TimeEntry>(db, columnValue(entry.id)); });
                if (!stored) continue;
                stopped.entry = otherMacRecord(*stored, entryDTO(*stored, snapshot));
            } else {
                // This copy is for the reply only and is not written. Its end is never before its
                // start: a start at 12:05 with the clock at 12:00 ends at 12:05, with no time.
                TimeEntry dropped = entry;
                dropped.endedAt = std::max(entry.startedAt, context.now);
                stopped.entry = otherMacRecord(entry, entryDTO(dropped, snapshot));
                stopped.recorded = false;
            }
            std::string line = "Stopped: " + label(stopped.entry) + " (" + stopped.entry.duration +
                               (stopped.recorded ? "" : ", nothing recorded") + ")";
            // Can only be true with anyMac, since otherwise these entries have already left the
            // scope.
            if (elsewhere.contains(entry.id)) line += ", started on " + machineWord(stopped.entry);
            // A stop never ends a timer before its start: one started on a clock that was
            // ahead ends there, with no time, until the user gives it its real times.
            if (stopped.recorded && startsAhead(entry.startedAt, context.now)) {
                line +=
                    ". Its start (" + whenText(entry.startedAt, context) +
                    ") lies ahead of the clock, so it ends there: " + entryEditCommand(entry.id) +
                    " gives it its real times.";
            }
            lines.push_back(std::move(line));
            record.stopped.push_back(std::move(stopped));
        }
        if (record.stopped.empty()) {
            // Another run stopped and discarded every one of them since the day was read.
            nothingStopped();
        } else {
            lines.insert(lines.end(), runningLines.begin(), runningLines.end());
            // Set once one entry is in the record, also when nothing was recorded for it.
            output.didWrite = true;
        }
    }

    for (const std::string& line : lines) {
        if (!output.text.empty()) output.text += '\n';
        output.text += line;
    }
    // The closure owns the record because it is called after this function has returned, when the
    // time zone is given. The move leaves the local record unusable from here on.
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

}  // namespace quib::cli
