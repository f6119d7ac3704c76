/*
 * Adds, edits, duplicates, splits and deletes time entries, and works out which entries overlap a
 * span or would go along with a deletion. The service's const methods open a write or read on the
 * database and run a static body inside it; a caller that already holds a transaction can call
 * that body directly. Each write body does its storing in an action scope of its own kind and
 * reports a refusal by throwing TimeEntryError, which has to leave the write so that what was
 * stored rolls back. An entry without an end is running, and a heartbeat row is kept in step with
 * that state.
 */
#include "services/TimeEntryService.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"
#include "model/AgentStretch.hpp"
#include "model/CaseMapping.hpp"
#include "model/Company.hpp"
#include "model/EntryDraftState.hpp"
#include "model/Heartbeat.hpp"
#include "model/PlanItem.hpp"
#include "model/WholeSecond.hpp"
#include "services/LinkCopies.hpp"
#include "services/RecordQueries.hpp"
#include "services/RunningTimers.hpp"

namespace quib {

using TimeEntryError = TimeEntryService::TimeEntryError;

namespace {

// Turns a refusal of the time check into the error case of the same name, so callers have one
// error type to catch. The return after the switch serves only a value outside the four cases.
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

// Words every error in one place, for what() and for message() alike. Only the archived, finished
// and already-running cases use `text`, the name of the project, company or to-do concerned; the
// others ignore it, so it may be empty. `names` supplies the caller's words for the levels.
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
    return {};
}

}  // namespace

TimeEntryError::TimeEntryError(Case kind) : TimeEntryError(kind, std::string()) {}

// The base class is initialised before the members, so the sentence is built from `text` while it
// still holds its value; only then is it moved into text_. What what() returns is fixed here in
// the freelancer wording.
TimeEntryError::TimeEntryError(Case kind, std::string text)
    : std::runtime_error(sentence(kind, text, LevelNames::freelancer())),
      case_(kind),
      text_(std::move(text)) {}

TimeEntryError::TimeEntryError(EntryValidation refusal) : TimeEntryError(caseOf(refusal)) {}

// Builds the sentence anew from the kept case and text, so an error thrown deep in a write can
// still be shown in the level names of whoever displays it.
std::string TimeEntryError::message(const LevelNames& names) const {
    return sentence(case_, text_, names);
}

// A missing note and one of nothing but whitespace both come out as no value, so a blank note is
// never stored as an empty string: "  call \n" gives "call", " \n" gives nothing.
std::optional<std::string> TimeEntryService::trimmedNote(const std::optional<std::string>& note) {
    if (!note) return std::nullopt;
    std::string trimmed = casemapping::trimWhitespaceAndNewlines(*note);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Checks that an entry may sit on the project and to-do, and returns the project so callers need
// not fetch it again. The existence and ownership checks hold for every entry; the archived and
// finished checks only when the entry would be left running. `keeping` is the to-do the entry
// already has, if any.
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
        // A to-do of another project is refused unless it is the one the entry already carries. An
        // old entry whose to-do has since moved from project A to B can thus still have its note
        // edited, while newly picking that to-do for project A fails.
        if (todo->projectId != projectId && (!keeping || todo->id != *keeping)) {
            throw TimeEntryError(Case::planItemMismatch);
        }
    }
    // Finished time may be booked on archived projects and completed to-dos, so an entry with an
    // end is done here.
    if (!leftRunning) return *project;
    const std::optional<Company> company =
        fetchRecord<Company>(db, columnValue(project->companyId));
    // A project whose company row cannot be found is reported as a missing project. The company is
    // needed because archiving it blocks timers on its projects even when the project itself is
    // not archived.
    if (!company) throw TimeEntryError(Case::projectNotFound);
    if (project->isArchived) throw TimeEntryError(Case::archived, project->name);
    if (company->isArchived) throw TimeEntryError(Case::archived, company->name);
    if (todo && todo->isCompleted()) throw TimeEntryError(Case::completedToDo, todo->title);
    return *project;
}

