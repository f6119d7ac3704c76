#include "cli/commands/entry/EntryAddCommand.hpp"

#include <utility>

#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "model/RecordedZone.hpp"
#include "platform/Environment.hpp"

namespace quib::cli {

namespace {

// The zone a new entry records: the typed one, else the days' zone, else the run's own zone
// when it is a real name that TZ (when set) agrees with.
std::optional<std::string> recordedZone(const std::optional<std::string>& typed,
                                        const CLIContext& context) {
    if (typed) return typed;
    if (context.daysZone) return context.daysZone;
    const auto tz = context.environment.find("TZ");
    const std::optional<std::string_view> tzValue =
        tz == context.environment.end() ? std::nullopt
                                        : std::optional<std::string_view>(tz->second);
    if (RecordedZone::identifier(context.calendar.zoneId(), tzValue)) {
        return context.daysZoneName();
    }
    return std::nullopt;
}

}  // namespace

CommandOutput EntryAddCommand::run(CLIContext& context) const {
    // The projects a project text can name, and the day's. The reply shows no to-do of the
    // day's list: a --todo text is looked for among its project's own to-dos.
    DaySnapshot::Reach reach = Lookup::reach(project, company, context.names);
    reach.entriesTodosOnly = true;
    const DaySnapshot first = DaySnapshot::make(context, reach);
    const Project target = Lookup::project(project, company, first);
    NewEntrySpan span = newEntrySpan(times, context);
    std::optional<Uuid> todoId;
    if (todo) todoId = resolveEntryTodo(*todo, target.id, std::nullopt, context, first).id;

    const TimeEntry added =
        context.timerService().addEntry(target.id, todoId, span.start, span.end, note,
                                        recordedZone(span.zone, context), context.now);

    // The entry is written: when the read after it fails, the names of the first read
    // describe it well enough.
    auto [record, overlapNote] =
        entryOutputWithOverlaps(context, added, snapshotAfterWrite(context, first));

    CommandOutput output;
    output.text = "Added: " + entryLine(record, context) + overlapNote;
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    output.didWrite = true;
    output.note = notesText(span.notes);
    output.noteUnderJSON = true;
    return output;
}

}  // namespace quib::cli
