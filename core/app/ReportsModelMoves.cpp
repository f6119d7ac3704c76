// Carrying an entry of the report timeline to another project or to-do, the notice that
// offers the undo, and the undo. Every check reads before the one write, so a refused or
// failed move leaves the entry as it was.
#include <chrono>
#include <cmath>

#include "actionlog/MachineService.hpp"
#include "app/ReportsModel.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "reports/EntryMoveRule.hpp"
#include "reports/Report.hpp"
#include "reports/ReportWording.hpp"

namespace quib {

namespace {

// Both ends taken down to the whole second first, as every other length of an entry is.
double movedSeconds(const TimeEntry& entry, Instant now) {
    using std::chrono::floor;
    using std::chrono::seconds;
    // An entry without an end is still running and is measured up to now.
    const Instant end = entry.endedAt.value_or(now);
    // Flooring each end, not the difference, decides the result: 10:00:00.9 to 10:00:02.1 counts
    // as 2 seconds, though only 1.2 passed.
    const double length =
        std::chrono::duration<double>(floor<seconds>(end) - floor<seconds>(entry.startedAt))
            .count();
    // An end at or before the start gives zero, never a negative length.
    if (!(length > 0)) return 0;
    return length;
}

}  // namespace

void ReportsModel::setEntryMoveNotice(std::optional<EntryMove> notice) {
    changes_.set(entryMoveNotice_, std::move(notice), Property::entryMoveNotice);
}

// Describes a drag without changing anything. The entry must be shown in the report, must not be
// agent time, and its stored record must pass the same refusal rule that moveEntry applies again
// at the drop.
std::optional<EntryMoveDrag> ReportsModel::entryMoveDrag(const Uuid& id) {
    if (!report_) return std::nullopt;
    const ReportEntry* shown = findEntry(id);
    if (!shown || shown->isAgentTime) return std::nullopt;
    const std::optional<TimeEntry> stored = entry(id);
    if (!stored) return std::nullopt;
    if (EntryMoveRule::refusal(*stored, db_->deviceKey())) return std::nullopt;

    // A running entry ends at the report's own now, not the current clock, so the range agrees
    // with the report on show.
    const Instant end = stored->endedAt.value_or(report_->now);
    // An entry that starts after that moment gets an empty range at its start instead of a
    // reversed one.
    const Instant upper = stored->startedAt >= end ? stored->startedAt : end;
    std::string name = shown->planItemTitle ? *shown->planItemTitle : shown->projectName;
    std::string colorHex = shown->colorHex();
    // The colour of the project's slice in the report wins; the entry's own colour is used only
    // when no slice has that project.
    for (const ProjectSlice& slice : report_->projects) {
        if (slice.projectId == shown->projectId) {
            colorHex = slice.colorHex;
            break;
        }
    }
    // Only projects with an archived entry in this report are gathered. Others are caught by the
    // check in moveEntry, which reads the database.
    std::set<Uuid> archived;
    for (const ReportEntry& each : report_->entries) {
        if (each.isArchived) archived.insert(each.projectId);
    }
    return EntryMoveDrag(id, EntryPlace(*stored), std::move(name), std::move(colorHex),
                         InstantRange{stored->startedAt, upper}, stored->isRunning(),
                         std::move(archived));
}

// The selection is touched only once a drag is granted. An entry already among several selected
// keeps them all selected.
std::optional<EntryMoveDrag> ReportsModel::beginEntryMove(const Uuid& id) {
    std::optional<EntryMoveDrag> drag = entryMoveDrag(id);
    if (!drag) return std::nullopt;
    if (selectedEntryIds_.count(id) == 0) selectEntry(id, ReportSelectionGesture::replace);
    return drag;
}

// Answers a press only for an entry refused as belonging to another Mac; a missing entry or any
// other refusal gives nothing.
std::optional<RefusedPress> ReportsModel::entryMoveRefusal(const Uuid& id) {
    const std::optional<TimeEntry> stored = entry(id);
    if (!stored) return std::nullopt;
    // An agent's record is answered by its own refusal, not here.
    if (EntryMoveRule::refusal(*stored, db_->deviceKey()) != EntryMoveRefusal::anotherMac)
        return std::nullopt;
    MachineNameMap names;
    try {
        names = db_->read([&] { return MachineService::names(db_->writer(), std::nullopt); });
    } catch (const std::exception&) {
        // Without the machine list the Mac goes unnamed; the press is refused all the same.
    }
    if (stored->deviceKey) {
        // The name is looked up by the parsed key's text, not the raw stored string. A key that
        // doesn't parse, or has no name, leads to the unnamed refusal below.
        if (const std::optional<Uuid> key = Uuid::parse(*stored->deviceKey)) {
            if (auto found = names.find(key->text()); found != names.end())
                return RefusedPress::anotherMac(found->second);
        }
    }
    return RefusedPress::anotherMac(std::nullopt);
}

// Reads the entry afresh instead of relying on the report, then checks the refusal rule, the
// destination and the archived state, in that order, before writing. The notice is set only after
// the write has succeeded.
std::optional<EntryMove> ReportsModel::moveEntry(const Uuid& id, const AgentCopyTarget& to,
                                                 Instant now) {
    // The result has two layers: an empty outer value means the read failed, while an empty inner
    // one means the entry no longer exists, which is reported as not found.
    const auto found =
        read([&](Database& db) { return fetchRecord<TimeEntry>(db, columnValue(id)); });
    if (!found) return std::nullopt;
    if (!*found) {
        failed(TimeEntryService::TimeEntryError(TimeEntryService::TimeEntryError::Case::notFound));
        return std::nullopt;
    }
    const TimeEntry& stored = **found;
    if (const auto refusal = EntryMoveRule::refusal(stored, db_->deviceKey())) {
        setLastError(message(*refusal, levelNames_));
        return std::nullopt;
    }
    const std::optional<EntryPlace> destination = EntryMoveRule::destination(stored, to);
    // No destination ends the move quietly, with no error text set here.
    if (!destination) return std::nullopt;
    const EntryPlace from(stored);
    // Moving between to-dos of one project skips the archived check, so it is not refused here on
    // that ground.
    if (destination->projectId != from.projectId) {
        // A failed read refuses nothing: the write checks the archived state again.
        const auto refusal =
            read([&](Database& db) { return archivedMoveRefusal(db, *destination, from); });
        if (refusal && *refusal) {
            setLastError(**refusal);
            return std::nullopt;
        }
    }
    std::optional<EntryMove> move = writeEntryMove(stored, from, *destination, now);
    if (!move) return std::nullopt;
    // The copy offer spoke of time that has just been moved on: it no longer holds.
    setAgentCopyOffer(std::nullopt);
    setEntryMoveNotice(move);
    return move;
}

// Puts the entry back only if it still sits where the move left it. The notice goes first, so it
// is withdrawn even when the undo is then refused, while the notice of a different move stays.
std::optional<EntryMove> ReportsModel::undoEntryMove(const EntryMove& move, Instant now) {
    if (entryMoveNotice_ && entryMoveNotice_->id == move.id) setEntryMoveNotice(std::nullopt);
    const auto found =
        read([&](Database& db) { return fetchRecord<TimeEntry>(db, columnValue(move.entryId)); });
    if (!found) return std::nullopt;
    if (!*found) {
        failed(TimeEntryService::TimeEntryError(TimeEntryService::TimeEntryError::Case::notFound));
        return std::nullopt;
    }
    const TimeEntry& stored = **found;
    // Only the place counts: times or a note changed since do not hold the undo back.
    if (EntryPlace(stored) != move.to) {
        setLastError("That entry has moved since, so it was left where it is.");
        return std::nullopt;
    }
    // The places swap roles here: the project being entered is the one the entry first came from,
    // and it may have been archived since the move.
    if (move.from.projectId != move.to.projectId) {
        const auto refusal =
            read([&](Database& db) { return archivedMoveRefusal(db, move.from, move.to); });
        if (refusal && *refusal) {
            setLastError(**refusal);
            return std::nullopt;
        }
    }
    // The returned move runs the opposite way, and no notice is set for it, so an undo does not
    // itself offer an undo.
    return writeEntryMove(stored, move.to, move.from, now);
}

// Matching the id keeps a late call for an earlier move from removing the notice of a newer one.
void ReportsModel::expireEntryMoveNotice(const Uuid& moveId) {
    if (entryMoveNotice_ && entryMoveNotice_->id == moveId) setEntryMoveNotice(std::nullopt);
}

// A project that can't be found gives no refusal here, leaving the decision to the write. A
// missing company is handed to the rule as null.
std::optional<std::string> ReportsModel::archivedMoveRefusal(Database& db, const EntryPlace& into,
                                                             const EntryPlace& from) {
    const std::optional<Project> project = fetchRecord<Project>(db, columnValue(into.projectId));
    if (!project) return std::nullopt;
    const std::optional<Company> company =
        fetchRecord<Company>(db, columnValue(project->companyId));
    return EntryMoveRule::archivedRefusal(from, *project, company ? &*company : nullptr);
}

// Shared by the move and its undo. The entry must be the record as read before the write, since
// its times, note and fields are carried into the edit.
std::optional<EntryMove> ReportsModel::writeEntryMove(const TimeEntry& entry,
                                                      const EntryPlace& from, const EntryPlace& to,
                                                      Instant now) {
    // Start, end and note go back as they were read: the place is all a move changes.
    const EntryEdit edit{entry.id,   to.projectId, to.planItemId, entry.startedAt,    entry.endedAt,
                         entry.note, true,         std::nullopt,  EntryFields(entry), false};
    const std::optional<std::string> key = db_->deviceKey();
    try {
        db_->write([&] { TimeEntryService::updateInWrite(db_->writer(), key, edit, now); });
    } catch (const std::exception& error) {
        // A failed write returns here, before the last error is cleared or the saved entry is
        // marked.
        failed(error);
        return std::nullopt;
    }
    setLastError(std::nullopt);
    setSavedEntryId(entry.id);
    // A failed read of the name leaves the move in force, its notice named plainly.
    std::optional<std::string> place = placeText(to, from);
    if (!place) place = ReportWording::noToDoText(levelNames_);
    return EntryMove(entry.id, from, to, movedSeconds(entry, now), std::move(*place));
}

// Names only as much as has changed. Within one project it gives "Title", within one company
// "Project · Title", and across companies "Company / Project · Title". A place without a to-do, or
// whose to-do is gone, uses the wording for no to-do.
std::optional<std::string> ReportsModel::placeText(const EntryPlace& place,
                                                   const EntryPlace& from) {
    const auto text = read([&](Database& db) -> std::optional<std::string> {
        const std::optional<Project> project =
            fetchRecord<Project>(db, columnValue(place.projectId));
        if (!project) return std::nullopt;
        std::string title = ReportWording::noToDoText(levelNames_);
        if (place.planItemId) {
            if (auto item = fetchRecord<PlanItem>(db, columnValue(*place.planItemId)))
                title = item->title;
        }
        if (place.projectId == from.projectId) return title;
        const std::optional<Project> origin = fetchRecord<Project>(db, columnValue(from.projectId));
        // If the project of origin is gone, the companies can't be compared, so the longer form
        // with the company is used.
        if (origin && origin->companyId == project->companyId)
            return project->name + " \u00B7 " + title;
        const std::optional<Company> company =
            fetchRecord<Company>(db, columnValue(project->companyId));
        return (company ? company->name : std::string()) + " / " + project->name + " \u00B7 " +
               title;
    });
    // A failed read and a missing project both end as no text, and writeEntryMove then falls back
    // on its plain wording.
    if (!text) return std::nullopt;
    return *text;
}

}  // namespace quib
