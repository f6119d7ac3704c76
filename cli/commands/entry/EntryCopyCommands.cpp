#include "cli/commands/entry/EntryCopyCommands.hpp"

#include <utility>
#include <vector>

#include "cli/commands/entry/EntryTimes.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/EntryIdLookup.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::cli {

CommandOutput EntryDuplicateCommand::run(CLIContext& context) const {
    const TimeEntry entry = findEntryByIdPrefix(id, context);
    // The reply is priced as reports price it: the snapshots are only its fallback, the
    // one after the write read when that fails, the day's before it when that read fails
    // too. The write stands either way.
    const DaySnapshot before = DaySnapshot::make(context, runningGuardReach());
    const TimeEntry copy = TimeEntryService(context.db).duplicate(entry.id, context.now);
    EntryDTO record = entryOutput(context, copy, snapshotAfterWrite(context, before));

    CommandOutput output;
    output.text = "Duplicated: " + entryLine(record, context);
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    output.didWrite = true;
    return output;
}

CommandOutput EntrySplitCommand::run(CLIContext& context) const {
    const TimeEntry entry = findEntryByIdPrefix(id, context);
    // As for a duplicate.
    const DaySnapshot before = DaySnapshot::make(context, runningGuardReach());
    TimeNotes notes;
    std::optional<Instant> cut;
    if (at) {
        cut = parseEntryEnd(*at, entry.startedAt, std::nullopt, std::nullopt, notes, context);
    }
    const auto [firstPart, secondPart] =
        TimeEntryService(context.db).split(entry.id, cut, context.now);
    const SnapshotSource snapshot = snapshotAfterWrite(context, before);
    std::vector<EntryDTO> records = {entryOutput(context, firstPart, snapshot),
                                     entryOutput(context, secondPart, snapshot)};

    CommandOutput output;
    output.text =
        "Split: " + entryLine(records[0], context) + "\n       " + entryLine(records[1], context);
    output.json = [records = std::move(records)](std::string_view zoneId) {
        return recordList(records, zoneId);
    };
    output.didWrite = true;
    output.note = notesText(notes);
    output.noteUnderJSON = true;
    return output;
}

}  // namespace quib::cli