// Stores a finished entry and returns it as stored. The times are not validated here: add() does
// that before it calls, and any other caller has to see to it that the end is acceptable.
TimeEntry TimeEntryService::addInWrite(Database& db, const std::optional<std::string>& deviceKey,
                                       const Uuid& projectId, const std::optional<Uuid>& planItemId,
                                       Instant startedAt, Instant endedAt,
                                       const std::optional<std::string>& note,
                                       const std::optional<std::string>& startZone, Instant now) {
    // An added entry is never running: archived targets and finished to-dos
    // are fine, and no to-do of another project is exempt.
    checkedTarget(db, projectId, planItemId, false, std::nullopt);
    // Creation and update time are both `now`, whatever span the entry covers, so an entry added
    // today for last week still counts as created today.
    TimeEntry entry;
    entry.id = Uuid::random();
    entry.projectId = projectId;
    entry.planItemId = planItemId;
    entry.startedAt = startedAt;
    entry.endedAt = endedAt;
    entry.note = trimmedNote(note);
    entry.deviceKey = deviceKey;
    entry.startZone = startZone;
    entry.createdAt = now;
    entry.updatedAt = now;
    ActionScope::scope(db, ActionKind::entryAdd, [&] { insertRecord(db, entry); });
    return entry;
}

TimeEntry TimeEntryService::addInWrite(AppDatabase& app, const Uuid& projectId,
                                       const std::optional<Uuid>& planItemId, Instant startedAt,
                                       Instant endedAt, const std::optional<std::string>& note,
                                       const std::optional<std::string>& startZone, Instant now) {
    return addInWrite(app.writer(), app.deviceKey(), projectId, planItemId, startedAt, endedAt,
                      note, startZone, now);
}

TimeEntry TimeEntryService::add(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                                Instant startedAt, Instant endedAt,
                                const std::optional<std::string>& note,
                                const std::optional<std::string>& startZone, Instant now) const {
    // The times need nothing from the database, so a bad span is refused before a write is opened.
    // An entry is only checked against its project and to-do inside the write, where they cannot
    // change before the insert.
    if (auto refusal = EntryValidation::check(startedAt, endedAt, now)) {
        throw TimeEntryError(*refusal);
    }
    const std::optional<std::string> key = db_->deviceKey();
    Database& db = db_->writer();
    return db_->write([&] {
        return addInWrite(db, key, projectId, planItemId, startedAt, endedAt, note, startZone, now);
    });
}

namespace {

using Case = TimeEntryError::Case;

std::optional<TimeEntry> storedEntry(Database& db, const Uuid& id) {
    return fetchRecord<TimeEntry>(db, columnValue(id));
}

// The stretches clipped to a new start and end; an entry without any keeps none.
std::optional<std::string> refitted(const std::optional<std::string>& stretches, Instant start,
                                    std::optional<Instant> end) {
    // Entries without stretches leave early, so that no value stays no value instead of becoming
    // an encoded empty list.
    if (!stretches) return std::nullopt;
    return AgentStretch::encode(AgentStretch::fitted(AgentStretch::decode(stretches), start, end));
}

// A project counts as an agent's when its company has an agent set; the project row itself is not
// asked.
std::set<Uuid> agentProjectIds(Database& db) {
    std::set<Uuid> ids;
    for (const Row& row : db.query("SELECT project.id FROM project JOIN company ON company.id = "
                                   "project.companyId WHERE company.agent IS NOT NULL")) {
        ids.insert(row.uuid("id"));
    }
    return ids;
}

// One timer per target and machine: a restarted or moved running entry may
// not join another running entry of its own machine on the same target.
void checkOneTimer(Database& db, const std::optional<std::string>& heldKey, const TimeEntry& stored,
                   const Uuid& projectId, const std::optional<Uuid>& planItemId,
                   const Project& project) {
    const std::set<std::string> here = RunningTimers::thisMacKeys(db, heldKey);
    // An entry without a device key counts as this machine's own. Other keys are compared in
    // canonical form, so two spellings of one machine's key match.
    auto isHere = [&](const std::optional<std::string>& key) {
        return !key || here.contains(canonicalMachineKey(*key));
    };
    const bool entryIsHere = isHere(stored.deviceKey);
    // Reading the key is sound here: an entry that has none was already taken as local, so one
    // that is not local must have a key.
    const std::string machine =
        entryIsHere ? std::string() : canonicalMachineKey(*stored.deviceKey);
    for (const TimeEntry& other :
         RunningTimers::runningOnTarget(db, projectId, planItemId, stored.id)) {
        // A local entry conflicts with any local one, keyless ones included. An entry of another
        // machine conflicts only with entries carrying that same machine's key; a keyless one is
        // passed over, since it belongs here. Timers of two different machines may therefore run
        // side by side on one target.
        const bool conflicts =
            entryIsHere ? isHere(other.deviceKey)
                        : other.deviceKey && canonicalMachineKey(*other.deviceKey) == machine;
        if (!conflicts) continue;
        // The error names what the timer sits on: the to-do's title when there is one and its row
        // is found, otherwise the project.
        std::string name = project.name;
        if (planItemId) {
            if (auto todo = fetchRecord<PlanItem>(db, columnValue(*planItemId))) name = todo->title;
        }
        throw TimeEntryError(Case::alreadyRunning, name);
    }
}

}  // namespace

