// Naming the session's to-do: by the agent itself, or automatically from a prompt or the
// transcript, without ever overriding a name the agent or the user gave.
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "agents/AgentSessionService.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/RepositoryLink.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/QuibFold.hpp"
#include "services/AgentService.hpp"

namespace quib {

namespace {

// Both public methods open their outer scope with these settings, as do the nested rename and
// delete. The refile inside attach passes none.
ScopeSettings backgroundScope() {
    ScopeSettings settings;
    settings.background = true;
    return settings;
}

// The session's entries in its project, running or finished.
std::vector<TimeEntry> sessionEntries(Database& db, const AgentSession& session,
                                      const Uuid& projectId) {
    // Both conditions matter: entries the session has in another project are neither moved by
    // attach nor looked at by autoName.
    return fetchRecords<TimeEntry>(db, "\"agentSession\" = ? AND \"projectId\" = ?",
                                   {columnValue(session.session), columnValue(projectId)},
                                   "\"startedAt\"");
}

// Whether the to-do is this session's alone: made by it and used by nothing else.
bool ownsToDo(Database& db, const PlanItem& todo, const AgentSession& session) {
    // An empty madeToDo equals no id, so a session that made nothing stops here without a query.
    if (session.madeToDo != todo.id) return false;
    if (db.scalarInteger("SELECT COUNT(*) FROM agent_session WHERE planItemId = ? AND session <> ?",
                         {columnValue(todo.id), columnValue(session.session)}) > 0) {
        return false;
    }
    // The NULL test has to be written out: in SQL, NULL <> 'x' is not true, so entries that belong
    // to no agent session would otherwise go uncounted and the to-do would look unshared.
    return db.scalarInteger(
               "SELECT COUNT(*) FROM time_entry WHERE planItemId = ? AND "
               "(agentSession IS NULL OR agentSession <> ?)",
               {columnValue(todo.id), columnValue(session.session)}) == 0;
}

// Puts the session and its entries in the project onto the to-do, saves the session, and
// deletes a to-do the session made and left when nothing refers to it any more.
void attach(Database& db, AgentSession& session, const PlanItem& todo, bool created,
            const Uuid& projectId, Instant now) {
    // Taken before madeToDo is overwritten below, because the clean-up at the end still needs the
    // earlier id.
    std::optional<Uuid> oldMade = session.madeToDo;
    session.planItemId = todo.id;
    // Ownership follows the to-do. A session that made A and moves to an existing B ends with
    // madeToDo empty; if it moves to a newly created C, madeToDo becomes C. In both cases A
    // becomes a candidate for deletion.
    if (created || oldMade == todo.id) {
        session.madeToDo = todo.id;
    } else {
        session.madeToDo.reset();
    }
    for (TimeEntry& entry : sessionEntries(db, session, projectId)) {
        // Entries already in place are skipped, so they keep their updatedAt and log no refile.
        if (entry.planItemId == todo.id) continue;
        entry.planItemId = todo.id;
        entry.updatedAt = now;
        ActionScope::scope(db, ActionKind::entryRefile, [&] { updateRecord(db, entry); });
    }
    // Has to come after the entries are moved and before the counts below: until the row is saved,
    // agent_session still points at the old to-do and the second count would keep it from being
    // deleted.
    AgentSessionService::save(db, session);
    if (oldMade && *oldMade != todo.id) {
        std::optional<PlanItem> left = fetchRecord<PlanItem>(db, columnValue(*oldMade));
        // A to-do that has since gone to another project is left alone, and one remaining time
        // entry or session of any origin is enough to keep it.
        if (left && left->projectId == projectId &&
            db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE planItemId = ?",
                             {columnValue(left->id)}) == 0 &&
            db.scalarInteger("SELECT COUNT(*) FROM agent_session WHERE planItemId = ?",
                             {columnValue(left->id)}) == 0) {
            ActionScope::scope(
                db, ActionKind::todoDelete,
                [&] { deleteRecord<PlanItem>(db, columnValue(left->id)); }, backgroundScope());
        }
    }
}

}  // namespace

