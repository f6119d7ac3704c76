#include "cli/commands/entry/EntryDeleteCommand.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "cli/commands/entry/EntryTimes.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/EntryIdLookup.hpp"
#include "model/DurationFormat.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::cli {

CommandOutput EntryDeleteCommand::run(CLIContext& context) const {
    std::vector<TimeEntry> entries;
    for (const std::string& typed : ids) {
        TimeEntry entry = findEntryByIdPrefix(typed, context);
        const bool seen = std::any_of(entries.begin(), entries.end(),
                                      [&](const TimeEntry& e) { return e.id == entry.id; });
        if (!seen) entries.push_back(std::move(entry));
    }
    const DaySnapshot snapshot = DaySnapshot::make(context, runningGuardReach());
    for (const TimeEntry& entry : entries) refuseRunningElsewhere(context, entry, snapshot, anyMac);
    // Every project's names only for a record the report cannot give.
    const SnapshotSource fallback = snapshotAfterWrite(context, snapshot);

    std::vector<Uuid> doomed;
    for (const TimeEntry& entry : entries) doomed.push_back(entry.id);
    // A piece of a copy of agent time takes the copy's other pieces with it: they are named
    // too, so nothing goes unsaid.
    const std::vector<TimeEntry> along = TimeEntryService(context.db).removedAlong(doomed);

    std::vector<EntryDTO> records;
    std::int64_t seconds = 0;
    for (const TimeEntry& entry : entries) {
        records.push_back(entryOutput(context, entry, fallback));
        seconds += records.back().seconds;
    }
    std::string question = records.size() == 1
                               ? "Delete " + entryLine(records.front(), context) + "?"
                               : "Delete " + std::to_string(records.size()) + " entries (" +
                                     DurationFormat::clock(double(seconds)) + ")?";
    if (!along.empty()) {
        std::string rest;
        for (const TimeEntry& entry : along) {
            records.push_back(entryOutput(context, entry, fallback));
            rest += (rest.empty() ? "" : "; ") + entryLine(records.back(), context);
        }
        question +=
            std::string(entries.size() == 1 ? " The rest of its agent copy goes with it: "
                                            : " The rest of their agent copies goes with them: ") +
            rest + ".";
    }
    context.confirmDelete(question, yes);

    TimeEntryService(context.db).remove(doomed);

    CommandOutput output;
    for (const EntryDTO& record : records) {
        output.text +=
            (output.text.empty() ? "" : "\n") + ("Deleted: " + entryLine(record, context));
    }
    output.json = [records = std::move(records)](std::string_view zoneId) {
        return recordList(records, zoneId);
    };
    output.didWrite = true;
    return output;
}

}  // namespace quib::cli