// Saves an edit in stages: merge the edited fields with what is stored now, check the times, check
// the target, write the row, then bring the heartbeat in line. The order matters, as each check
// has to judge the merged values that will be saved and not the ones the editor sent.
void TimeEntryService::updateInWrite(Database& db, const std::optional<std::string>& heldKey,
                                     const EntryEdit& edit, Instant now) {
    ActionScope::scope(db, ActionKind::entryEdit, [&] {
        // Runs before the row is read, so that `found` includes whatever this stores on it. All
        // columns are written back further down, and a row read earlier would overwrite such
        // changes with old values.
        LinkCopies::adoptLinkCopy(db, edit.id);
        std::optional<TimeEntry> found = storedEntry(db, edit.id);
        if (!found) throw TimeEntryError(Case::notFound);
        TimeEntry entry = *found;
        const EntryFields stored(entry);

        EntryFields working(edit.projectId, edit.planItemId, edit.startedAt, edit.endedAt,
                            edit.note);
        // A caller that refuses stale edits gets an error instead of a merge. The comparison needs
        // the fields as edited, so it has to come before the merge replaces untouched ones with
        // stored values.
        if (edit.loaded && edit.refusingStale) {
            if (!EntryDraftState(*edit.loaded, stored).stale(working).empty()) {
                throw TimeEntryError(Case::changedMeanwhile);
            }
        }
        if (edit.loaded) {
            // What the user left alone takes what is stored now, so a stop, a
            // move or a note written meanwhile survives the save.
            const EntryFields& loaded = *edit.loaded;
            // A field equal to its loaded value was not edited. Say an entry was loaded as running
            // from 9:00, the user changes only the start to 8:45, and meanwhile it was stopped at
            // 10:00: the end was left alone and becomes 10:00, the start stays 8:45, and the stop
            // is kept.
            if (working.projectId == loaded.projectId) working.projectId = stored.projectId;
            if (working.planItemId == loaded.planItemId) working.planItemId = stored.planItemId;
            // Times are matched with sameTime, but it is the stored instant that is taken over,
            // exactly. The plain equality test for kept times below depends on that.
            if (EntryFields::sameTime(working.startedAt, loaded.startedAt)) {
                working.startedAt = stored.startedAt;
            }
            if (EntryFields::sameTime(working.endedAt, loaded.endedAt)) {
                working.endedAt = stored.endedAt;
            }
            // The typed note is trimmed before comparing, so added blanks alone are no edit. Blank
            // text against a missing note counts as untouched too, and a note written meanwhile
            // then stays.
            const std::optional<std::string> typed = trimmedNote(edit.note);
            if ((typed && typed == loaded.note) || (!typed && !loaded.note)) {
                working.note = stored.note;
            }
        }

        Instant checkNow = now;
        // With keepingStop, an edit without an end does not restart a stopped entry; it takes the
        // stored end. If the new start lies past it, the end moves up to the start: start 10:30
        // with a stored end of 10:00 gives 10:30 to 10:30, which the check then judges as a span
        // of no length. The check's clock is raised to the stored end, so that an end already on
        // record is not held to be in the future.
        if (edit.keepingStop && !working.endedAt && entry.endedAt) {
            working.endedAt = std::max(working.startedAt, *entry.endedAt);
            checkNow = std::max(now, *entry.endedAt);
        }
        // Unchanged times are not checked again, so an entry whose stored times would no longer
        // pass can still get a new note or project.
        const bool timesKept =
            working.startedAt == entry.startedAt && working.endedAt == entry.endedAt;
        if (!timesKept) {
            if (auto refusal =
                    EntryValidation::check(working.startedAt, working.endedAt, checkNow)) {
                throw TimeEntryError(*refusal);
            }
        }

        bool staysAgentTime = false;
        if (entry.isAgentTime()) {
            // Agent time may move between agent projects, never to the user's own.
            if (working.projectId != entry.projectId &&
                !agentProjectIds(db).contains(working.projectId)) {
                throw TimeEntryError(Case::agentTimeStays);
            }
            // An agent's running entry that keeps running is no timer the user leaves behind, so
            // the archived, finished and one-timer checks do not apply to it. A stopped agent
            // entry whose end is removed does not qualify; it is refused after the save.
            staysAgentTime = entry.isRunning() && !working.endedAt;
        }
        const bool leftRunning = !working.endedAt && !staysAgentTime;
        // The to-do the entry had before the edit is passed as the one it may keep, even if it
        // belongs to another project.
        const Project project =
            checkedTarget(db, working.projectId, working.planItemId, leftRunning, entry.planItemId);
        if (leftRunning) {
            checkOneTimer(db, heldKey, entry, working.projectId, working.planItemId, project);
        }

        // Has to be read before the end is overwritten below, as it decides what happens to the
        // heartbeat.
        const bool wasRunning = entry.isRunning();
        entry.projectId = working.projectId;
        entry.planItemId = working.planItemId;
        entry.startedAt = working.startedAt;
        entry.endedAt = working.endedAt;
        entry.note = trimmedNote(working.note);
        // An edit that brings no zone leaves the recorded one in place instead of clearing it.
        if (edit.startZone) entry.startZone = edit.startZone;
        // The new start and end must be set on the entry first, since the stretches are cut to
        // them.
        entry.stretches = refitted(entry.stretches, entry.startedAt, entry.endedAt);
        entry.updatedAt = now;
        updateAllColumns(db, entry);

        // The heartbeat changes only when the running state does: stopping removes it, restarting
        // writes one. An edit that leaves the entry running keeps the existing heartbeat and its
        // time as they are.
        if (wasRunning && entry.endedAt) {
            deleteRecord<Heartbeat>(db, columnValue(entry.id));
        } else if (!wasRunning && !entry.endedAt) {
            // An edit never restarts an agent's own record; the save above
            // goes with the rolled-back write.
            if (entry.isAgentTime()) throw TimeEntryError(Case::agentTimeStays);
            // The restarted entry counts as alive from `now`. The insert turns into an update if a
            // heartbeat row for this entry is still there, so a leftover one is refreshed and does
            // not fail the save.
            const Heartbeat beat{entry.id, now};
            db.execute(
                "INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?) ON CONFLICT(entryId) "
                "DO UPDATE SET lastAliveAt = excluded.lastAliveAt",
                beat.toColumns());
        }
    });
}

