/*
 * Writes to-dos and the tracked time attached to them inside database transactions, with each
 * change made in a named action scope. The instance methods open a write transaction on the shared
 * database; add, move, complete, remove and roll-over then hand over to a static step that a
 * caller already holding a transaction can run directly, while rename and reopen do their work in
 * place. Edits read the whole row, change it in memory and write all columns back, so the read and
 * the write must share one transaction. Ids with no to-do behind them end in a false answer, while
 * a bad title or an unusable project throws PlanItemError.
 */
#include "services/PlanItemService.hpp"

#include <limits>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/RecordAccess.hpp"
#include "model/CaseMapping.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/LinkCopies.hpp"
#include "services/RecordQueries.hpp"

namespace quib {

using PlanItemError = PlanItemService::PlanItemError;

namespace {

// Builds the wording for both the exception's fixed what() text and message(). The name is used
// for the archived case alone; the other cases ignore it.
std::string sentence(PlanItemError::Case kind, const std::string& name, const LevelNames& names) {
    using Level = LevelNames::Level;
    switch (kind) {
        case PlanItemError::Case::emptyTitle:
            return "A title is required.";
        case PlanItemError::Case::noSuchProject:
            return names.words(Level::project).singular + " no longer exists.";
        case PlanItemError::Case::archived:
            return name + " is archived, so " + names.inSentence(Level::todo, true) +
                   " cannot be added to it.";
    }
    return {};
}

// The user's running timers on the to-do, by start; agent time keeps running.
std::vector<TimeEntry> runningOn(Database& db, const Uuid& todoId) {
    std::vector<TimeEntry> found;
    for (TimeEntry& entry : RecordQueries::running(db)) {
        if (entry.planItemId == todoId) found.push_back(std::move(entry));
    }
    return found;
}

// Keeps the row sync's own triggers quiet while `work` runs, and always takes
// the marker away again in the same transaction, so it is never committed.
template <class Work>
auto withRowSyncMarker(Database& db, Work&& work) {
    // The replace form lets this succeed even when the key is already present.
    db.execute("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('applying', 1)");
    try {
        auto result = work();
        db.execute("DELETE FROM sync_state WHERE key = 'applying'");
        return result;
    } catch (...) {
        // A failing cleanup is swallowed here so that the rethrow below still carries the
        // exception thrown by the work.
        try {
            db.execute("DELETE FROM sync_state WHERE key = 'applying'");
        } catch (...) {
            // The work's own failure is the one worth reporting.
        }
        throw;
    }
}

}  // namespace

// The text of what() is fixed now, with the freelancer level names; the case and name are kept so
// that message() can word the same error again for other names.
PlanItemError::PlanItemError(Case kind, std::string name)
    : std::runtime_error(sentence(kind, name, LevelNames::freelancer())),
      case_(kind),
      name_(std::move(name)) {}

std::string PlanItemError::message(const LevelNames& names) const {
    return sentence(case_, name_, names);
}

std::string PlanItemService::requiredTitle(std::string_view title) {
    std::string trimmed = casemapping::trimWhitespaceAndNewlines(title);
    if (trimmed.empty()) throw PlanItemError(PlanItemError::Case::emptyTitle);
    return trimmed;
}

std::int64_t PlanItemService::nextOrder(Database& db, const Uuid& projectId) {
    const DatabaseValue largest = db.scalar(
        "SELECT MAX(sortOrder) FROM plan_item WHERE projectId = ?", {columnValue(projectId)});
    // MAX over no rows is NULL, so a project without to-dos starts at 1. With orders 1, 2 and 5
    // the answer is 6: gaps are not filled.
    if (isNull(largest)) return 1;
    const std::int64_t value = std::get<std::int64_t>(largest);
    // Adding one to the largest 64-bit value would be signed overflow, so it is refused before the
    // addition.
    if (value == std::numeric_limits<std::int64_t>::max()) {
        throw std::overflow_error("That list of to-dos cannot take another one.");
    }
    return value + 1;
}

Project PlanItemService::projectTakingTodos(Database& db, const Uuid& projectId) {
    std::optional<Project> project = fetchRecord<Project>(db, columnValue(projectId));
    if (!project) throw PlanItemError(PlanItemError::Case::noSuchProject);
    if (project->isArchived) throw PlanItemError(PlanItemError::Case::archived, project->name);
    const std::optional<Company> company =
        fetchRecord<Company>(db, columnValue(project->companyId));
    // The company is looked at only once the project itself has passed, so when both are archived
    // the error names the project. A project whose company row is not found is accepted.
    if (company && company->isArchived) {
        throw PlanItemError(PlanItemError::Case::archived, company->name);
    }
    return std::move(*project);
}

PlanItem PlanItemService::addInWrite(Database& db, const std::string& title, const Uuid& projectId,
                                     const DayKey& day, Instant now) {
    // Called for its refusals, the returned project being unused. It comes before the scope opens,
    // so a refused project leaves nothing written.
    projectTakingTodos(db, projectId);
    PlanItem item;
    item.id = Uuid::random();
    item.projectId = projectId;
    item.title = title;
    item.plannedDay = day.string();
    item.sortOrder = nextOrder(db, projectId);
    item.createdAt = now;
    item.updatedAt = now;
    ActionScope::scope(db, ActionKind::todoCreate, [&] { insertRecord(db, item); });
    return item;
}

PlanItem PlanItemService::add(std::string_view title, const Uuid& projectId, const DayKey& day,
                              Instant now) const {
    // Checked before the transaction starts, so an empty title fails without touching the
    // database.
    const std::string trimmed = requiredTitle(title);
    Database& db = db_->writer();
    return db_->write([&] { return addInWrite(db, trimmed, projectId, day, now); });
}

bool PlanItemService::rename(const Uuid& id, std::string_view title, Instant now) const {
    const std::string trimmed = requiredTitle(title);
    Database& db = db_->writer();
    return db_->write([&] {
        std::optional<PlanItem> item = fetchRecord<PlanItem>(db, columnValue(id));
        if (!item) return false;
        item->title = trimmed;
        item->updatedAt = now;
        ActionScope::scope(db, ActionKind::todoRename, [&] { updateAllColumns(db, *item); });
        return true;
    });
}

bool PlanItemService::moveInWrite(Database& db, const Uuid& id, const Uuid& projectId,
                                  Instant now) {
    std::optional<PlanItem> item = fetchRecord<PlanItem>(db, columnValue(id));
    if (!item) return false;
    // Already there counts as success, and nothing is written: the to-do keeps its place in the
    // order and its updatedAt.
    if (item->projectId == projectId) return true;
    if (!storedKey<Project>(db, columnValue(projectId))) {
        throw PlanItemError(PlanItemError::Case::noSuchProject);
    }
    item->projectId = projectId;
    // The stored row still belongs to the old project at this point, so the to-do does not count
    // itself. If the new project's largest order is 4, it gets 5.
    item->sortOrder = nextOrder(db, projectId);
    item->updatedAt = now;
    // The to-do's entries stay on the project they were tracked on.
    ActionScope::scope(db, ActionKind::todoMove, [&] { updateAllColumns(db, *item); });
    return true;
}

bool PlanItemService::move(const Uuid& id, const Uuid& projectId, Instant now) const {
    Database& db = db_->writer();
    return db_->write([&] { return moveInWrite(db, id, projectId, now); });
}

bool PlanItemService::setCompletedInWrite(Database& db, const Uuid& id, bool completed, Instant now,
                                          const Calendar& calendar) {
    ScopeSettings settings;
    // Time entries stopped by completing are recorded as entry stops rather than under the to-do's
    // own action kind.
    settings.kinds[LoggedTable::timeEntry] = ActionKind::entryStop;
    // Looked up before the scope opens, so a to-do that is gone logs no empty group.
    if (!fetchRecord<PlanItem>(db, columnValue(id))) return false;
    ActionScope::scope(
        db, completed ? ActionKind::todoComplete : ActionKind::todoReopen,
        [&] {
            std::optional<PlanItem> item = fetchRecord<PlanItem>(db, columnValue(id));
            if (!item) return;
            if (completed) {
                item->completedAt = now;
                // The day depends on the calendar passed in: the same instant can fall on
                // different days in different time zones.
                item->plannedDay = DayKey(now, calendar).string();
                CompanyService::stopEntries(db, runningOn(db, item->id), now);
            } else {
                item->completedAt.reset();
            }
            item->updatedAt = now;
            updateAllColumns(db, *item);
        },
        settings);
    return true;
}

bool PlanItemService::setCompleted(const Uuid& id, bool completed, Instant now,
                                   const Calendar& calendar) const {
    Database& db = db_->writer();
    return db_->write([&] { return setCompletedInWrite(db, id, completed, now, calendar); });
}

bool PlanItemService::reopen(const Uuid& id, const DayKey& day, Instant now) const {
    Database& db = db_->writer();
    return db_->write([&] {
        std::optional<PlanItem> item = fetchRecord<PlanItem>(db, columnValue(id));
        if (!item) return false;
        item->completedAt.reset();
        // Days are compared as text, which relies on their strings sorting in calendar order. A
        // to-do planned for a later day keeps that day.
        if (item->plannedDay < day.string()) item->plannedDay = day.string();
        item->updatedAt = now;
        ActionScope::scope(db, ActionKind::todoReopen, [&] { updateAllColumns(db, *item); });
        return true;
    });
}

void PlanItemService::removeInWrite(Database& db, const Uuid& id, Instant now) {
    // The order of steps matters: link copies must be adopted before the detaching update, which
    // skips rows still marked as copies, and the to-do is deleted last, once its ordinary entries
    // no longer point at it.
    ActionScope::scope(db, ActionKind::todoDelete, [&] {
        // The to-do's link copies stay, like its other entries: made ordinary first, they
        // lose the to-do with the others below.
        LinkCopies::adoptLinkCopies(db, id);
        // Each running timer is stopped in a nested scope of its own. An agent's running entry is
        // not in this list, so it is detached below without being stopped.
        for (const TimeEntry& entry : runningOn(db, id)) {
            ActionScope::scope(db, ActionKind::entryStop,
                               [&] { CompanyService::stopEntries(db, {entry}, now); });
        }
        ActionScope::scope(db, ActionKind::entryUnlink, [&] {
            db.execute(
                "UPDATE time_entry SET planItemId = NULL, updatedAt = ? WHERE planItemId = ? AND "
                "linkCopy = 0",
                {columnValue(now), columnValue(id)});
        });
        deleteRecord<PlanItem>(db, columnValue(id));
    });
}

void PlanItemService::remove(const Uuid& id, Instant now) const {
    Database& db = db_->writer();
    db_->write([&] { removeInWrite(db, id, now); });
}

std::int64_t PlanItemService::rolloverInWrite(Database& db, const DayKey& day) {
    // The marker surrounds the entire scope, so it is still set while the scope finishes, and is
    // removed afterwards.
    return withRowSyncMarker(db, [&] {
        ScopeSettings settings;
        settings.background = true;
        return ActionScope::scope(
            db, ActionKind::todoRollover,
            [&] {
                // Only open to-dos from earlier days match, and updatedAt is left as it was.
                // Rolling to the 5th moves one planned on the 3rd, but not those on the 5th or
                // 7th.
                db.execute(
                    "UPDATE plan_item SET plannedDay = ? WHERE completedAt IS NULL AND "
                    "plannedDay < ?",
                    {day.string(), day.string()});
                // Read straight after the update, before the marker's DELETE runs as a further
                // statement, so that the count is of moved to-dos.
                return db.changes();
            },
            settings);
    });
}

std::int64_t PlanItemService::rollover(const DayKey& day) const {
    Database& db = db_->writer();
    return db_->write([&] { return rolloverInWrite(db, day); });
}

}  // namespace quib