// Gives nothing when the session is unknown, has no project, or its project is gone. The earlier
// titleSource is not looked at, so a second call by the agent replaces its first title. The
// lookup, refile and clean-up share one write.
std::optional<PlanItem> AgentSessionService::setToDo(const std::string& session,
                                                     std::string_view title, Instant now,
                                                     const Calendar& calendar) const {
    return db_->write([&]() -> std::optional<PlanItem> {
        Database& db = db_->writer();
        return ActionScope::scope(
            db, ActionKind::entryRefile,
            [&]() -> std::optional<PlanItem> {
                std::optional<AgentSession> row = fetchRecord<AgentSession>(db, columnValue(session));
                if (!row || !row->projectId) return std::nullopt;
                if (!fetchRecord<Project>(db, columnValue(*row->projectId))) return std::nullopt;
                Uuid projectId = *row->projectId;
                AgentService::FoundToDo found = AgentService::findOrMakeTodo(
                    db, title, projectId, DayKey::today(calendar, now), now);
                // These fields are set before attach because attach is what saves the row.
                // autoTitle is emptied since it holds only titles that autoName gave.
                row->seenAt = now;
                row->titleSource = AgentTitleSource::agent;
                row->autoTitle.reset();
                attach(db, *row, found.item, found.created, projectId, now);
                return found.item;
            },
            backgroundScope());
    });
}

