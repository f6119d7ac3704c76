/*
 * Edits one stored entry by working out its new project, to-do, times, note and zone from the
 * options given, then comparing them with the stored values and writing only when something
 * differs. Conflicting project and to-do options and an empty edit are refused before the entry is
 * looked up. One DaySnapshot then serves the running-elsewhere refusal, the name lookups and,
 * where nothing newer can be had, the output. Times are settled start first, then end, then
 * duration, since each builds on the ones before. Both ways out build the same kind of line and
 * record, but only the saving one sets didWrite.
 */
#include "cli/commands/entry/EntryEditCommand.hpp"

#include <cstdint>
#include <utility>

#include "cli/commands/entry/EntryTimes.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/input/DurationInput.hpp"
#include "cli/input/ZoneInput.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/EntryIdLookup.hpp"
#include "cli/lookup/Lookup.hpp"
#include "database/RecordAccess.hpp"
#include "model/EntrySheetTime.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::cli {

CommandOutput EntryEditCommand::run(CLIContext& context) const {
    // The company is passed on only beside a project text, so alone it would be ignored without a
    // word.
    if (company && !project) {
        throw CLIError::usage("--company narrows --project; give --project too.");
    }
    if (todo && noTodo) throw CLIError::usage("Give either --todo or --no-todo, not both.");
    // anyMac and allowOver24h are left out of this test: they change what is refused, not what is
    // stored, so alone they still leave nothing to edit.
    if (!project && !todo && !noTodo && !start && !end && !duration && !note && !zone) {
        throw CLIError::usage(
            "Give at least one of --project, --todo, --no-todo, --start, --end, --duration, "
            "--note or --zone.");
    }

    std::optional<std::string> zoneId;
    if (zone) zoneId = parseZone(*zone);
    // The typed zone governs how the times are read; lookups, checks and output below keep using
    // the caller's own context.
    const CLIContext zoned = zonedContext(context, zoneId);

    const TimeEntry stored = findEntryByIdPrefix(id, context);
    // A --todo text is told apart among the labels of every project's to-dos; otherwise the
    // projects a project text can name and the day's running timers are all it looks at. The
    // to-dos a --todo text names are read from its project, never from the day's list.
    DaySnapshot::Reach reach = todo      ? DaySnapshot::Reach::every()
                               : project ? Lookup::reach(project, company, context.names)
                                         : runningGuardReach();
    reach.entriesTodosOnly = true;
    const DaySnapshot first = DaySnapshot::make(context, reach);
    refuseRunningElsewhere(context, stored, first, anyMac);

    Uuid projectId = stored.projectId;
    std::optional<Uuid> todoId = stored.planItemId;
    if (project) {
        projectId = Lookup::project(*project, company, first).id;
        // A to-do belongs to one project, so a move drops it. Naming the project the entry already
        // has keeps it.
        if (projectId != stored.projectId) todoId.reset();
    }
    if (noTodo) todoId.reset();
    if (todo) {
        // After a move there is no to-do to keep, since the stored one belongs to the old project.
        const std::optional<Uuid> keeping =
            projectId == stored.projectId ? stored.planItemId : std::nullopt;
        todoId = resolveEntryTodo(*todo, projectId, keeping, context, first).id;
    }

    TimeNotes notes;
    std::optional<Instant> typedStart;
    if (start) {
        typedStart = keepStoredMinute(
            parseDateTime(*start, zoned.calendar, stored.startedAt, zoned.now, &notes, false),
            stored.startedAt, *start);
    }
    const Instant baseStart = typedStart.value_or(stored.startedAt);
    std::optional<Instant> shiftedEnd;
    // A moved start carries the stored end along by whole days. With 10 March 09:00 to 17:00
    // stored and a start typed as 12 March 10:00, the shift is 2 and the end becomes 12 March
    // 17:00. A running entry has no end to carry.
    if (stored.endedAt) {
        const Calendar gregorian = gregorianCalendar(zoned.calendar);
        const int shift = EntrySheetTime::days(stored.startedAt, baseStart, gregorian);
        shiftedEnd = gregorian.addingDays(*stored.endedAt, shift);
    }
    std::optional<Instant> typedEnd;
    if (end) typedEnd = parseEntryEnd(*end, baseStart, shiftedEnd, stored.endedAt, notes, zoned);

    std::optional<Instant> pairStart = typedStart;
    std::optional<Instant> pairEnd = typedEnd;
    // The length fixes whichever side was not typed: --end 17:00 with two hours gives a start of
    // 15:00, --start 10:00 gives an end of 12:00. Alone it counts from the stored start, which
    // also gives a running entry an end.
    if (duration) {
        const Milliseconds length{static_cast<std::int64_t>(parseDuration(*duration) * 1000)};
        if (typedStart && typedEnd) {
            throw CLIError::usage("Give --duration with one of --start or --end, not both.");
        }
        if (typedEnd) {
            pairStart = *typedEnd - length;
        } else if (typedStart) {
            pairEnd = *typedStart + length;
        } else {
            pairStart = stored.startedAt;
            pairEnd = stored.startedAt + length;
        }
    }

    const Instant newStart =
        keepStoredSecond(pairStart.value_or(stored.startedAt), stored.startedAt);
    // A typed or computed end wins over the shifted one. With neither, a running entry stays
    // running.
    std::optional<Instant> newEnd = pairEnd ? pairEnd : shiftedEnd;
    if (newEnd) newEnd = keepStoredSecond(*newEnd, stored.endedAt);

    // Only what this edit moves is checked, so an entry stored on such a day can be mended.
    const bool startFromDuration = duration && typedEnd;
    const bool endFromDuration = duration && !typedEnd;
    if (newStart != stored.startedAt) {
        checkReportableSide(newStart, "start", start,
                            startFromDuration ? duration : std::nullopt, context);
    }
    if (newEnd && newEnd != stored.endedAt) {
        // An end that moved only because the start changed day is reported with the --start text,
        // the option that caused it.
        checkReportableSide(*newEnd, "end", end ? end : start,
                            endFromDuration ? duration : std::nullopt, context);
    }
    if (newStart != stored.startedAt || newEnd != stored.endedAt) {
        checkEntrySpan(newStart, newEnd, start.has_value(), context);
        if (newEnd) checkEntryLength(newStart, *newEnd, allowOver24h, context);
    }

    const std::optional<std::string> newNote =
        note ? TimeEntryService::trimmedNote(*note) : stored.note;

    // A zone given for an entry that has none stored counts as a change.
    const bool zoneUnchanged = !zoneId || (stored.startZone && *stored.startZone == *zoneId);
    if (projectId == stored.projectId && todoId == stored.planItemId &&
        newStart == stored.startedAt && newEnd == stored.endedAt && newNote == stored.note &&
        zoneUnchanged) {
        auto [record, overlapNote] =
            entryOutputWithOverlaps(context, stored, [&first] { return first; });
        record.unchanged = true;
        CommandOutput output;
        // The line must be made before record is moved into the JSON lambda.
        output.text = "Unchanged: " + entryLine(record, context) + overlapNote;
        output.json = [record = std::move(record)](std::string_view zoneName) {
            return record.toJson(zoneName);
        };
        output.note = notesText(notes);
        output.noteUnderJSON = true;
        return output;
    }

    // The edit carries the whole resulting entry, with stored values for what was not named; only
    // startZone stays empty when no zone was typed.
    EntryEdit edit;
    edit.id = stored.id;
    edit.projectId = projectId;
    edit.planItemId = todoId;
    edit.startedAt = newStart;
    edit.endedAt = newEnd;
    edit.note = newNote;
    edit.keepingStop = true;
    edit.startZone = zoneId;
    try {
        TimeEntryService(context.db).update(edit, context.now, context.calendar);
    } catch (const TimeEntryService::TimeEntryError& error) {
        using Case = TimeEntryService::TimeEntryError::Case;
        // The hint is added only when the entry would be left running, where an end is still open
        // to give; other errors pass on unchanged.
        if (!newEnd && (error.kind() == Case::archived || error.kind() == Case::completedToDo)) {
            throw CLIError::usage(error.message(context.names) + " Give --end to stop it.");
        }
        throw;
    }

    // The stored entry also stands in when the read finds no row.
    TimeEntry saved = stored;
    try {
        if (auto again = context.db->read([&] {
                return fetchRecord<TimeEntry>(context.db->writer(), columnValue(stored.id));
            })) {
            saved = std::move(*again);
        }
    } catch (const std::exception&) {
        // The save went through; the entry as first read stands in for it.
    }
    // As above: when the read after the save fails, the first snapshot's names still
    // describe the entry.
    auto [record, overlapNote] =
        entryOutputWithOverlaps(context, saved, snapshotAfterWrite(context, first));
    CommandOutput output;
    output.text = "Updated: " + entryLine(record, context) + overlapNote;
    output.json = [record = std::move(record)](std::string_view zoneName) {
        return record.toJson(zoneName);
    };
    output.didWrite = true;
    output.note = notesText(notes);
    output.noteUnderJSON = true;
    return output;
}

}  // namespace quib::cli
