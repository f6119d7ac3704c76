/*
 * Copies an agent's tracked time onto another project, previews such a copy and undoes one. `plan`
 * and `copy` take the same path: check the target, turn the source into pieces, gather the time
 * the project already has, and keep the uncovered rests of at least a second. The rules must stay
 * alike in both, or the preview shows something the copy does not do. Only `copy` goes on to write
 * to-dos, entries and perhaps a timer, and its result is what `undo` works from. The helpers that
 * take a `Database&` run inside the read or write their caller has opened.
 */
#include "agents/AgentCopyService.hpp"

#include <algorithm>
#include <array>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "agents/WholeSeconds.hpp"
#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "model/AgentStretch.hpp"
#include "model/Calendar.hpp"
#include "model/ColumnValue.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/DateSpans.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/QuibFold.hpp"
#include "services/AgentService.hpp"
#include "services/PlanItemService.hpp"
#include "services/RunningTimers.hpp"
#include "services/TimeEntryService.hpp"
#include "timers/TimerService.hpp"

namespace quib {
namespace {

using TimeEntryError = TimeEntryService::TimeEntryError;
using Case = AgentCopyService::CopyError::Case;

// Whether the project belongs to an agent's company. One project is looked up, in whichever
// form its row holds the id: a plan or a copy asks about one or two, and the whole list of
// projects is long.
bool isAgentProject(Database& db, const Uuid& projectId) {
    std::vector<ColumnValue> forms{columnValue(projectId)};
    for (ColumnValue& form : recordaccess::textForms(forms.front())) forms.push_back(std::move(form));
    // One mark is made per form, so the list and the bound values keep the same length. The inner
    // join makes the answer false for a project whose company row is missing.
    return !db.query("SELECT 1 FROM project JOIN company ON company.id = project.companyId "
                     "WHERE company.agent IS NOT NULL AND project.id IN (" +
                         valueMarks(forms.size()) + ")",
                     forms)
                .empty();
}

// What counts as agent time is decided by the project's company, not by the entry's own `agent`
// field. A copy on a user's project carries that field too, yet is refused here as a source.
TimeEntry agentEntry(Database& db, const Uuid& id) {
    std::optional<TimeEntry> entry = fetchRecord<TimeEntry>(db, columnValue(id));
    if (!entry) throw TimeEntryError(TimeEntryError::Case::notFound);
    if (!isAgentProject(db, entry->projectId)) {
        throw AgentCopyService::CopyError(Case::notAgentTime);
    }
    return std::move(*entry);
}

// None both for an entry without a to-do and for one whose to-do row is gone.
std::optional<std::string> todoTitle(Database& db, const TimeEntry& entry) {
    if (!entry.planItemId) return std::nullopt;
    std::optional<PlanItem> item = fetchRecord<PlanItem>(db, columnValue(*entry.planItemId));
    if (!item) return std::nullopt;
    return item->title;
}

// 1 + the largest sortOrder of the project's to-dos; 1 when it has none.
std::int64_t nextTodoSortOrder(Database& db, const Uuid& projectId) {
    return db.scalarInteger("SELECT COALESCE(MAX(sortOrder), 0) + 1 FROM plan_item WHERE projectId = ?",
                            {columnValue(projectId)});
}

// `copy` compares this count before and after finding a to-do, to tell whether one was made.
std::int64_t todoCount(Database& db, const Uuid& projectId) {
    return db.scalarInteger("SELECT COUNT(*) FROM plan_item WHERE projectId = ?",
                            {columnValue(projectId)});
}

// Read afresh for each lookup, so a to-do made for an earlier source of the same copy is already
// in the list.
std::vector<PlanItem> todosOf(Database& db, const Uuid& projectId) {
    return fetchRecords<PlanItem>(db, "projectId = ?", {columnValue(projectId)}, "createdAt");
}

// Expects a title that is already cleaned and not empty; nothing here checks it. With
// `completedAt` set the to-do is created finished, without it open.
PlanItem insertTodo(Database& db, const std::string& cleaned, const Uuid& projectId,
                    const std::string& day, std::optional<Instant> completedAt, Instant now) {
    PlanItem item;
    item.id = Uuid::random();
    item.projectId = projectId;
    item.title = cleaned;
    item.plannedDay = day;
    item.completedAt = completedAt;
    // Read just before the insert, so the new to-do sorts after the present ones: with orders 1, 2
    // and 5 it gets 6.
    item.sortOrder = nextTodoSortOrder(db, projectId);
    item.createdAt = item.updatedAt = now;
    ActionScope::scope(db, ActionKind::todoCreate, [&] { insertRecord(db, item); });
    return item;
}

// From the earliest start to the latest end of the pieces; none without pieces.
std::optional<InstantRange> extentOf(const std::vector<AgentCopyService::SourcePiece>& pieces) {
    if (pieces.empty()) return std::nullopt;
    // Starts from a real piece so that both bounds are valid. Pieces come ordered by their end, so
    // the earliest start may sit in any of them and the whole list is scanned.
    InstantRange extent = pieces.front().span;
    for (const AgentCopyService::SourcePiece& piece : pieces) {
        extent.lower = std::min(extent.lower, piece.span.lower);
        extent.upper = std::max(extent.upper, piece.span.upper);
    }
    return extent;
}

// A time column of a stepping statement, read in place; the rarer stored forms, and the
// failures, as every record read words them.
Instant storedTime(const Statement& statement, int column) {
    // The quick path parses the column's text in place; a value that is not text or does not parse
    // falls through to the record reader below.
    if (const std::optional<std::string_view> text = statement.bytes(column)) {
        if (const std::optional<Instant> instant = parseStoredInstant(*text)) return *instant;
    }
    static constexpr std::array<std::string_view, 1> name{"time"};
    const std::vector<ColumnValue> value{statement.value(column)};
    // Index 0, because the list made here holds this one value, whatever its column number in the
    // statement.
    return ColumnReader("time_entry", name, value).instant(0);
}

// The title table's key: the fold of the title as given, before cleaning.
std::string titleKey(std::string_view title) {
    // Titles that fold alike share one key, so sources with such titles land on the same to-do
    // within a copy.
    return QuibFold::string(QuibFold::foldScalars(QuibFold::scalars(QuibFold::line(title))));
}

// The time a copy may no longer claim: the project's own, then each source's kept pieces as
// they are added. A normalised list, so a source is cut by the few ranges around it alone: a
// month's row meets thousands of the project's entries and must not sort them per source.
class Covered {
public:
    // The list must be ascending and free of overlaps, since `around` finds its place by
    // bisection. projectSpans hands over such a list; an empty one is fine too.
    explicit Covered(std::vector<InstantRange> normalised) : spans_(std::move(normalised)) {}

