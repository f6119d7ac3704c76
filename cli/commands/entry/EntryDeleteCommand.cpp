/*
 * Deletes the named entries, together with the copies that must go with them, after one question
 * that covers them all. Everything is looked up, checked and put into words before the question,
 * and the single remove call comes after it, so an unknown id or a refused entry stops the command
 * with nothing deleted. The records made for the question are used again for the reply, since the
 * entries are gone by then.
 */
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
        // Two prefixes can mean the same entry. Compared by full id it is kept once, so its time
        // is not counted twice and the question gives the right number.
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
    // Agent time takes its copies on the user's projects with it, and a piece of such a copy
    // takes the copy's other pieces: they are named too, with their money, so nothing goes
    // unsaid.
    const std::vector<TimeEntry> along = TimeEntryService(context.db).removedAlong(doomed);
    // True when at least one companion was copied from a named entry. Otherwise the companions are
    // further pieces of a copy, and the question words it that way.
    const bool sourcesCopies = std::any_of(along.begin(), along.end(), [&](const TimeEntry& copy) {
        return copy.copiedFromId &&
               std::find(doomed.begin(), doomed.end(), *copy.copiedFromId) != doomed.end();
    });

    std::vector<EntryDTO> records;
    std::int64_t seconds = 0;
    for (const TimeEntry& entry : entries) {
        records.push_back(entryOutput(context, entry, fallback));
        seconds += records.back().seconds;
    }
    // Two entries of 3600 and 1800 seconds are asked about as 2 entries with the clock form of
    // 5400 seconds. Companions are added later and are not in that sum.
    std::string question = records.size() == 1
                               ? "Delete " + entryLine(records.front(), context) + "?"
                               : "Delete " + std::to_string(records.size()) + " entries (" +
                                     DurationFormat::clock(double(seconds)) + ")?";
    // Marks where the companions start in records: indexes from here on get the companion form of
    // the line in the reply.
    const std::size_t named = records.size();
    if (!along.empty()) {
        std::string rest;
        for (const TimeEntry& entry : along) {
            records.push_back(entryOutput(context, entry, fallback));
            rest += (rest.empty() ? "" : "; ") + entryLine(records.back(), context, true);
        }
        std::string lead;
        if (sourcesCopies) {
            lead =
                entries.size() == 1 ? " Its copy goes with it: " : " Their copies go with them: ";
        } else {
            lead = entries.size() == 1 ? " The rest of its agent copy goes with it: "
                                       : " The rest of their agent copies goes with them: ";
        }
        question += lead + rest + ".";
    }
    // No result is looked at, so returning from this call means yes, and a refusal has to leave by
    // throwing.
    context.confirmDelete(question, yes);

    TimeEntryService(context.db).remove(doomed);

    CommandOutput output;
    for (std::size_t i = 0; i < records.size(); ++i) {
        output.text += (output.text.empty() ? "" : "\n") +
                       ("Deleted: " + entryLine(records[i], context, i >= named));
    }
    // Moves the records away, so the text above must be finished first.
    output.json = [records = std::move(records)](std::string_view zoneId) {
        return recordList(records, zoneId);
    };
    output.didWrite = true;
    return output;
}

}  // namespace quib::cli
