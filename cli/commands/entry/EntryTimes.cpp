/*
 * Turns typed starts, ends and durations into checked entry spans, and entries into the records
 * and one-line texts a reply prints. Typed times are read through a context that may carry another
 * zone, while the checks and printed texts use the command's own calendar. A new span passes
 * through parsing, then filling in the side a duration gives, then the checks, and a refusal
 * leaves as a usage error. Reply records come from a report of the entry's own span, with a day
 * snapshot as the fallback, so the two paths must stay able to describe the same entry.
 */
#include "cli/commands/entry/EntryTimes.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/ContextReport.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/input/DurationInput.hpp"
#include "cli/input/ZoneInput.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "database/RecordAccess.hpp"
#include "model/DayKey.hpp"
#include "model/DurationFormat.hpp"
#include "model/EntrySheetTime.hpp"
#include "model/EntryValidation.hpp"
#include "model/WallTime.hpp"
#include "model/WholeSecond.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::cli {

namespace {

constexpr std::int64_t dayOfSeconds = 86'400;

// Rounds down on both sides of 1970: half a second before the epoch gives -1, where a plain
// integer cast would give 0.
std::int64_t wholeSeconds(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

std::string twoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

CLIContext zonedContext(const CLIContext& context, const std::optional<std::string>& zoneId) {
    CLIContext zoned = context;
    if (zoneId) zoned.calendar = zonedCalendar(context.calendar, *zoneId);
    return zoned;
}

// Only a time of day with a start to count from takes the long path; text that names a day, or has
// no start, is read directly and then compared with the stored end.
Instant parseEntryEnd(std::string_view text, std::optional<Instant> start,
                      std::optional<Instant> shiftedEnd, std::optional<Instant> storedEnd,
                      TimeNotes& notes, const CLIContext& zoned) {
    const bool bare = start.has_value() && namesNoDay(text);
    const Calendar& calendar = zoned.calendar;
    // A bare time passes no notes here because its day is not settled yet; the note on a repeated
    // time is added below, once the day is known.
    const Instant reading = parseDateTime(text, calendar, start.value_or(zoned.now), zoned.now,
                                          bare ? nullptr : &notes, bare);
    if (!bare) return keepStoredMinute(reading, storedEnd, text);

    // The day the time of day lands on, then that wall-clock time on that day, so that a
    // clock change between the start and the end neither moves nor invents a time.
    const Calendar gregorian = gregorianCalendar(calendar);
    // Without a shifted end the reading itself stands in for it.
    Instant placed = EntrySheetTime::end(reading, shiftedEnd.value_or(reading), *start, gregorian);
    // UTC has no clock changes, so reading the text there gives back the hour, minute and second
    // exactly as typed, even for a time the entry's zone skips or repeats on that day.
    const CivilDateTime typed = Calendar::utc().fields(
        dateinput::readDateTime(text, Calendar::utc(), *start, zoned.now, nullptr, false));
    const CivilDateTime day = gregorian.fields(placed);
    // The result holds no instant for a skipped wall time, one for an ordinary time and two for a
    // repeated one. Where clocks jump from 02:00 to 03:00, a typed 02:30 gives none and is
    // refused.
    const std::vector<Instant> instants = WallTime::instants(
        day.year, day.month, day.day, typed.hour, typed.minute, typed.second, calendar.zoneId());
    const std::string timeText = twoDigits(typed.hour) + ":" + twoDigits(typed.minute);
    const std::string dateText = DayKey(placed, calendar).string();
    if (instants.empty()) {
        throw CLIError::usage(WallTime::skipped(timeText, dateText, calendar.zoneId()));
    }
    // Placing the end may have shifted it off the typed wall time; an instant that really shows
    // that time on the chosen day replaces it.
    if (std::find(instants.begin(), instants.end(), placed) == instants.end()) {
        placed = instants.back();
    }
    if (instants.size() == 2) {
        notes.add(WallTime::repeated(timeText, dateText, instants.front(), instants.back(),
                                     calendar.zoneId()));
        placed = instants.back();
    }
    return keepStoredMinute(placed, storedEnd, text);
}

// Keeps seconds and milliseconds that the text could not express. Typed 10:30 keeps a stored
// 10:30:42, 42 seconds later, but not 10:31:00, since the window excludes its upper bound. A
// stored instant before the typed one is not kept.
Instant keepStoredMinute(Instant typed, std::optional<Instant> stored, std::string_view text) {
    if (!stored) return typed;
    // Two or more colons anywhere in the text narrow the window from a minute to one second, so
    // 10:30:42 keeps a stored 10:30:42.500 but not 10:30:43.
    const auto colons = std::count(text.begin(), text.end(), ':');
    const Milliseconds threshold = colons >= 2 ? Milliseconds{1000} : Milliseconds{60'000};
    if (typed <= *stored && *stored - typed < threshold) return *stored;
    return typed;
}

Instant keepStoredSecond(Instant newer, std::optional<Instant> stored) {
    if (stored && wholeSecond(*stored) == wholeSecond(newer)) return *stored;
    return newer;
}

void checkEntrySpan(Instant start, std::optional<Instant> end, bool startTyped,
                    const CLIContext& context) {
    // A start equal to now passes this test. It runs before the general validation so that a typed
    // future start gets this sentence.
    if (startTyped && start > context.now) throw CLIError::usage("Start is in the future.");
    if (const auto refusal = EntryValidation::check(start, end, context.now)) {
        throw CLIError::usage(std::string(refusal->message()) + ".");
    }
}

// The duration is tested before the typed text, so a caller must pass it only for the side it
// produced; otherwise the message blames the duration for a side the user typed.
void checkReportableSide(Instant at, std::string_view side, const std::optional<std::string>& typed,
                         const std::optional<std::string>& duration, const CLIContext& context) {
    if (DayKey(at, context.calendar).isReportable()) return;
    if (duration) {
        throw CLIError::usage("--duration \"" + *duration + "\" puts the " + std::string(side) +
                              " " + outsideReportableText());
    }
    if (typed) throw outsideReportableDays(*typed);
    throw CLIError::usage("The " + std::string(side) + " falls on " +
                          DayKey(at, context.calendar).string() + ", " + outsideReportableText());
}

// Measures elapsed time rather than calendar days: 09:00 to 09:00 the next day is 25 hours when
// the clocks go back between them, and is refused. Exactly 86,400 seconds passes, and fractions
// are dropped from each side before subtracting.
void checkEntryLength(Instant start, Instant end, bool allowOver24h, const CLIContext& context) {
    const std::int64_t length = wholeSeconds(end) - wholeSeconds(start);
    if (allowOver24h || length <= dayOfSeconds) return;
    const Calendar gregorian = gregorianCalendar(context.calendar);
    // Seconds on either side make both sides show them, so the printed times account for the
    // printed length.
    const bool seconds = gregorian.fields(start).second != 0 || gregorian.fields(end).second != 0;
    // A length of 90,000 seconds is whole minutes and takes the short text; 90,030 leaves 30 over
    // and takes the precise one.
    const auto lengthText = length % 60 == 0 ? DurationFormat::shortText(double(length))
                                             : DurationFormat::precise(double(length));
    throw CLIError::usage(dateTimeText(start, context.calendar, seconds) + " to " +
                          dateTimeText(end, context.calendar, seconds) + " is " + lengthText +
                          " long, over 24 hours; give --allow-over-24h if that is meant.");
}

DaySnapshot::Reach runningGuardReach() {
    DaySnapshot::Reach reach = DaySnapshot::Reach::day();
    reach.runningHistories = true;
    reach.entriesTodosOnly = true;
    return reach;
}

// Finished entries and entries without a device key pass. When this database has no device key of
// its own, a running entry that has one counts as running elsewhere.
void refuseRunningElsewhere(const CLIContext& context, const TimeEntry& entry,
                            const DaySnapshot& snapshot, bool anyMac) {
    if (anyMac || entry.endedAt || !entry.deviceKey) return;
    const std::optional<std::string> here = context.db->deviceKey();
    if (here && *here == *entry.deviceKey) return;
    const std::string machine = entryRunsElsewhereName(entry, *context.db).value_or("another Mac");
    const EntryDTO record = entryDTO(entry, snapshot);
    throw CLIError::usage("Running on " + machine + ": " + label(record) + " (" + record.duration +
                          "); stop it there first. Give --any-mac to reach it anyway.");
}

std::vector<PlanItem> todoCandidates(Database& db, const Uuid& projectId,
                                     const std::optional<Uuid>& keeping) {
    // Without a to-do to keep, the project's id fills the second placeholder, so one query serves
    // both cases. This relies on no to-do sharing its id with a project.
    const Uuid kept = keeping.value_or(projectId);
    return fetchRecords<PlanItem>(db, "projectId = ? OR id = ?",
                                  {columnValue(projectId), columnValue(kept)},
                                  "plannedDay DESC, id");
}

std::string todoChoiceLabel(const PlanItem& item, const DaySnapshot& snapshot) {
    return snapshot.placeLabel(item) + " (" + item.plannedDay + ")";
}

PlanItem resolveEntryTodo(std::string_view text, const Uuid& projectId,
                          const std::optional<Uuid>& keeping, const CLIContext& context,
                          const DaySnapshot& snapshot) {
    // The kept to-do is among the candidates even when it belongs to another project, so its id or
    // title can still be named.
    const std::vector<PlanItem> candidates =
        context.db->read([&] { return todoCandidates(context.db->writer(), projectId, keeping); });
    if (auto byId = Lookup::todoByIdPrefix(
            text, candidates, snapshot.names,
            [&](const PlanItem& item) { return snapshot.placeLabel(item); })) {
        return *byId;
    }
    NameMatch<PlanItem> how;
    how.id = [](const PlanItem& item) { return item.id; };
    // The label carries the planned day, which tells apart to-dos with the same title on different
    // days.
    how.label = [&](const PlanItem& item) { return todoChoiceLabel(item, snapshot); };
    return Lookup::byTitle(text, candidates, LevelNames::Level::todo, snapshot.names, how);
}

SnapshotSource snapshotAfterWrite(const CLIContext& context, const DaySnapshot& before) {
    return [&context, &before] {
        try {
            return DaySnapshot::make(context);
        } catch (const std::exception&) {
            // An older snapshot can still describe the entry, whereas letting the exception out
            // would make the reply fail.
            return before;
        }
    };
}

EntryDTO entryOutput(const CLIContext& context, const TimeEntry& entry,
                     const SnapshotSource& snapshot) {
    // The entry as a report of its own span prices it, so its billed time and money are the
    // ones every report and list shows.
    const Instant start = wholeSecond(entry.startedAt);
    // A running entry ends at now for this purpose. The one-second minimum keeps the range from
    // being empty when an entry starts and ends within the same second.
    const Instant end =
        std::max(wholeSecond(entry.endedAt.value_or(context.now)), start + std::chrono::seconds{1});
    try {
        // Only the entries of the span, each priced as the whole report prices it.
        const Report report = context.db->read([&] {
            return contextEntries(context, context.db->writer(), InstantRange{start, end},
                                  std::nullopt, false);
        });
        // The span can hold other entries that overlap this one, so the match is by id.
        for (const ReportEntry& shown : report.entries) {
            if (shown.id == entry.id) return entryDTO(shown, context.billingEnabled, std::nullopt);
        }
    } catch (const std::exception&) {
        // A report that cannot be read leaves the snapshot's record, which names the entry
        // as well, without its price.
    }
    // Also reached when the report was read but does not contain the entry. The snapshot is asked
    // for only here, so a priced reply does not pay for it.
    return entryDTO(entry, snapshot());
}

std::pair<EntryDTO, std::string> entryOutputWithOverlaps(const CLIContext& context,
                                                         const TimeEntry& entry,
                                                         const SnapshotSource& snapshot) {
    EntryDTO record = entryOutput(context, entry, snapshot);
    // Starting from an empty set makes a failed read below behave like an entry without overlaps.
    EntryOverlaps overlaps = EntryOverlaps::empty();
    try {
        overlaps = TimeEntryService(context.db)
                       .overlaps(entry.id, entry.projectId, entry.planItemId, entry.startedAt,
                                 entry.endedAt, context.now);
    } catch (const std::exception&) {
        // A failed read of the other entries leaves the warning out; the write stands.
    }
    const auto message = overlaps.message([&](const InstantRange& range) {
        return clockText(range.lower, context.calendar) + "\u2013" +
               clockText(range.upper, context.calendar);
    });
    // Without a message the record's overlaps stay as they were and the text is empty, so a caller
    // can append it unconditionally.
    if (!message) return {std::move(record), std::string()};
    std::vector<OverlapDTO> list;
    for (const EntryOverlap& overlap : overlaps.entries) {
        // Seconds are counted between whole-second ends: a shared range from 10:00:00.900 to
        // 10:00:02.100 counts 2.
        list.push_back(
            OverlapDTO{overlap.entryId, overlap.shared.lower, overlap.shared.upper,
                       wholeSeconds(overlap.shared.upper) - wholeSeconds(overlap.shared.lower)});
    }
    record.overlaps = std::move(list);
    return {std::move(record), "\n" + *message};
}

std::string entryLine(const EntryDTO& record, const CLIContext& context, bool money) {
    const Calendar& calendar = context.calendar;
    std::string line = label(record) + " ";
    if (!record.endedAt) {
        line += dateTimeText(record.startedAt, calendar) + " to now";
    } else {
        const Instant end = *record.endedAt;
        // An entry under a minute shows seconds, since 09:00:10 to 09:00:40 would otherwise read
        // as 09:00 to 09:00.
        const bool seconds = wholeSeconds(end) - wholeSeconds(record.startedAt) < 60;
        line += dateTimeText(record.startedAt, calendar, seconds) + " to ";
        // The end drops its date when it falls on the start's day in this calendar; 23:30 to 00:15
        // prints both dates.
        line += DayKey(record.startedAt, calendar) == DayKey(end, calendar)
                    ? clockText(end, calendar, seconds)
                    : dateTimeText(end, calendar, seconds);
    }
    line += " (" + record.duration;
    if (money && record.earned)
        line += ", " + record.earned->amount + " " + record.earned->currency;
    return line + ")";
}

// The order matters: the zone comes before any time, the start before an end that may count from
// it, and both before the duration. The checks need both sides, so they come last.
NewEntrySpan newEntrySpan(const NewEntryTimes& typed, const CLIContext& context) {
    NewEntrySpan span;
    if (typed.zone) span.zone = parseZone(*typed.zone);
    const CLIContext zoned = zonedContext(context, span.zone);
    std::optional<Instant> start;
    if (typed.start) {
        start =
            parseDateTime(*typed.start, zoned.calendar, zoned.now, zoned.now, &span.notes, false);
    }
    std::optional<Instant> end;
    if (typed.end) {
        end = parseEntryEnd(*typed.end, start, std::nullopt, std::nullopt, span.notes, zoned);
    }
    if (typed.duration) {
        // The parsed seconds become milliseconds, with any smaller fraction cut off: 1.5 gives
        // 1,500.
        const auto length =
            Milliseconds{static_cast<std::int64_t>(parseDuration(*typed.duration) * 1000)};
        if (start && end) {
            throw CLIError::usage("Give --duration with one of --start or --end, not both.");
        }
        if (end) {
            // With an end of 10:30 and a duration of an hour and a half, the start becomes 09:00.
            start = *end - length;
        } else if (start) {
            end = *start + length;
        } else {
            throw CLIError::usage("--duration needs --start or --end to count from.");
        }
    }
    // Catches a lone start or end and no times at all; past this point both sides can be
    // dereferenced.
    if (!start || !end) {
        throw CLIError::usage("Give --start and --end, or one of them with --duration.");
    }
    // The duration is handed over only for the side it filled in. The command's own context is
    // passed, not the zoned one, because reportable days are judged in its calendar.
    checkReportableSide(*start, "start", typed.start, typed.start ? std::nullopt : typed.duration,
                        context);
    checkReportableSide(*end, "end", typed.end, typed.end ? std::nullopt : typed.duration, context);
    // A start derived from a duration counts as not typed, so it skips the future-start sentence
    // and is left to the general validation.
    checkEntrySpan(*start, end, typed.start.has_value(), context);
    checkEntryLength(*start, *end, typed.allowOver24h, context);
    span.start = *start;
    span.end = *end;
    return span;
}

}  // namespace quib::cli