    // The parts of `span` nothing here covers.
    std::vector<InstantRange> uncovered(const InstantRange& span) const {
        const auto [first, last] = around(span);
        // With 10:00-10:30 and 11:00-11:30 covered, a span of 10:15-11:45 leaves 10:30-11:00 and
        // 11:30-11:45.
        return DateSpans::subtracting(std::vector<InstantRange>(first, last), {span});
    }
    // Adds pieces that lie inside `span`.
    void add(const std::vector<InstantRange>& pieces, const InstantRange& span) {
        if (pieces.empty()) return;
        // Neighbours that only touch the span are taken in as well, so the union sees them
        // together with the new pieces and the list stays normalised.
        const auto [first, last] = around(span);
        std::vector<InstantRange> merged(first, last);
        merged.insert(merged.end(), pieces.begin(), pieces.end());
        merged = DateSpans::unionOf(merged);
        // `merged` holds its own copies, as the erase ends the life of `first` and `last`. The
        // erase returns the place where the old run stood, and putting the merged ranges there
        // keeps the list in order.
        const auto at = spans_.erase(first, last);
        spans_.insert(at, merged.begin(), merged.end());
    }

private:
    using Iterator = std::vector<InstantRange>::const_iterator;
    // The ranges that overlap or touch `span`; those further off are apart from anything
    // inside it.
    std::pair<Iterator, Iterator> around(const InstantRange& span) const {
        // The first search skips the ranges that end before the span; the second, starting from
        // there, stops at the first range that begins after it. Both need starts and ends to
        // ascend through the list. The iterators hold only until spans_ changes.
        const Iterator first = std::partition_point(
            spans_.begin(), spans_.end(),
            [&](const InstantRange& range) { return range.upper < span.lower; });
        const Iterator last = std::partition_point(
            first, spans_.end(), [&](const InstantRange& range) { return range.lower <= span.upper; });
        return {first, last};
    }

