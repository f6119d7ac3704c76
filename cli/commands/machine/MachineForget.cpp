/*
 * Forgets one machine: the typed name is resolved, refusals come next, then the question, and only
 * after a yes the write. What the answer needs to describe the stopped entries is read before that
 * write. The text is composed at once, while the JSON waits in a closure that owns its record and
 * is given the zone when it is called.
 */
#include "cli/commands/machine/MachineForget.hpp"

#include <string>
#include <utility>

#include "actionlog/MachineService.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/MachineResolution.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/output/OneLineText.hpp"
#include "database/Database.hpp"
#include "settings/SyncExclusion.hpp"

namespace quib::cli {

namespace {

// The column is put in upper case but the key is not, so `key` must already be in upper case to
// match. The count serves only the question; the entries reported as stopped come from the forget
// itself.
std::int64_t runningCount(AppDatabase& db, const std::string& key) {
    return db.read([&] {
        const DatabaseValue count = db.writer().scalar(
            "SELECT COUNT(*) FROM time_entry WHERE UPPER(deviceKey) = ? AND endedAt IS NULL",
            {key});
        // A result that is not an integer counts as 0, which only leaves the timers out of the
        // question.
        const auto* number = std::get_if<std::int64_t>(&count);
        return number ? *number : 0;
    });
}

// With 0 running the question names no timers; with 3 it reads "Forget devbox? Its 3 running
// timers end at the last thing it did."
std::string question(const std::string& shown, std::int64_t running) {
    std::string text = "Forget " + shown + "?";
    if (running == 1) text += " Its running timer ends at the last thing it did.";
    if (running > 1) {
        text += " Its " + std::to_string(running) + " running timers end at the last thing it did.";
    }
    return text;
}

}  // namespace

Json MachineForget::Output::toJson(std::string_view zoneId) const {
    Json entries = Json::array();
    for (const EntryDTO& entry : stopped) entries.push_back(entry.toJson(zoneId));
    return Json{{"machine", machine.toJson(zoneId)}, {"stopped", std::move(entries)}};
}

CommandOutput MachineForget::run(CLIContext& context, std::string_view typed, bool yes) {
    const Machine before = resolveMachine(typed, context);
    const std::string shown = oneLineText(before.displayName());
    // Comes before the settings and forgotten checks, so naming this machine gives this refusal
    // whatever the other two would say.
    if (before.here) {
        throw CLIError::usage(shown + " is the machine you are on; it cannot be forgotten here.");
    }
    const UserDefaults settings = context.settings ? *context.settings : UserDefaults::inMemory();
    if (auto refusal = SyncExclusion::machineChangeRefusal(settings)) {
        throw CLIError::usage(*refusal);
    }

    CommandOutput output;
    // Forgetting twice is no error: it answers before the question and the write, with an empty
    // `stopped` list in the JSON.
    if (before.forgotten()) {
        output.text = shown + " is forgotten already.";
        output.json = [record = Output{MachineOutput::of(before, context.now), {}}](
                          std::string_view zoneId) { return record.toJson(zoneId); };
        return output;
    }

    // confirmFirst adds " This cannot be undone. [y/N] ".
    context.confirmFirst(question(shown, runningCount(*context.db, before.key)), yes,
                         "Nothing was forgotten.",
                         "Nothing was forgotten: stdin is not a terminal, so there is no one to "
                         "ask. Add --yes (-y) to forget it without being asked.");

    // Read as a stop reads it, before the write: the day's projects and to-dos hold the
    // running entries' own, and only projects with a timer running are priced, so the
    // stopped records cost no read of every to-do and project history.
    DaySnapshot::Reach reach = DaySnapshot::Reach::day();
    reach.runningHistories = true;
    reach.entriesTodosOnly = true;
    const DaySnapshot snapshot = DaySnapshot::make(context, reach);

    // Goes by the resolved key, not the typed text, so the write hits the very machine the
    // question named.
    const MachineService::Forgotten forgotten =
        MachineService(*context.db).forget(before.key, context.now);

    const std::optional<std::string> here = context.db->deviceKey();
    Output record{MachineOutput::of(forgotten.machine, context.now), {}};
    std::string labels;
    for (const TimeEntry& entry : forgotten.stopped) {
        EntryDTO dto = entryDTO(entry, snapshot);
        // An entry without a device key is not counted as elsewhere. When this database has no key
        // of its own, every entry that has one is.
        const bool elsewhere = entry.deviceKey && (!here || *here != *entry.deviceKey);
        dto.onAnotherMac = elsewhere;
        if (elsewhere) dto.machine = entryRunsElsewhereName(entry, *context.db);
        // The label must be taken before `dto` is moved into the record below.
        if (!labels.empty()) labels += "; ";
        labels += oneLineText(label(dto));
        record.stopped.push_back(std::move(dto));
    }
    output.text = "Forgot " + shown + ".";
    if (!labels.empty()) output.text += " Stopped: " + labels + ".";
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    output.didWrite = true;
    return output;
}

}  // namespace quib::cli