void TimeEntryService::update(const EntryEdit& edit, Instant now,
                              const Calendar& /*calendar*/) const {
    const std::optional<std::string> key = db_->deviceKey();
    Database& db = db_->writer();
    db_->write([&] { updateInWrite(db, key, edit, now); });
}

// Places a copy of equal length directly after the original: 9:00 to 9:30 yields 9:30 to 10:00.
// The copy has to pass the same time check as an added entry, so at 9:45 this one is refused for
// ending in the future. A running entry has no length yet and cannot be copied.
TimeEntry TimeEntryService::duplicateInWrite(Database& db, const Uuid& id, Instant now) {
    return ActionScope::scope(db, ActionKind::entryDuplicate, [&] {
        LinkCopies::adoptLinkCopy(db, id);
        const std::optional<TimeEntry> found = storedEntry(db, id);
        if (!found) throw TimeEntryError(Case::notFound);
        if (!found->endedAt) throw TimeEntryError(Case::entryRunning);
        // The exact length, so that a copy of half a second that crosses into
        // the next whole second still counts as time.
        const Milliseconds length = *found->endedAt - found->startedAt;
        const Instant start = *found->endedAt;
        const Instant end = start + length;
        if (auto refusal = EntryValidation::check(start, end, now)) {
            // The general wording would speak of a start and end the user never typed, so the two
            // cases a copy commonly meets get errors of their own; the rest pass through
            // unchanged.
            switch (refusal->value) {
                case EntryValidation::Case::zeroLength:
                    throw TimeEntryError(Case::nothingToCopy);
                case EntryValidation::Case::futureEnd:
                    throw TimeEntryError(Case::copyEndsInFuture);
                default:
                    throw TimeEntryError(*refusal);
            }
        }
        // Starts from the whole row, so that whatever is not reset below, such as the project,
        // to-do, note and device key, carries over.
        TimeEntry copy = *found;
        copy.id = Uuid::random();
        copy.startedAt = start;
        copy.endedAt = end;
        // Stretches are shifted by seconds while instants count milliseconds. For a half-hour
        // entry the distance is 1,800,000 ms, or 1800.0; dividing as a double keeps fractions of a
        // second.
        const double shift = static_cast<double>((start - found->startedAt).count()) / 1000.0;
        copy.stretches = AgentStretch::encode(
            AgentStretch::shifted(AgentStretch::decode(found->stretches), shift));
        // Cut to the copy's bounds after the shift; done before it, the stretches would still lie
        // in the original's span and be clipped away.
        copy.stretches = refitted(copy.stretches, start, end);
        // The duplicate is an entry in its own right, even when the original was a link copy.
        copy.linkCopy = false;
        copy.copiesFrozen = false;
        copy.createdAt = now;
        copy.updatedAt = now;
        insertRecord(db, copy);
        return copy;
    });
}