    // Ascending and without overlaps; `add` must leave it so.
    std::vector<InstantRange> spans_;
};

}  // namespace

// ---- errors -------------------------------------------------------------------------

std::string AgentCopyService::CopyError::sentence(Case kind) {
    switch (kind) {
        case Case::notAgentTime:
            return "That entry is not agent time. Only an agent's entries are copied this way.";
        case Case::stillRunning:
            return "That agent time is still being recorded. Only the whole entry can be copied "
                   "now; a part of it, or its row, once it stops.";
        case Case::rangeOutsideEntry:
            return "The range must cover at least a second of the entry.";
        case Case::nothingInRow:
            return "There is no agent time there to copy.";
        case Case::runningParallel:
            return "That agent time is still being recorded, so it is copied with Extend only.";
    }
    // Reached only by a value outside the enum.
    return {};
}

AgentCopyService::CopyError::CopyError(Case kind) : std::runtime_error(sentence(kind)), case_(kind) {}

AgentCopyService::AgentCopyService(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {
    // Tests the member, as the parameter has been moved from. Refusing null here lets the methods
    // use db_ without a check of their own.
    if (!db_) throw std::invalid_argument("AgentCopyService needs a database");
}

// ---- steps ----------------------------------------------------------------------------

void AgentCopyService::checkTarget(Database& db, const Uuid& projectId) {
    // Refuses a target in an agent's company, as the sources must lie in one: agent time is copied
    // out of agent projects, not between them. Archiving is not looked at here; that matters only
    // when a timer is left running and is checked on that path. A project whose company row is
    // missing passes.
    std::optional<Project> project = fetchRecord<Project>(db, columnValue(projectId));
    if (!project) throw AgentService::AgentError::projectNotFound();
    std::optional<Company> company = fetchRecord<Company>(db, columnValue(project->companyId));
    if (company && company->agent) throw AgentService::AgentError::targetIsAgentCompany();
}

// Each piece keeps the full entry beside the span to copy, since later steps need its id, note and
// title. Only a whole entry may still be running, and `runningEnd` then serves as its end; a part
// of a running entry is refused, and a row leaves running entries out.
AgentCopyService::Sources AgentCopyService::sources(Database& db, const AgentCopySource& source,
                                                    std::optional<Instant> runningEnd) {
    Sources out;
    if (const auto* whole = std::get_if<AgentCopySource::Entry>(&source.value)) {
        TimeEntry entry = agentEntry(db, whole->entryId);
        const bool running = entry.isRunning();
        if (running && !runningEnd) throw CopyError(Case::stillRunning);
        const InstantRange span{entry.startedAt, running ? *runningEnd : *entry.endedAt};
        // Also turns away a running entry that has not yet lasted a second.
        if (WholeSeconds::length(span) < 1) throw TimeEntryError(TimeEntryError::Case::nothingToCopy);
        out.pieces.push_back({std::move(entry), span});
        out.isRunning = running;
        return out;
    }
    if (const auto* part = std::get_if<AgentCopySource::Part>(&source.value)) {
        TimeEntry entry = agentEntry(db, part->entryId);
        if (entry.isRunning()) throw CopyError(Case::stillRunning);
        const InstantRange whole{entry.startedAt, *entry.endedAt};
        // Tested before the range, so an entry with no time in it is reported as such and the
        // range is not blamed.
        if (WholeSeconds::length(whole) < 1) throw TimeEntryError(TimeEntryError::Case::nothingToCopy);
        // The range is cut to the entry: 9:45-10:30 asked of an entry of 9:00-10:00 gives
        // 9:45-10:00. A range that misses the entry, or leaves less than a second of it, is
        // refused.
        std::optional<InstantRange> inside = DateSpans::intersection(whole, part->range);
        if (!inside || WholeSeconds::length(*inside) < 1) throw CopyError(Case::rangeOutsideEntry);
        out.pieces.push_back({std::move(entry), *inside});
        return out;
    }
    const auto& row = std::get<AgentCopySource::Row>(source.value);
    if (!isAgentProject(db, row.projectId)) throw CopyError(Case::notAgentTime);
    // Picks the entries that overlap the window; one that merely touches an edge is left out. They
    // are not cut to the window afterwards: an entry of 23:30-00:30 is taken whole for a window on
    // either side of midnight.
    std::string condition =
        "startedAt < ? AND (endedAt IS NULL OR endedAt > ?) AND projectId = ? AND ";
    std::vector<ColumnValue> values{columnValue(row.within.upper), columnValue(row.within.lower),
                                    columnValue(row.projectId)};
    if (row.planItemId) {
        condition += "planItemId = ?";
        // The values are bound by position, so this one must come last, like its mark in the
        // condition.
        values.push_back(columnValue(*row.planItemId));
    } else {
        // In SQL `= NULL` matches no row, so entries without a to-do need a test of their own.
        condition += "planItemId IS NULL";
    }
    const std::vector<TimeEntry> read = fetchRecords<TimeEntry>(db, condition, values, "startedAt");
    for (const TimeEntry& entry : read) {
        if (entry.isRunning()) {
            // Counted, not copied; the number reaches the plan and the result, and decides the
            // error when no piece is left.
            ++out.skippedRunning;
            continue;
        }
        const InstantRange span{entry.startedAt, *entry.endedAt};
        if (WholeSeconds::length(span) >= 1) out.pieces.push_back({entry, span});
    }
    // Ties keep their reading order, which is by start.
    std::stable_sort(out.pieces.begin(), out.pieces.end(),
                     [](const SourcePiece& a, const SourcePiece& b) {
                         // Pieces go by their end, and in an extend copy the earlier piece claims
                         // shared time first. With A at 9:00-11:00 and B at 9:30-10:00, B is kept
                         // whole and A is left with 9:00-9:30 and 10:00-11:00.
                         if (a.span.upper != b.span.upper) return a.span.upper < b.span.upper;
                         return a.span.lower < b.span.lower;
                     });
    if (out.pieces.empty()) {
        // Finished entries all shorter than a second are not "still being recorded".
        throw CopyError(out.skippedRunning > 0 ? Case::stillRunning : Case::nothingInRow);
    }
    return out;
}

std::vector<InstantRange> AgentCopyService::projectSpans(Database& db, const Uuid& projectId,
                                                         Instant now,
                                                         const std::optional<TimerHint>& timer,
                                                         const std::optional<InstantRange>& near) {
    // Only the times are read, the finished entries from the (projectId, startedAt, endedAt)
    // index alone: a target of years of work holds thousands, and a plan or a copy needs
    // those around its sources only. Stored times compare as text in the order of time (a
    // time stored without its milliseconds sorts just before the same second with them,
    // which at worst reads an entry that only touches `near`).
    std::string finishedSql =
        "SELECT startedAt, endedAt FROM time_entry WHERE projectId = ? AND endedAt IS NOT NULL";
    // INDEXED BY makes SQLite reject the statement when the named index does not exist, so
    // dropping or renaming that index would break plans and extend copies.
    std::string runningSql =
        "SELECT startedAt, deviceKey, planItemId FROM time_entry INDEXED BY time_entry_on_endedAt "
        "WHERE endedAt IS NULL AND projectId = ?";
    if (near) {
        // Both comparisons are strict, as an entry that only touches `near` takes nothing away
        // from it. The added marks are the second and third, matching the numbers bound below.
        finishedSql += " AND startedAt < ? AND endedAt > ?";
        runningSql += " AND startedAt < ?";
    }
    std::vector<InstantRange> taken;
    Statement finished = db.prepare(finishedSql);
    finished.bind(1, columnValue(projectId));
    if (near) {
        finished.bind(2, columnValue(near->upper));
        finished.bind(3, columnValue(near->lower));
    }
    while (finished.step()) {
        const Instant start = storedTime(finished, 0);
        const Instant end = storedTime(finished, 1);
        // Entries of no length, or with the end before the start, take no time.
        if (end > start) taken.push_back({start, end});
    }
    // Few entries run at any time, in all projects together: they are found through the
    // index on the end and read whole.
    Statement running = db.prepare(runningSql);
    running.bind(1, columnValue(projectId));
    if (near) running.bind(2, columnValue(near->upper));
    static constexpr std::array<std::string_view, 3> runningColumns{"startedAt", "deviceKey",
                                                                    "planItemId"};
    std::vector<ColumnValue> slots;
    while (running.step()) {
        running.readValues(slots);
        const ColumnReader reader("time_entry", runningColumns, slots);
        // A timer is left out only when a hint is given, its to-do equals the hinted one (two
        // missing to-dos count as equal), its key is known and that key is not one of this
        // machine's. A timer without a key therefore stays taken time.
        const std::optional<std::string> deviceKey = reader.optionalText(1);
        // On the hinted to-do, a timer of another Mac is not taken time.
        if (timer && reader.optionalUuid(2) == timer->planItemId && deviceKey &&
            !timer->thisMacKeys.contains(canonicalMachineKey(*deviceKey))) {
            continue;
        }
        const Instant start = reader.instant(0);
        // A running entry takes the time up to `now`; one that starts later takes none.
        if (now > start) taken.push_back({start, now});
    }
    // The union gives the ordered list without overlaps that Covered needs. Its ranges are not cut
    // to `near` and may reach beyond it.
    return DateSpans::unionOf(taken);
}

std::vector<ExistingAgentCopy> AgentCopyService::existingCopies(Database& db,
                                                                std::span<const Uuid> ids) {
    return ExistingAgentCopy::fetch(db, ids);
}

// Foretells, without writing, where a running source would land: on a to-do by id, on none, or on
// one yet to be made. It must agree with the choice `copy` and `openToDo` make, as the hint about
// timers of other machines rests on it.
AgentCopyService::Landing AgentCopyService::landingToDo(Database& db, const AgentCopyToDo& todo,
                                                        const SourcePiece& piece,
                                                        const Uuid& projectId) {
    std::string title;
    if (const auto* existing = std::get_if<AgentCopyToDo::Existing>(&todo.value)) {
        // Passed on as given; `copy` has checked by then that the to-do exists and belongs to the
        // project.
        return existing->id;
    } else if (std::holds_alternative<AgentCopyToDo::None>(todo.value)) {
        return NoToDo{};
    } else if (const auto* titled = std::get_if<AgentCopyToDo::Titled>(&todo.value)) {
        title = titled->title;
    } else {
        std::optional<std::string> own = todoTitle(db, piece.entry);
        if (!own) return NoToDo{};
        title = *own;
    }
    title = AgentService::cleanTitle(title);
    // A title that cleans to nothing means no to-do, as it does in `copy`.
    if (title.empty()) return NoToDo{};
    const std::vector<PlanItem> list =
        fetchRecords<PlanItem>(db, "projectId = ?", {columnValue(projectId)}, "createdAt");
    std::optional<PlanItem> picked = AgentService::todos(title, list);
    // A finished match counts as new, because `openToDo` puts an open to-do beside it.
    if (picked && !picked->completedAt) return picked->id;
    return NewToDo{};
}

// ---- planning -------------------------------------------------------------------------

AgentCopyPlan AgentCopyService::plan(const AgentCopySource& source, const Uuid& projectId,
                                     const std::optional<AgentCopyToDo>& todo, Instant now) const {
    const std::optional<std::string> heldKey = db_->deviceKey();
    return db_->read([&] {
        Database& db = db_->writer();
        checkTarget(db, projectId);
        // `now` stands in for the end of a running entry, so the plan shows it as it would be at
        // this moment.
        Sources found = sources(db, source, now);

        std::optional<TimerHint> hint;
        // The hint is needed for a running source only. A to-do still to be made can have no timer
        // on it, so NewToDo gives no hint.
        if (found.isRunning && todo) {
            Landing landing = landingToDo(db, *todo, found.pieces.front(), projectId);
            if (!std::holds_alternative<NewToDo>(landing)) {
                const Uuid* id = std::get_if<Uuid>(&landing);
                // An empty id here means landing without a to-do, and then matches timers that
                // have none.
                hint = TimerHint{id ? std::optional<Uuid>(*id) : std::nullopt,
                                 RunningTimers::thisMacKeys(db, heldKey)};
            }
        }
        AgentCopyPlan plan;
        // From the margin before the earliest source to the margin after the latest one;
        // nothing of the project's time outside it shows in the plan.
        if (const std::optional<InstantRange> extent = extentOf(found.pieces)) {
            // A source of 10:00-11:00 gives a window of 9:45-11:15. `copy` reads without this
            // margin; the cut is the same, as time outside the sources takes nothing from them.
            const auto margin = std::chrono::seconds(static_cast<int>(AgentCopyPlan::windowMargin));
            plan.window = InstantRange{extent->lower - margin, extent->upper + margin};
        }
        const std::vector<InstantRange> taken = projectSpans(db, projectId, now, hint, plan.window);

        // Works on a copy, since `taken` is needed unchanged further down for the project's own
        // spans.
        Covered covered(taken);
        double extendTotal = 0;
        for (const SourcePiece& piece : found.pieces) {
            plan.seconds += std::max(0.0, WholeSeconds::length(piece.span));
            std::vector<InstantRange> kept;
            for (const InstantRange& rest : covered.uncovered(piece.span)) {
                const double length = WholeSeconds::length(rest);
                // Rests under a second are not written by a copy either; they stay out of
                // extendTotal and so end up in overlapSeconds.
                if (length < 1) continue;
                kept.push_back(rest);
                extendTotal += length;
            }
            plan.extendPieces.insert(plan.extendPieces.end(), kept.begin(), kept.end());
            // Claims the kept time, so that a later source overlapping this one does not count it
            // again.
            covered.add(kept, piece.span);
            plan.spans.push_back(piece.span);
            plan.sources.push_back(piece.entry);
        }
        // For sources of 9:00-10:00 and 9:30-10:30 on a free project, seconds is 7200 and their
        // union 5400, so selfOverlapSeconds is 1800. The extend pieces also come to 5400, so
        // overlapSeconds is 1800 and coveredSeconds 0.
        plan.selfOverlapSeconds =
            std::max(0.0, plan.seconds - WholeSeconds::sum(DateSpans::unionOf(plan.spans)));
        if (plan.window) {
            for (const InstantRange& p : taken) {
                // The ranges read may stick out of the window, so each is cut to it.
                const Instant from = std::max(plan.window->lower, p.lower);
                const Instant to = std::min(plan.window->upper, p.upper);
                if (to > from) plan.projectSpans.push_back({from, to});
            }
        }

        // A missing title is a member of the set like any other: titled and untitled sources
        // together make two, and no title is shown. Sources that all lack one make a single empty
        // member, which leaves agentTitle empty.
        std::set<std::optional<std::string>> titles;
        for (const SourcePiece& piece : found.pieces) titles.insert(todoTitle(db, piece.entry));
        if (titles.size() == 1) plan.agentTitle = *titles.begin();

        if (found.isRunning) {
            // The source ends at `now`, so a piece that reaches it means the latest stretch is
            // still free and a copy would go on as a timer. When the project's own time covers
            // that moment, no timer starts.
            const bool reachesNow =
                std::any_of(plan.extendPieces.begin(), plan.extendPieces.end(),
                            [&](const InstantRange& piece) { return piece.upper >= now; });
            if (reachesNow) {
                // Called for its refusals alone: an archived project or company stops the plan
                // with the error. No to-do is passed, so a finished one is not tested.
                TimeEntryService::checkedTarget(db, projectId, std::nullopt, true, std::nullopt);
                plan.startsTimer = true;
            }
        }

        std::vector<Uuid> ids;
        for (const SourcePiece& piece : found.pieces) ids.push_back(piece.entry.id);
        plan.existingCopies = existingCopies(db, ids);
        plan.skippedRunning = found.skippedRunning;
        plan.isRunning = found.isRunning;
        // Whatever an extend copy leaves out: the project's own time, the sources' overlap with
        // each other and the rests under a second.
        plan.overlapSeconds = std::max(0.0, plan.seconds - extendTotal);
        return plan;
    });
}

// ---- copying and undoing -----------------------------------------------------------------

std::pair<PlanItem, bool> AgentCopyService::openToDo(Database& db, std::string_view title,
                                                     const Uuid& projectId, const std::string& day,
                                                     Instant now) {
    // The title and the project are checked before anything is written. The flag returned with the
    // to-do tells whether it was made here, which `copy` records for `undo`.
    const std::string cleaned = AgentService::cleanTitle(title);
    if (cleaned.empty()) throw PlanItemService::PlanItemError(PlanItemService::PlanItemError::Case::emptyTitle);
    if (!fetchRecord<Project>(db, columnValue(projectId))) {
        throw PlanItemService::PlanItemError(PlanItemService::PlanItemError::Case::noSuchProject);
    }
    std::optional<PlanItem> picked = AgentService::todos(cleaned, todosOf(db, projectId));
    if (picked && !picked->completedAt) return {std::move(*picked), false};
    // A finished match stays finished: the running copy gets an open one beside it.
    return {insertTodo(db, cleaned, projectId, day, std::nullopt, now), true};
}

std::optional<std::string> AgentCopyService::agentName(Database& db, const Uuid& projectId) {
    for (const Row& row : db.query(
             "SELECT company.agent FROM project JOIN company ON company.id = project.companyId "
             "WHERE project.id = ?",
             {columnValue(projectId)})) {
        // Returns from the first row; an id that finds no row, or a company without an agent,
        // gives none.
        return row.optionalText("agent");
    }
    return std::nullopt;
}

// Works through the sources in order: cut the piece, find or make its to-do, then write one entry
// per remaining range. Everything happens in a single write.
AgentCopyResult AgentCopyService::copy(const AgentCopySource& source, const Uuid& projectId,
                                       const AgentCopyToDo& todo, AgentCopyOverlap overlap,
                                       bool withHeartbeat, Instant now,
                                       const Calendar& calendar) const {
    const std::optional<std::string> deviceKey = db_->deviceKey();
    const TimerService timers(db_);
    return db_->write([&] {
        Database& db = db_->writer();
        checkTarget(db, projectId);
        // A to-do given by id is checked before anything is written; the other choices are settled
        // source by source below.
        if (const auto* existing = std::get_if<AgentCopyToDo::Existing>(&todo.value)) {
            std::optional<PlanItem> item = fetchRecord<PlanItem>(db, columnValue(existing->id));
            if (!item) throw TimeEntryError(TimeEntryError::Case::planItemNotFound);
            if (item->projectId != projectId) throw TimeEntryError(TimeEntryError::Case::planItemMismatch);
        }
        Sources found = sources(db, source, now);
        // Can be tested only once the source has been read, as that shows whether it is running.
        if (overlap == AgentCopyOverlap::parallel && found.isRunning) {
            throw CopyError(Case::runningParallel);
        }
        // Stays empty for a parallel copy, which does not consult it.
        Covered taken({});
        if (overlap == AgentCopyOverlap::extend) {
            std::optional<TimerHint> hint;
            if (found.isRunning) {
                Landing landing = landingToDo(db, todo, found.pieces.front(), projectId);
                if (!std::holds_alternative<NewToDo>(landing)) {
                    const Uuid* id = std::get_if<Uuid>(&landing);
                    hint = TimerHint{id ? std::optional<Uuid>(*id) : std::nullopt,
                                     RunningTimers::thisMacKeys(db, timers.deviceKey())};
                }
            }
            taken = Covered(projectSpans(db, projectId, now, hint, extentOf(found.pieces)));
        }

        AgentCopyResult result;
        result.skippedRunning = found.skippedRunning;
        result.madeAt = now;
        // Remembers the to-do chosen for each folded title, so that further sources with that
        // title skip the lookup and share it.
        std::map<std::string, Uuid> titleTable;
        for (const SourcePiece& piece0 : found.pieces) {
            const SourcePiece& src = piece0;
            std::vector<InstantRange> pieces;
            if (overlap == AgentCopyOverlap::parallel) {
                // Taken as it stands and not marked as claimed, so sources that overlap each other
                // are each copied in full.
                pieces.push_back(src.span);
            } else {
                for (const InstantRange& rest : taken.uncovered(src.span)) {
                    if (WholeSeconds::length(rest) >= 1) pieces.push_back(rest);
                }
                // Must happen before the next source is cut, or two overlapping sources would both
                // write the shared time.
                taken.add(pieces, src.span);
            }
            // Leaving here, before the to-do is settled, keeps a fully covered source from
            // creating a to-do with no entry on it.
            if (pieces.empty()) continue;
            std::sort(pieces.begin(), pieces.end(), [](const InstantRange& a, const InstantRange& b) {
                return a.lower < b.lower;
            });
            // Limited to a running source, so a finished entry whose end lies at or after `now` is
            // still copied as finished.
            const bool reachesNow =
                found.isRunning && std::any_of(pieces.begin(), pieces.end(),
                                               [&](const InstantRange& p) { return p.upper >= now; });

            std::optional<Uuid> planItemId;
            std::optional<std::string> title;
            if (const auto* existing = std::get_if<AgentCopyToDo::Existing>(&todo.value)) {
                planItemId = existing->id;
            } else if (const auto* titled = std::get_if<AgentCopyToDo::Titled>(&todo.value)) {
                title = titled->title;
            } else if (std::holds_alternative<AgentCopyToDo::AgentTitle>(todo.value)) {
                // Asked for each source, so the sources of one copy may land on different to-dos.
                title = todoTitle(db, src.entry);
            }
            // A missing or blank title leaves planItemId as it is, which here means an entry
            // without a to-do.
            if (title && !AgentService::cleanTitle(*title).empty()) {
                const std::string key = titleKey(*title);
                if (auto hit = titleTable.find(key); hit != titleTable.end()) {
                    planItemId = hit->second;
                } else if (reachesNow) {
                    // Running time needs an open to-do, so a finished match is not reused on this
                    // branch; a new one is planned for today in the given calendar.
                    auto [item, made] =
                        openToDo(db, *title, projectId, DayKey(now, calendar).string(), now);
                    if (made) result.createdToDoIds.push_back(item.id);
                    planItemId = item.id;
                } else {
                    const std::string cleaned = AgentService::cleanTitle(*title);
                    const std::int64_t before = todoCount(db, projectId);
                    // A to-do made for finished time is completed at the latest end among the
                    // pieces and planned for that day: pieces ending at 10:00 and 11:30 give
                    // 11:30.
                    Instant completion = pieces.front().upper;
                    for (const InstantRange& p : pieces) completion = std::max(completion, p.upper);
                    std::optional<PlanItem> picked =
                        AgentService::todos(cleaned, todosOf(db, projectId));
                    // Any match is reused here, finished or open, and is not changed.
                    if (!picked) {
                        picked = insertTodo(db, cleaned, projectId,
                                            DayKey(completion, calendar).string(), completion, now);
                    }
                    // Only a to-do made by this copy may be recorded. An existing one in the list
                    // could be deleted by `undo` once no entry uses it.
                    if (todoCount(db, projectId) > before) result.createdToDoIds.push_back(picked->id);
                    planItemId = picked->id;
                }
                if (planItemId) titleTable.emplace(key, *planItemId);
            }

            // The entry's own agent comes first; otherwise the agent of the company its project
            // belongs to is used.
            const std::optional<std::string> agent =
                src.entry.agent ? src.entry.agent : agentName(db, src.entry.projectId);
            for (const InstantRange& piece : pieces) {
                // The piece that reaches `now` becomes a timer, the earlier ones finished entries.
                // A source running since 9:00, copied at 11:00 onto a project with time at
                // 9:30-10:00, gives an entry of 9:00-9:30 and a timer from 10:00.
                if (reachesNow && piece.upper >= now) {
                    // A copy of the source, so the agent can be filled in without changing the
                    // source piece.
                    TimeEntry templateEntry = src.entry;
                    templateEntry.agent = agent;
                    TimerStart started =
                        timers.startCore(db, projectId, planItemId, RunningElsewhere::both(),
                                         withHeartbeat, piece.lower, templateEntry, now);
                    // An entry that was already running here is not this copy's own.
                    if (started.entry.copiedFromId == std::optional<Uuid>(src.entry.id)) {
                        result.entries.push_back(started.entry);
                    }
                    continue;
                }
                TimeEntry copy;
                copy.id = Uuid::random();
                copy.projectId = projectId;
                copy.planItemId = planItemId;
                copy.startedAt = piece.lower;
                copy.endedAt = piece.upper;
                copy.note = src.entry.note;
                // The key of this machine, not the source's; the note and start zone do come from
                // the source.
                copy.deviceKey = deviceKey;
                copy.agent = agent;
                copy.copiedFromId = src.entry.id;
                if (src.entry.stretches) {
                    // A piece may be only part of the source, so the stretches are fitted to its
                    // bounds before they are stored.
                    copy.stretches = AgentStretch::encode(AgentStretch::fitted(
                        AgentStretch::decode(src.entry.stretches), piece.lower, piece.upper));
                }
                copy.startZone = src.entry.startZone;
                copy.createdAt = copy.updatedAt = now;
                // Each entry gets a scope of its own.
                ActionScope::scope(db, ActionKind::entryCopy, [&] { insertRecord(db, copy); });
                result.entries.push_back(std::move(copy));
            }
        }
        // The sources ran in order of their end, so the entries need sorting by start; equal
        // starts keep the order they were made in.
        std::stable_sort(result.entries.begin(), result.entries.end(),
                         [](const TimeEntry& a, const TimeEntry& b) { return a.startedAt < b.startedAt; });
        return result;
    });
}

// The entries go first and the to-dos after them, so that the count below no longer sees the
// copy's own entries and finds only other uses.
void AgentCopyService::undo(const AgentCopyResult& result) const {
    db_->write([&] {
        Database& db = db_->writer();
        for (const TimeEntry& entry : result.entries) {
            // An entry deleted since the copy is passed over, without opening an empty action
            // scope.
            if (fetchRecord<TimeEntry>(db, columnValue(entry.id))) {
                ActionScope::scope(db, ActionKind::entryDelete,
                                   [&] { deleteRecord<TimeEntry>(db, columnValue(entry.id)); });
            }
            // Runs even when the entry is already gone, so a heartbeat left behind is removed as
            // well.
            db.execute("DELETE FROM heartbeat WHERE entryId = ?", {columnValue(entry.id)});
        }
        for (const Uuid& id : result.createdToDoIds) {
            const std::int64_t used = db.scalarInteger(
                "SELECT COUNT(*) FROM time_entry WHERE planItemId = ?", {columnValue(id)});
            // A to-do that carries other time by now is kept, and one already deleted is passed
            // over.
            if (used > 0 || !fetchRecord<PlanItem>(db, columnValue(id))) continue;
            ActionScope::scope(db, ActionKind::todoDelete,
                               [&] { deleteRecord<PlanItem>(db, columnValue(id)); });
        }
    });
}

// Groups the copies by the entry they were made from. An id without copies gets no key, so callers
// must allow for a missing one.
std::map<Uuid, std::vector<ExistingAgentCopy>> AgentCopyService::copies(
    std::span<const Uuid> ids) const {
    std::map<Uuid, std::vector<ExistingAgentCopy>> grouped;
    // Nothing to look up, so no read is opened.
    if (ids.empty()) return grouped;
    db_->read([&] {
        for (ExistingAgentCopy& copy : existingCopies(db_->writer(), ids)) {
            grouped[copy.originalId].push_back(std::move(copy));
        }
    });
    return grouped;
}

}  // namespace quib