// Returns a to-do only when the session was attached to one or its to-do was renamed. An empty
// result can still have saved the row, for instance when the user is found to have taken over, so
// it does not mean that nothing was written.
std::optional<PlanItem> AgentSessionService::autoName(const std::string& session,
                                                      std::string_view title,
                                                      AgentTitleSource source, Instant now,
                                                      const Calendar& calendar) const {
    // The source and the cleaned title are checked before the write begins, so an unusable title
    // opens no transaction.
    if (!isQuibs(source)) return std::nullopt;
    std::string newTitle = AgentService::cleanTitle(title);
    if (newTitle.empty()) return std::nullopt;
    return db_->write([&]() -> std::optional<PlanItem> {
        Database& db = db_->writer();
        return ActionScope::scope(
            db, ActionKind::todoAutoname,
            [&]() -> std::optional<PlanItem> {
                std::optional<AgentSession> found = fetchRecord<AgentSession>(db, columnValue(session));
                if (!found || !found->projectId) return std::nullopt;
                AgentSession& row = *found;
                Uuid projectId = *row.projectId;
                std::optional<Project> project = fetchRecord<Project>(db, columnValue(projectId));
                if (!project || project->isArchived) return std::nullopt;
                // Only a company that is found and archived stops the naming; a missing company
                // record does not.
                if (std::optional<Company> company =
                        fetchRecord<Company>(db, columnValue(project->companyId));
                    company && company->isArchived) {
                    return std::nullopt;
                }
                if (row.repository) {
                    std::optional<RepositoryLink> link = AgentService::rule(db, *row.repository);
                    if (link && link->isIgnored) return std::nullopt;
                }

                // autoTitle is copied from the to-do and not from newTitle, because a later call
                // compares it with the stored title to notice a rename by someone else.
                auto makeOrFind = [&]() -> std::optional<PlanItem> {
                    AgentService::FoundToDo made = AgentService::findOrMakeTodo(
                        db, newTitle, projectId, DayKey::today(calendar, now), now);
                    row.titleSource = source;
                    row.autoTitle = made.item.title;
                    attach(db, row, made.item, made.created, projectId, now);
                    return made.item;
                };
                // Clearing madeToDo gives up ownership: ownsToDo then fails and attach no longer
                // considers the to-do for deletion. planItemId stays as it is.
                auto userTakesOver = [&] {
                    row.titleSource = AgentTitleSource::user;
                    row.autoTitle.reset();
                    row.madeToDo.reset();
                    save(db, row);
                };

                std::optional<PlanItem> current;
                if (row.planItemId) {
                    current = fetchRecord<PlanItem>(db, columnValue(*row.planItemId));
                    // The to-do was deleted while the session still pointed at it. That counts as
                    // the user's decision, so the row is marked as theirs and no replacement is
                    // made.
                    if (!current) {
                        row.planItemId.reset();
                        row.madeToDo.reset();
                        row.autoTitle.reset();
                        row.titleSource = AgentTitleSource::user;
                        save(db, row);
                        return std::nullopt;
                    }
                    // The to-do now belongs to another project, so the session is treated as if it
                    // had never been named. Emptying titleSource is what lets it through the next
                    // check. Nothing is saved here; the change lasts only if a later step saves
                    // the row.
                    if (current->projectId != projectId) {
                        current.reset();
                        row.planItemId.reset();
                        row.madeToDo.reset();
                        row.titleSource.reset();
                        row.autoTitle.reset();
                    }
                }
                // Without a source, a session that has a to-do is left alone and one without can
                // get its first name. Once Quib has named it, only a transcript title goes on:
                // after a prompt gave the name, a second prompt stops here.
                if (!row.titleSource) {
                    if (current) return std::nullopt;
                } else if (!isQuibs(*row.titleSource)) {
                    return std::nullopt;
                } else if (source != AgentTitleSource::transcript) {
                    return std::nullopt;
                }

                std::vector<TimeEntry> entries = sessionEntries(db, row, projectId);
                // With no to-do and no time recorded there is nothing to name, and going on would
                // create an empty to-do.
                if (!current && entries.empty()) return std::nullopt;
                std::optional<Uuid> currentId;
                if (current) currentId = current->id;
                // Each entry must sit where the session points, or have no to-do when the session
                // has none. With the session on A and entries on A, A and B, the third shows a
                // refile by hand, and naming stops for good.
                for (const TimeEntry& entry : entries) {
                    if (entry.planItemId != currentId) {
                        userTakesOver();
                        return std::nullopt;
                    }
                }
                if (!current) return makeOrFind();

                // From here on there is a current to-do and the source is transcript. A title
                // other than the one Quib stored, or no stored title, means somebody else named
                // it.
                if (row.autoTitle != current->title) {
                    userTakesOver();
                    return std::nullopt;
                }
                if (current->title == newTitle) {
                    if (row.titleSource != source) {
                        row.titleSource = source;
                        save(db, row);
                    }
                    return std::nullopt;
                }
                // Looked at before any rename, so that the session joins an open to-do of that
                // name instead of creating a twin. Attaching with created as false leaves the
                // match unowned, and the to-do left behind goes if nothing refers to it.
                std::vector<PlanItem> others = fetchRecords<PlanItem>(
                    db, "\"projectId\" = ? AND \"completedAt\" IS NULL AND \"id\" <> ?",
                    {columnValue(projectId), columnValue(current->id)}, "\"createdAt\"");
                if (std::optional<PlanItem> match = AgentService::todos(newTitle, others)) {
                    row.titleSource = source;
                    row.autoTitle = match->title;
                    attach(db, row, *match, false, projectId, now);
                    return match;
                }
                // Renaming in place is only for a to-do nobody else uses; otherwise other sessions
                // and hand-made entries would see their title change.
                if (ownsToDo(db, *current, row)) {
                    current->title = newTitle;
                    current->updatedAt = now;
                    ActionScope::scope(
                        db, ActionKind::todoAutoname, [&] { updateRecord(db, *current); },
                        backgroundScope());
                    row.titleSource = source;
                    // Must match the title just written, or the next call would take Quib's own
                    // rename for the user's.
                    row.autoTitle = newTitle;
                    save(db, row);
                    return current;
                }
                // On a shared to-do, a difference that folding ignores is no reason to move.
                // autoTitle still equals the unchanged title, so only the source is updated.
                if (QuibFold::fold(current->title) == QuibFold::fold(newTitle)) {
                    row.titleSource = source;
                    save(db, row);
                    return std::nullopt;
                }
                // The shared to-do keeps its title for its other users, and this session moves
                // with its entries to one called newTitle.
                return makeOrFind();
            },
            backgroundScope());
    });
}

}  // namespace quib