TimeEntry TimeEntryService::duplicate(const Uuid& id, Instant now) const {
    Database& db = db_->writer();
    return db_->write([&] { return duplicateInWrite(db, id, now); });
}

// Cuts a finished entry in two at `at`, or near its middle when none is given. The first part
// keeps the id and row of the original, so what refers to the entry now refers to the earlier
// part; the second is a new row with a new id. They meet at the cut, so no time is lost or counted
// twice.
std::pair<TimeEntry, TimeEntry> TimeEntryService::splitInWrite(Database& db, const Uuid& id,
                                                               std::optional<Instant> at,
                                                               Instant now) {
    return ActionScope::scope(db, ActionKind::entrySplit, [&] {
        LinkCopies::adoptLinkCopy(db, id);
        const std::optional<TimeEntry> found = storedEntry(db, id);
        if (!found) throw TimeEntryError(Case::notFound);
        if (!found->endedAt) throw TimeEntryError(Case::entryRunning);
        // The limits are judged in whole seconds, while the cut itself is made on exact instants.
        const Instant start = wholeSecond(found->startedAt);
        const Instant end = wholeSecond(*found->endedAt);
        Instant cut;
        if (!at) {
            // Half is rounded down to full seconds: 9:00:00 to 9:00:05 gives 2.5 s, so 2 s, and a
            // cut at 9:00:02. An entry of one second has a half of 0 and is refused; two seconds
            // is the shortest that splits.
            const auto half = std::chrono::floor<std::chrono::seconds>((end - start) / 2);
            if (half < std::chrono::seconds{1}) throw TimeEntryError(Case::tooShortToSplit);
            // Added to the exact start, so the first part lasts a whole number of seconds even
            // when the start has a fraction: 9:00:00.400 plus 2 s cuts at 9:00:02.400.
            cut = found->startedAt + half;
        } else {
            const Instant point = wholeSecond(*at);
            // Both parts must keep at least a second. For 9:00:00 to 9:00:05 the cut may fall from
            // 9:00:01 to 9:00:04; for a one-second entry no point qualifies.
            if (point < start + std::chrono::seconds{1} || point > end - std::chrono::seconds{1}) {
                throw TimeEntryError(Case::splitOutsideEntry);
            }
            cut = *at;
        }
        TimeEntry second = *found;
        second.id = Uuid::random();
        second.startedAt = cut;
        second.stretches = refitted(found->stretches, cut, found->endedAt);
        second.linkCopy = false;
        second.createdAt = now;
        second.updatedAt = now;

        // Built from `found` again, so both parts take their share of the full set of stretches
        // and not of one already cut.
        TimeEntry first = *found;
        first.endedAt = cut;
        first.stretches = refitted(found->stretches, found->startedAt, cut);
        first.updatedAt = now;
        updateAllColumns(db, first);
        insertRecord(db, second);
        return std::make_pair(first, second);
    });
}

