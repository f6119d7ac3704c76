/*
 * Adds finished time entries and words the errors that refuse one. `add` checks the times against
 * now, then opens a write and hands over to `addInWrite`, which checks the target and inserts the
 * row. A caller that already holds a write goes straight to `addInWrite`, so the time check is
 * then its own duty. A TimeEntryError keeps its case and text beside the finished sentence, which
 * lets `message` word it again with other level names.
 */
#include "actionlog/TimeEntryService.hpp"

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/RecordAccess.hpp"
#include "model/CaseMapping.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"

namespace quib {

using TimeEntryError = TimeEntryService::TimeEntryError;

namespace {

// The cases pair up by name. The return after the switch is reached only by a value outside the
// four cases and gives the function a defined result there.
TimeEntryError::Case caseOf(EntryValidation refusal) {
    switch (refusal.value) {
        case EntryValidation::Case::endBeforeStart:
            return TimeEntryError::Case::endBeforeStart;
        case EntryValidation::Case::zeroLength:
            return TimeEntryError::Case::zeroLength;
        case EntryValidation::Case::futureEnd:
            return TimeEntryError::Case::futureEnd;
        case EntryValidation::Case::startInFuture:
            return TimeEntryError::Case::startInFuture;
    }
    return TimeEntryError::Case::endBeforeStart;
}

// `text` is used by archived, completedToDo and alreadyRunning and ignored by the rest. With the
// text "Website", archived gives "Website is archived, so a timer cannot be left running on it."
std::string sentence(TimeEntryError::Case kind, const std::string& text, const LevelNames& names) {
    using Case = TimeEntryError::Case;
    using Level = LevelNames::Level;
    switch (kind) {
        case Case::archived:
            return text + " is archived, so a timer cannot be left running on it.";
        case Case::completedToDo:
            return text + " is finished, so a timer cannot be left running on it.";
        case Case::alreadyRunning:
            return "A timer is already running on " + text + ".";
        case Case::notFound:
            return "That entry no longer exists.";
        case Case::projectNotFound:
            return names.singular(Level::project) + " no longer exists.";
        case Case::planItemNotFound:
            return names.singular(Level::todo) + " no longer exists.";
        case Case::planItemMismatch:
            return names.singular(Level::todo) + " belongs to another " +
                   names.inSentence(Level::project, false) + ".";
        case Case::endBeforeStart:
            return "End is before the start";
        case Case::zeroLength:
            return "End is the same as the start";
        case Case::futureEnd:
            return "End is in the future";
        case Case::startInFuture:
            return "Start is in the future";
        case Case::entryRunning:
            return "Stop this entry's timer first.";
        case Case::tooShortToSplit:
            return "That entry is too short to split.";
        case Case::splitOutsideEntry:
            return "The split must fall inside the entry, at least a second from each end.";
        case Case::copyEndsInFuture:
            return "The copy would end in the future.";
        case Case::nothingToCopy:
            return "That entry tracked no time, so there is nothing to copy.";
        case Case::agentTimeStays:
            return "That entry is an agent's own record and stays under its " +
                   names.inSentence(Level::company, false) +
                   ". Copy it instead (quib-cli agent copy).";
        case Case::changedMeanwhile:
            return "That entry changed while you had it open.";
    }
    // Reached only by a value outside the enum; a new case needs its own sentence above, or its
    // error shows an empty one.
    return {};
}

}  // namespace

TimeEntryError::TimeEntryError(Case kind) : TimeEntryError(kind, std::string()) {}

// what() is fixed here with the freelancer level names. The base is built before the members, so
// the sentence reads `text` before the move into text_ empties it.
TimeEntryError::TimeEntryError(Case kind, std::string text)
    : std::runtime_error(sentence(kind, text, LevelNames::freelancer())),
      case_(kind),
      text_(std::move(text)) {}

TimeEntryError::TimeEntryError(EntryValidation refusal) : TimeEntryError(caseOf(refusal)) {}

// Worded anew on each call, so the result can differ from what().
std::string TimeEntryError::message(const LevelNames& names) const {
    return sentence(case_, text_, names);
}

// A missing note and one of blanks alone both come back as none, so a blank note is not stored as
// empty text.
std::optional<std::string> TimeEntryService::trimmedNote(const std::optional<std::string>& note) {
    if (!note) return std::nullopt;
    std::string trimmed = casemapping::trimWhitespaceAndNewlines(*note);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// The order of the checks decides which error is reported when several apply. The rows are read
// through `db`, so a caller that goes on to write should call this inside the same write.
Project TimeEntryService::checkedTarget(Database& db, const Uuid& projectId,
                                        const std::optional<Uuid>& planItemId, bool leftRunning,
                                        const std::optional<Uuid>& keeping) {
    using Case = TimeEntryError::Case;
    const std::optional<Project> project = fetchRecord<Project>(db, columnValue(projectId));
    if (!project) throw TimeEntryError(Case::projectNotFound);
    std::optional<PlanItem> todo;
    if (planItemId) {
        todo = fetchRecord<PlanItem>(db, columnValue(*planItemId));
        if (!todo) throw TimeEntryError(Case::planItemNotFound);
        // `keeping` exempts one to-do from the project match: with T of project A as `keeping`, T
        // is accepted for project B, while any other to-do of A is a mismatch.
        if (todo->projectId != projectId && (!keeping || todo->id != *keeping)) {
            throw TimeEntryError(Case::planItemMismatch);
        }
    }
    // Finished time may go to archived or completed targets, so the remaining checks are for a
    // timer left running.
    if (!leftRunning) return *project;
    const std::optional<Company> company =
        fetchRecord<Company>(db, columnValue(project->companyId));
    // A missing company row is reported as a missing project.
    if (!company) throw TimeEntryError(Case::projectNotFound);
    // When both are archived the project is the one named, as it is tested first.
    if (project->isArchived) throw TimeEntryError(Case::archived, project->name);
    if (company->isArchived) throw TimeEntryError(Case::archived, company->name);
    if (todo && todo->isCompleted()) throw TimeEntryError(Case::completedToDo, todo->title);
    return *project;
}

TimeEntry TimeEntryService::addInWrite(Database& db, const std::optional<std::string>& deviceKey,
                                       const Uuid& projectId, const std::optional<Uuid>& planItemId,
                                       Instant startedAt, Instant endedAt,
                                       const std::optional<std::string>& note,
                                       const std::optional<std::string>& startZone, Instant now) {
    // An added entry is never running: archived targets and finished to-dos
    // are fine, and no to-do of another project is exempt.
    checkedTarget(db, projectId, planItemId, false, std::nullopt);
    TimeEntry entry;
    entry.id = Uuid::random();
    entry.projectId = projectId;
    entry.planItemId = planItemId;
    entry.startedAt = startedAt;
    entry.endedAt = endedAt;
    entry.note = trimmedNote(note);
    entry.deviceKey = deviceKey;
    entry.startZone = startZone;
    // Both stamps come from the same `now`, so a new entry starts with equal creation and update
    // times.
    entry.createdAt = now;
    entry.updatedAt = now;
    // The insert runs inside an entryAdd scope; the strict guard refuses the commit of a logged
    // table's change made outside a scope.
    ActionScope::scope(db, ActionKind::entryAdd, [&] { insertRecord(db, entry); });
    return entry;
}

TimeEntry TimeEntryService::addInWrite(AppDatabase& app, const Uuid& projectId,
                                       const std::optional<Uuid>& planItemId, Instant startedAt,
                                       Instant endedAt, const std::optional<std::string>& note,
                                       const std::optional<std::string>& startZone, Instant now) {
    // Writer and machine key are taken from the same `app`, so the key stored in the entry is that
    // of the database written to.
    return addInWrite(app.writer(), app.deviceKey(), projectId, planItemId, startedAt, endedAt,
                      note, startZone, now);
}

TimeEntry TimeEntryService::add(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                                Instant startedAt, Instant endedAt,
                                const std::optional<std::string>& note,
                                const std::optional<std::string>& startZone, Instant now) const {
    // A value here means a refusal. The check comes before the write, so bad times are turned away
    // without opening one.
    if (auto refusal = EntryValidation::check(startedAt, endedAt, now)) {
        throw TimeEntryError(*refusal);
    }
    // Read before the write begins; the lambda uses this copy.
    const std::optional<std::string> key = db_->deviceKey();
    Database& db = db_->writer();
    return db_->write([&] {
        return addInWrite(db, key, projectId, planItemId, startedAt, endedAt, note, startZone, now);
    });
}

}  // namespace quib
