#pragma once
// What the entry commands share: typed starts and ends read as people write them, the checks
// of a span with their sentences, the guard against changing another Mac's running timer, a
// to-do named among a project's, and the record and one-line description of an entry.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/input/TimeNotes.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/OutputRecords.hpp"
#include "database/Database.hpp"
#include "model/PlanItem.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// The context a command reads typed times in: its own, or a copy whose calendar carries the
// --zone zone. Texts printed back keep the command's own calendar.
CLIContext zonedContext(const CLIContext& context, const std::optional<std::string>& zoneId);

// An end typed as text. A bare time of day (with a start to count from) lies on the start's
// day, or the next day when it is before the start; with a `shiftedEnd` of a long entry it
// lies on that end's day. A wall time the clocks skip is refused; one they show twice is the
// later instant, with a note. A typed minute that holds the stored end keeps it.
Instant parseEntryEnd(std::string_view text, std::optional<Instant> start,
                      std::optional<Instant> shiftedEnd, std::optional<Instant> storedEnd,
                      TimeNotes& notes, const CLIContext& zoned);

// The stored instant when the typed one names it to the precision typed (the minute, or the
// second when the text holds seconds); otherwise the typed one.
Instant keepStoredMinute(Instant typed, std::optional<Instant> stored, std::string_view text);
// The stored instant when both fall in the same whole second; otherwise the new one.
Instant keepStoredSecond(Instant newer, std::optional<Instant> stored);

// Throws CLIError usage with the span's refusal: a typed start in the future first, then the
// entry validation's finding.
void checkEntrySpan(Instant start, std::optional<Instant> end, bool startTyped,
                    const CLIContext& context);
// Throws CLIError usage when one side of a span ("start" or "end") falls outside the days Quib
// reports, in the days' calendar: a side that --duration reached (its text in `duration`),
// or one typed as `typed` and read in another zone.
void checkReportableSide(Instant at, std::string_view side, const std::optional<std::string>& typed,
                         const std::optional<std::string>& duration, const CLIContext& context);
// Throws CLIError usage for a span over 24 hours unless it is allowed.
void checkEntryLength(Instant start, Instant end, bool allowOver24h, const CLIContext& context);

// What a reply needs before its write when a report prices it: the guard against another
// Mac's running timer, which looks only at running entries, all of them on the day.
DaySnapshot::Reach runningGuardReach();

// Throws CLIError usage for an entry another Mac is running, unless `anyMac`.
void refuseRunningElsewhere(const CLIContext& context, const TimeEntry& entry,
                            const DaySnapshot& snapshot, bool anyMac);

// Every to-do of the project, done or not, on any day, and the one to keep; latest planned
// day first.
std::vector<PlanItem> todoCandidates(Database& db, const Uuid& projectId,
                                     const std::optional<Uuid>& keeping);
// "Company · Project · Title (2026-03-10)".
std::string todoChoiceLabel(const PlanItem& item, const DaySnapshot& snapshot);
// The to-do a --todo text names among the candidates: an id prefix first, then a title.
PlanItem resolveEntryTodo(std::string_view text, const Uuid& projectId,
                          const std::optional<Uuid>& keeping, const CLIContext& context,
                          const DaySnapshot& snapshot);

// Where a reply's fallback record comes from: a snapshot, asked for only when the report
// cannot be read, so that a reply that is read as reports read it reads no snapshot.
using SnapshotSource = std::function<DaySnapshot()>;
// A source that reads the snapshot afresh, or gives `before` when that read fails; it holds
// `before` and the context by reference.
SnapshotSource snapshotAfterWrite(const CLIContext& context, const DaySnapshot& before);

// The entry's record as reports show it, with billed time and money; the snapshot's record
// when the report cannot be read.
EntryDTO entryOutput(const CLIContext& context, const TimeEntry& entry,
                     const SnapshotSource& snapshot);
// The record with the entries that count the same work twice, and the note that says so
// (empty, or a line break and the sentence).
std::pair<EntryDTO, std::string> entryOutputWithOverlaps(const CLIContext& context,
                                                         const TimeEntry& entry,
                                                         const SnapshotSource& snapshot);
// "Acme · Website · Fix login bug 2026-10-05 09:00 to 10:30 (01:30:00)"; with `money`, and
// when the record has money, "(01:30:00, 45.00 EUR)".
std::string entryLine(const EntryDTO& record, const CLIContext& context, bool money = false);

// The notes' lines as one text for standard error.
inline std::string notesText(const TimeNotes& notes) {
    std::string text;
    for (const std::string& line : notes.lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The start and end `entry add` records, from the typed options in the fixed order of
// reading and checking.
struct NewEntrySpan {
    Instant start{};
    Instant end{};
    std::optional<std::string> zone;  // as parseZone gave it
    TimeNotes notes;
};
struct NewEntryTimes {
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::optional<std::string> duration;
    std::optional<std::string> zone;
    bool allowOver24h = false;
};
NewEntrySpan newEntrySpan(const NewEntryTimes& typed, const CLIContext& context);

}  // namespace quib::cli