std::pair<TimeEntry, TimeEntry> TimeEntryService::split(const Uuid& id, std::optional<Instant> at,
                                                        Instant now) const {
    Database& db = db_->writer();
    return db_->write([&] { return splitInWrite(db, id, at, now); });
}

// Deletes the entries in one scope, so a list of many is a single action. An id without a row is
// no error, and an id listed twice finds nothing the second time.
void TimeEntryService::removeInWrite(Database& db, const std::vector<Uuid>& ids) {
    ActionScope::scope(db, ActionKind::entryDelete, [&] {
        for (const Uuid& id : ids) {
            // A heartbeat belongs to its entry by id, so it is cleared whether or not the entry is
            // running or still exists.
            deleteRecord<Heartbeat>(db, columnValue(id));
            const std::optional<TimeEntry> entry = storedEntry(db, id);
            // Deleting a copy of agent time alone would only see the time copied again.
            const std::optional<LinkCopies::DeleteSkip> skip =
                entry ? LinkCopies::skipOfDelete(db, *entry) : std::nullopt;
            if (skip) LinkCopies::skipPairInScope(db, *skip);
            // A link copy for which a skip was found is not deleted here but left to the skip of
            // its whole pair. Everything else is deleted directly, including a link copy without a
            // skip.
            if (!entry || !entry->linkCopy || !skip) deleteRecord<TimeEntry>(db, columnValue(id));
        }
    });
}

// Lists the entries that deleting `ids` would take with it beyond those named, so they can be
// shown beforehand. It follows the same two paths as a deletion: the link copies of an agent's
// entry, and the pieces of a skipped pair. It changes nothing.
std::vector<TimeEntry> TimeEntryService::removedAlongInRead(Database& db,
                                                            const std::vector<Uuid>& ids) {
    // Starts with the requested ids and grows with each entry found. An insert that succeeds
    // therefore means the entry was neither asked for nor listed before, which keeps the result
    // free of both.
    std::set<Uuid> named(ids.begin(), ids.end());
    std::set<std::pair<Uuid, Uuid>> pairs;
    std::vector<TimeEntry> along;
    for (const Uuid& id : ids) {
        const std::optional<TimeEntry> entry = storedEntry(db, id);
        if (!entry) continue;
        // Link copies are worked out from their source, an agent's entry, so they go when it
        // goes.
        if (!entry->linkCopy && entry->agentSession) {
            for (TimeEntry& copy :
                 fetchRecords<TimeEntry>(db, "\"copiedFromId\" = ? AND \"linkCopy\" = 1",
                                         {columnValue(entry->id)}, "\"startedAt\", \"id\"")) {
                if (named.insert(copy.id).second) along.push_back(std::move(copy));
            }
        }
        const std::optional<LinkCopies::DeleteSkip> skip = LinkCopies::skipOfDelete(db, *entry);
        // Several of the ids may be pieces of one pair; its copies are fetched for the first of
        // them only.
        if (!skip || !pairs.emplace(skip->pair.source, skip->pair.target).second) continue;
        for (TimeEntry& piece : LinkCopies::linkCopiesOf(db, skip->pair)) {
            if (named.insert(piece.id).second) along.push_back(std::move(piece));
        }
    }
    return along;
}

std::vector<TimeEntry> TimeEntryService::removedAlong(const std::vector<Uuid>& ids) const {
    Database& db = db_->writer();
    return db_->read([&] { return removedAlongInRead(db, ids); });
}

void TimeEntryService::remove(const std::vector<Uuid>& ids) const {
    Database& db = db_->writer();
    db_->write([&] { removeInWrite(db, ids); });
}

// Finds the entries on the same target that share time with the span and gives the shared part of
// each. For 9:00 to 10:00, an entry from 9:30 to 11:00 is reported as 9:30 to 10:00. A missing
// project or company yields an empty result, not an error.
EntryOverlaps TimeEntryService::overlapsInRead(Database& db, const Uuid& projectId,
                                               const std::optional<Uuid>& planItemId,
                                               Instant endToUse, Instant start,
                                               const std::optional<Uuid>& excluding, Instant now) {
    const std::optional<Project> project = fetchRecord<Project>(db, columnValue(projectId));
    if (!project) return EntryOverlaps::empty();
    const std::optional<Company> company =
        fetchRecord<Company>(db, columnValue(project->companyId));
    if (!company) return EntryOverlaps::empty();
    // Both comparisons are strict, so an entry that ends exactly where the span starts does not
    // match. A running entry has no end and matches on its start alone.
    std::string condition = "startedAt < ? AND (endedAt IS NULL OR endedAt > ?)";
    // The values follow the order of the question marks: the span's end is compared with the start
    // of the other entry, the span's start with its end. appendTarget is handed both strings of
    // the query together, so further conditions and values stay in step.
    std::vector<ColumnValue> values{columnValue(endToUse), columnValue(start)};
    RunningTimers::appendTarget(condition, values, projectId, planItemId, excluding);
    EntryOverlaps result;
    for (const TimeEntry& other : fetchRecords<TimeEntry>(db, condition, values, "startedAt, id")) {
        const Instant lower = std::max(other.startedAt, start);
        // A running entry is taken to reach up to `now`.
        const Instant upper = std::min(other.endedAt.value_or(now), endToUse);
        // Less than a second in common is ignored, so neighbours that touch with a few hundred
        // milliseconds are not reported. It also drops a running entry whose start lies after
        // `now`, for which the difference is negative.
        if (upper - lower < std::chrono::seconds{1}) continue;
        result.entries.push_back({other.id, InstantRange{lower, upper}});
    }
    if (result.entries.empty()) return EntryOverlaps::empty();
    result.companyName = company->name;
    result.projectName = project->name;
    if (planItemId) {
        if (auto todo = fetchRecord<PlanItem>(db, columnValue(*planItemId))) {
            result.planItemTitle = todo->title;
        }
    }
    return result;
}

EntryOverlaps TimeEntryService::overlaps(const std::optional<Uuid>& excluding,
                                         const Uuid& projectId,
                                         const std::optional<Uuid>& planItemId, Instant start,
                                         std::optional<Instant> end, Instant now) const {
    // A span without an end is taken up to `now`, as for a timer still running. If that leaves
    // nothing after the start, the answer is empty and no read is opened.
    const Instant endToUse = end.value_or(now);
    if (endToUse <= start) return EntryOverlaps::empty();
    Database& db = db_->writer();
    return db_->read(
        [&] { return overlapsInRead(db, projectId, planItemId, endToUse, start, excluding, now); });
}

}  // namespace quib
