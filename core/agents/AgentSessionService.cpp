/*
 * Turns the events of agent sessions into time entries. An event loads the session's row, works
 * out the session's own time from the boot clock, settles the process or an entry that is over,
 * then changes the entry and saves the row; prompts and turn ends finish by reconciling the other
 * sessions. The row's entryId links it to its running entry and is changed in memory first, so
 * closing an entry must be followed by a save. The reading check and the writing pass both take a
 * session's end from endOf, which keeps them in agreement.
 */
#include "agents/AgentSessionService.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "agents/AgentRules.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/RepositoryLink.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "services/AgentService.hpp"

namespace quib {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

constexpr Milliseconds rule(double value) { return AgentRules::span(value); }

ScopeSettings background() {
    ScopeSettings settings;
    settings.background = true;
    return settings;
}

std::optional<TimeEntry> entryWithId(Database& db, const std::optional<Uuid>& id) {
    // Holding no id and holding the id of a gone entry give the same answer, so callers need only
    // one test.
    if (!id) return std::nullopt;
    return fetchRecord<TimeEntry>(db, columnValue(*id));
}

std::optional<AgentSession> sessionRow(Database& db, const std::string& session) {
    return fetchRecord<AgentSession>(db, columnValue(session));
}

std::vector<AgentSession> sessionsWithEntries(Database& db) {
    // Callers dereference entryId without a check and rely on this condition for it.
    return fetchRecords<AgentSession>(db, "\"entryId\" IS NOT NULL");
}

// The entries the sessions hold, by id, in one read; a row that keeps its id as text is
// looked up by itself. A gone entry is missing.
std::map<Uuid, TimeEntry> heldEntries(Database& db, const std::vector<AgentSession>& sessions) {
    std::vector<ColumnValue> ids;
    for (const AgentSession& row : sessions) ids.push_back(columnValue(*row.entryId));
    std::map<Uuid, TimeEntry> held;
    for (TimeEntry& entry : fetchRecordsIn<TimeEntry>(db, "id", ids)) {
        // The id is copied out first, because the entry is moved from in the same call that needs
        // its key.
        Uuid id = entry.id;
        held.emplace(id, std::move(entry));
    }
    for (const AgentSession& row : sessions) {
        if (held.contains(*row.entryId)) continue;
        if (std::optional<TimeEntry> entry = entryWithId(db, row.entryId)) {
            held.emplace(*row.entryId, std::move(*entry));
        }
    }
    return held;
}

void updateEntry(Database& db, ActionKind kind, const TimeEntry& entry) {
    ActionScope::scope(db, kind, [&] { updateRecord(db, entry); });
}

bool isIgnored(Database& db, const std::string& repository) {
    std::optional<RepositoryLink> link = AgentService::rule(db, repository);
    return link && link->isIgnored;
}

// Whether the boot clock tells how long ago the session's last sign of life was: it was read
// with the sign, on this boot, and has not gone back since.
bool onSignsBoot(const AgentSession& session, const std::optional<BootTime>& clock) {
    return clock && session.seenBootMillis && session.seenBoot == clock->boot &&
           Milliseconds(*session.seenBootMillis) <= clock->sinceBoot;
}

// How far the session's own time stands from the wall clock now: none while the two agree or
// where the boot clock cannot tell.
std::optional<Milliseconds> shiftOf(const AgentSession& session,
                                    const std::optional<BootTime>& clock, Instant now) {
    if (!onSignsBoot(session, clock)) return std::nullopt;
    const Milliseconds since = clock->sinceBoot - Milliseconds(*session.seenBootMillis);
    // Example: the last sign was at 10:00 and the boot clock has run one minute since, but the
    // wall clock reads 11:01. The session's own time is 10:01, so the shift is minus one hour.
    const Milliseconds shift = session.seenAt + since - now;
    // Small differences count as none, so that own time is then exactly the wall clock's now.
    if (std::chrono::abs(shift) <= AgentSessionService::clocksAgree) return std::nullopt;
    return shift;
}

// The newest sign of life of a working session: when it was, on the session's own time, and
// how long ago.
struct Sign {
    Instant at;
    Milliseconds silence;
};

Sign lastSign(const AgentSession& session, const AgentPresence& presence, Instant now) {
    const std::optional<Instant> written = presence.lastWrite(session);
    const std::optional<BootTime> clock = presence.bootClock();
    if (!onSignsBoot(session, clock)) {
        // Where the boot clock does not tell, the wall clock does, never later than now.
        const Instant at =
            std::min(now, std::max(session.seenAt, written.value_or(session.seenAt)));
        return {at, now - at};
    }
    // The last event is placed on the boot clock exactly. The transcript's write is known by
    // the wall clock only: read through the offset between the clocks at that event and
    // through today's, it is the later of the two, since a step of the wall clock may have
    // come before the write or after it; never later than now.
    const Milliseconds bootNow = clock->sinceBoot;
    const Milliseconds seenOnBoot(*session.seenBootMillis);
    const Milliseconds offsetThen = session.seenAt.time_since_epoch() - seenOnBoot;
    const Milliseconds offsetNow = now.time_since_epoch() - bootNow;
    Instant at = session.seenAt;
    Milliseconds latest = seenOnBoot;
    if (written) {
        // Example: the last event was at 10:00 with the boot clock at 1:00, so the offset was
        // 9:00. The wall clock then jumped an hour ahead and now reads 11:30 at boot 1:30, an
        // offset of 10:00. A write stamped 11:20 is read with the smaller offset as 2:20 and
        // capped to 1:30, so the silence is zero and, the clocks having parted, the sign lands at
        // 10:30 on the session's own time.
        const Milliseconds writeOnBoot =
            std::min(bootNow, written->time_since_epoch() - std::min(offsetThen, offsetNow));
        if (writeOnBoot > latest) {
            latest = writeOnBoot;
            // Without the cap a transcript dated in the future would carry the sign along to that
            // date.
            const Instant cap(bootNow + std::max(offsetThen, offsetNow));
            at = std::max(at, std::min(*written, cap));
        }
    }
    // A session whose own time has left the wall clock has the sign where the boot clock puts
    // it after the last event; else the time recorded before the sign stays, wherever the wall
    // clock now stands.
    if (shiftOf(session, clock, now)) at = session.seenAt + (latest - seenOnBoot);
    // The silence comes from the boot clock alone and cannot be negative: neither the event nor
    // the capped write lies past bootNow.
    return {at, bootNow - latest};
}

// Keeps a sign of life at `seenAt`, with where it falls on the boot clock when that can be
// read: without it a boot-clock reading of an earlier sign would make the silence too long.
void noteSeen(AgentSession& session, const AgentPresence& presence, Instant seenAt) {
    // These fields are what ownTime and lastSign measure from. A caller that still needs a time or
    // an end based on the old sign must work it out before this call.
    session.seenAt = seenAt;
    session.seenBoot.reset();
    session.seenBootMillis.reset();
    if (std::optional<BootTime> clock = presence.bootClock()) {
        session.seenBoot = clock->boot;
        session.seenBootMillis = clock->sinceBoot.count();
    }
}

// A fresh running agent entry.
TimeEntry newEntry(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                   const std::optional<std::string>& deviceKey, const std::string& agent,
                   const std::string& session, std::optional<std::string> stretches,
                   const std::optional<std::string>& startZone, Instant start, Instant now) {
    TimeEntry entry;
    entry.id = Uuid::random();
    entry.projectId = projectId;
    entry.planItemId = planItemId;
    entry.startedAt = start;
    entry.deviceKey = deviceKey;
    entry.agent = agent;
    entry.agentSession = session;
    entry.stretches = std::move(stretches);
    entry.startZone = startZone;
    // The start may stand on the session's own time; these two are kept on the wall clock.
    entry.createdAt = entry.updatedAt = now;
    return entry;
}

// The to-do and what is known of its title go together: title facts left behind would describe a
// to-do the session no longer has.
void clearToDo(AgentSession& session) {
    session.planItemId.reset();
    session.madeToDo.reset();
    session.titleSource.reset();
    session.autoTitle.reset();
}

bool archived(Database& db, const Company& company, const Project& project) {
    if (company.isArchived || project.isArchived) return true;
    // The project may sit under another company than the one just ensured.
    if (std::optional<Company> owner = fetchRecord<Company>(db, columnValue(project.companyId))) {
        return owner->isArchived;
    }
    // A company that cannot be found does not count as archived.
    return false;
}

}  // namespace

AgentSessionService::AgentSessionService(std::shared_ptr<AppDatabase> db,
                                         std::optional<std::string> startZone)
    : db_(std::move(db)), startZone_(std::move(startZone)) {}

// ---- shared steps --------------------------------------------------------------------

Instant AgentSessionService::ownTime(const AgentSession& session,
                                     const std::optional<BootTime>& clock, Instant now) {
    // The time by which a session's events are placed. A step of the wall clock leaves it running
    // on evenly from the last sign of life, and with no usable boot reading it is simply now.
    return now + shiftOf(session, clock, now).value_or(Milliseconds(0));
}

void AgentSessionService::save(Database& db, const AgentSession& session) {
    // Tries the update first and inserts when no row was there, so callers need not know whether
    // the session is new.
    if (!updateRecord(db, session)) insertRecord(db, session);
}

void AgentSessionService::closeEntry(Database& db, AgentSession& session, Instant at, Instant now) {
    // Ends the running entry at the given moment, or deletes it when nothing of it would remain.
    // An entry that is gone or already stopped is left as it is, but the row lets go of it in each
    // case. Only the row in memory changes here; the caller saves it.
    if (std::optional<TimeEntry> entry = entryWithId(db, session.entryId);
        entry && entry->isRunning()) {
        // An end before the start, as a late clock reading may give, becomes the start, and the
        // entry is then deleted below.
        Instant end = std::max(at, entry->startedAt);
        // Whole clock seconds are compared, not the length: 10:00:00.200 to 10:00:00.900 is
        // deleted, while 10:00:00.900 to 10:00:01.100 is kept.
        if (floor<seconds>(end) == floor<seconds>(entry->startedAt)) {
            ActionScope::scope(
                db, ActionKind::entryDelete,
                [&] { deleteRecord<TimeEntry>(db, columnValue(entry->id)); },
                background());
        } else {
            entry->endedAt = end;
            // Comes after the end is set, since the entry is all this step has to fit its
            // stretches to.
            AgentStretch::fitStretches(*entry);
            entry->updatedAt = now;
            updateEntry(db, ActionKind::entryStop, *entry);
        }
    }
    session.entryId.reset();
}

void AgentSessionService::adoptProcess(Database& db, AgentSession& session,
                                       const std::optional<AgentProcess>& process,
                                       const AgentPresence& presence, Instant now) {
    if (!process) return;
    // A session without a pid, whether new or ended before, takes the process as its own and keeps
    // its entry.
    bool same = !session.pid || process->isRecordedIn(session);
    // Another process took the session over. The entry goes on only if the recorded one is known
    // to be alive; an unknown liveness closes it just as a death does. This has to be asked before
    // recordIn replaces the process that isAlive looks up.
    if (!same && presence.isAlive(session) != std::optional<bool>(true)) {
        std::optional<TimeEntry> entry = entryWithId(db, session.entryId);
        if (entry && entry->isRunning()) {
            const Instant own = ownTime(session, presence.bootClock(), now);
            Instant at = own;
            if (session.state == AgentSessionState::waiting) {
                if (session.turnEndedAt) {
                    // Example: the turn ended at 10:00 and the new process appears at 11:00, so
                    // the entry ends at 10:05, the kept part of the wait. Appearing at 10:03, it
                    // ends the entry at 10:03.
                    at = std::min(own, std::max(*session.turnEndedAt + rule(AgentRules::waitKept),
                                                entry->startedAt));
                }
            } else {
                // A working session is credited up to its last sign of life only, since nothing
                // shows when the old process stopped.
                at = std::max(entry->startedAt, lastSign(session, presence, now).at);
            }
            closeEntry(db, session, at, now);
        }
    }
    process->recordIn(session);
}

std::optional<Instant> AgentSessionService::endOf(const AgentSession& session,
                                                  const TimeEntry& entry,
                                                  const AgentPresence& presence, Instant now,
                                                  bool knownAlive) {
    // A function, so the process table is asked only where the answer matters. Unknown liveness is
    // not taken for death.
    auto dead = [&] { return !knownAlive && presence.isAlive(session) == std::optional<bool>(false); };
    if (session.state == AgentSessionState::waiting) {
        if (!session.turnEndedAt) return std::nullopt;
        // The wait is measured on the session's own time: a step of the wall clock is no wait.
        const Instant own = ownTime(session, presence.bootClock(), now);
        // Example: with the turn ended at 10:00, the kept end is 10:05. An entry that began later
        // than that, such as one started at 10:07, cannot end before its own start and gets 10:07.
        Instant kept = std::max(*session.turnEndedAt + rule(AgentRules::waitKept), entry.startedAt);
        // Past the reply limit the entry ends whether the process lives or not: at 10:31 after a
        // turn end at 10:00 it ends at 10:05, while at exactly 10:30 it may still stay open.
        if (own - *session.turnEndedAt > rule(AgentRules::replyLimit)) return std::min(own, kept);
        // A caller that has just heard from the session skips the questions of death and idleness.
        if (knownAlive) return std::nullopt;
        if (dead()) return std::min(own, kept);
        // The idle time is asked last: it may cost a bus round trip.
        if (own >= kept) {
            // Asked only once the kept part is over, so the end returned never lies ahead of the
            // session's own time. An unknown idle time keeps the entry open.
            std::optional<double> idle = presence.idleSeconds();
            if (idle && *idle >= AgentRules::idleWhileWaiting) return kept;
        }
        return std::nullopt;
    }
    if (dead()) return std::max(lastSign(session, presence, now).at, entry.startedAt);
    if (presence.judgesSilence) {
        const Sign sign = lastSign(session, presence, now);
        // Strictly longer than the limit: a silence of exactly one hour goes on, one of 61 minutes
        // ends the entry back at the last sign, not now.
        if (sign.silence > rule(AgentRules::silentLimit)) {
            return std::max(sign.at, entry.startedAt);
        }
    }
    return std::nullopt;
}

void AgentSessionService::entryEnd(Database& db, AgentSession& session,
                                   const AgentPresence& presence, Instant now, bool knownAlive) {
    // Afterwards the row either holds a running entry or none, and callers read entryId to learn
    // which. Nothing is saved here.
    if (!session.entryId) return;
    std::optional<TimeEntry> entry = entryWithId(db, session.entryId);
    if (!entry || !entry->isRunning()) {
        session.entryId.reset();
        return;
    }
    if (std::optional<Instant> end = endOf(session, *entry, presence, now, knownAlive)) {
        closeEntry(db, session, *end, now);
    }
}

std::vector<AgentStretch> AgentSessionService::closeOpenStretches(
    const std::vector<AgentStretch>& stretches, Instant at) {
    std::vector<AgentStretch> closed;
    for (AgentStretch stretch : stretches) {
        if (!stretch.end) {
            // A stretch may be open with a start still ahead. After a prompt at 10:00 the
            // unattended one opens at 10:05: closing at 10:03 drops it, since it never began, and
            // closing at 10:08 keeps 10:05 to 10:08.
            if (stretch.start >= at) continue;
            stretch.end = at;
        }
        closed.push_back(stretch);
    }
    return closed;
}

Instant AgentSessionService::unattendedStart(const AgentSession& session, Instant at) {
    if (!session.promptedAt) return at;
    // With the last user prompt at 10:00, work resumed at 10:02 is unattended from 10:05, and work
    // resumed at 10:09 from 10:09 on. Without a known prompt it is unattended at once.
    return std::max(*session.promptedAt + rule(AgentRules::unattendedAfter), at);
}

std::vector<TimeEntry> AgentSessionService::reconcileSessions(
    Database& db, const AgentPresence& presence, Instant now,
    const std::optional<std::string>& leaveOut, const std::optional<std::string>& machineKey) {
    // Works in two passes: first the sessions that hold an entry, then the running agent entries
    // that no session holds. The first pass fills the kept set, which shields the entries that go
    // on from the second.
    std::vector<TimeEntry> changed;
    std::set<Uuid> kept;
    std::vector<AgentSession> sessions = sessionsWithEntries(db);
    // Every event passes here, and nearly always nothing has ended: the held entries are read
    // at once, and a session whose entry plainly runs on is passed over. An entry this loop
    // changed is read again.
    std::map<Uuid, TimeEntry> held = heldEntries(db, sessions);
    std::set<Uuid> touched;
    for (AgentSession& session : sessions) {
        if (leaveOut && session.session == *leaveOut) continue;
        Uuid had = *session.entryId;
        // An entry touched by an earlier session is not judged by the copy read before the loop,
        // which may show it running after it was closed; entryEnd reads it again.
        if (auto found = held.find(had); found != held.end() && !touched.contains(had) &&
                                         found->second.isRunning() &&
                                         !endOf(session, found->second, presence, now, false)) {
            kept.insert(had);
            continue;
        }
        touched.insert(had);
        entryEnd(db, session, presence, now, false);
        if (!session.entryId) {
            save(db, session);
            // A closed entry may have been deleted for being too short, so only one that still
            // exists is reported as changed.
            if (std::optional<TimeEntry> entry = fetchRecord<TimeEntry>(db, columnValue(had))) {
                changed.push_back(std::move(*entry));
            }
        } else {
            kept.insert(*session.entryId);
        }
    }
    // The left-out session is read from the database, so its caller must save the row first.
    // Otherwise an entry it has just started would look held by nobody and be stopped below.
    if (leaveOut) {
        if (std::optional<AgentSession> row = sessionRow(db, *leaveOut); row && row->entryId) {
            kept.insert(*row->entryId);
        }
    }
    for (TimeEntry& entry :
         fetchRecords<TimeEntry>(db, "\"endedAt\" IS NULL AND \"agentSession\" IS NOT NULL", {},
                                 "\"startedAt\"")) {
        if (kept.contains(entry.id)) continue;
        // Entries of another device are left to that device. Where this machine has no key, only
        // entries without one are handled.
        if (entry.deviceKey && (!machineKey || *entry.deviceKey != *machineKey)) continue;
        // With no session to ask, the entry's last update stands for its last sign of life:
        // started at 9:00, updated at 9:40 and found at 12:00, it ends at 9:40. The bounds keep
        // the end between the start and now.
        entry.endedAt = std::max(entry.startedAt, std::min(entry.updatedAt, now));
        AgentStretch::fitStretches(entry);
        entry.updatedAt = now;
        updateEntry(db, ActionKind::entryStop, entry);
        changed.push_back(std::move(entry));
    }
    return changed;
}

// ---- session start -------------------------------------------------------------------

std::optional<Project> AgentSessionService::opened(
    const Agent& agent, const std::string& session, const RepositoryIdentity& repository,
    const std::optional<std::string>& directory, const std::optional<AgentProcess>& process,
    const std::optional<std::string>& transcript, const AgentPresence& presence,
    Instant now) const {
    return db_->write([&]() -> std::optional<Project> {
        Database& db = db_->writer();
        return ActionScope::scope(db, ActionKind::entryStretch, [&]() -> std::optional<Project> {
            if (isIgnored(db, repository.key)) return std::nullopt;
            Company company = AgentService::ensureCompany(db, agent, now);
            Project project = AgentService::project(db, agent, repository, now);
            // No session row is written in this case, so later sightings and turn ends find none
            // and do nothing, unless a prompt makes one.
            if (archived(db, company, project)) return std::nullopt;

            AgentSession row = sessionRow(db, session).value_or(AgentSession{});
            // An empty session name marks a row that was not found. It gets a first sign at once,
            // so the own time below has something to start from.
            if (row.session.empty()) {
                row.session = session;
                row.agent = agent.id;
                row.state = AgentSessionState::waiting;
                row.createdAt = now;
                noteSeen(row, presence, now);
            }
            // Taken before noteSeen moves the sign it is measured from. The process is settled
            // before that as well, since closing an entry needs the old sign.
            const Instant at = ownTime(row, presence.bootClock(), now);
            row.agent = agent.id;
            row.repository = repository.key;
            if (directory) row.directory = directory;
            adoptProcess(db, row, process, presence, now);
            // While an entry runs, the session keeps the project that entry is booked on. Settling
            // the process above may have closed it, which frees the session to change projects
            // here.
            if (!row.entryId && row.projectId != project.id) {
                row.projectId = project.id;
                clearToDo(row);
            }
            if (transcript) row.transcript = transcript;
            noteSeen(row, presence, at);
            save(db, row);
            return project;
        });
    });
}

// ---- prompts -------------------------------------------------------------------------

std::optional<TimeEntry> AgentSessionService::prompted(
    const Agent& agent, const std::string& session, const RepositoryIdentity& repository,
    const std::optional<std::string>& directory, bool fromUser,
    const std::optional<std::string>& turn, const std::optional<AgentProcess>& process,
    const std::optional<std::string>& transcript, const AgentPresence& presence, Instant now,
    const std::optional<HookLaunch>& launch) const {
    return db_->write([&]() -> std::optional<TimeEntry> {
        Database& db = db_->writer();
        return ActionScope::scope(db, ActionKind::entryStretch, [&]() -> std::optional<TimeEntry> {
            AgentSession row = sessionRow(db, session).value_or(AgentSession{});
            if (row.session.empty()) {
                row.session = session;
                row.agent = agent.id;
                row.state = AgentSessionState::working;
                row.createdAt = now;
                noteSeen(row, presence, now);
            }
            // Read from the old sign of life, which the noteSeen below replaces.
            const Instant at = ownTime(row, presence.bootClock(), now);
            adoptProcess(db, row, process, presence, now);
            // With this presence only the reply limit can end the entry: liveness is taken as
            // known, and neither idleness nor silence is judged. It has no boot clock either, so
            // the session's own time is passed as now and is not shifted twice. A prompt 20
            // minutes after the turn end continues the entry; one after 31 minutes closes it at
            // five and starts another.
            entryEnd(db, row, AgentPresence::unknown(), at, true);

            row.agent = agent.id;
            row.repository = repository.key;
            if (directory) row.directory = directory;
            if (transcript) row.transcript = transcript;
            noteSeen(row, presence, at);

            if (isIgnored(db, repository.key)) {
                // A repository that became ignored during a session stops its running entry at
                // this prompt. The row stays, without an entry.
                closeEntry(db, row, at, now);
                save(db, row);
                return std::nullopt;
            }
            // A to-do that was deleted meanwhile is dropped here, before its id could be copied
            // into a new entry.
            if (row.planItemId && !fetchRecord<PlanItem>(db, columnValue(*row.planItemId))) {
                row.planItemId.reset();
                row.madeToDo.reset();
                row.titleSource = AgentTitleSource::user;
                row.autoTitle.reset();
            }
            std::optional<TimeEntry> running = entryWithId(db, row.entryId);
            const bool continues = running && running->isRunning();
            // A running entry goes on on the session's own time; a new one starts on the wall
            // clock, but never before what the session has recorded.
            const Instant moment = continues ? at : std::max(now, at);
            // A user prompt at 10:00 moves the unattended part to 10:05. Any other prompt keeps
            // counting from the last one by the user, so at 10:20 it opens an unattended stretch
            // right away.
            Instant stretchStart = fromUser ? moment + rule(AgentRules::unattendedAfter)
                                            : unattendedStart(row, moment);
            AgentStretch opening{AgentStretch::Kind::unattended, stretchStart, std::nullopt};

            if (continues) {
                // Closing at this moment also ends an open wait: waiting since 10:02 and prompted
                // by the user at 10:06, the entry gets a wait of 10:02 to 10:06 and an unattended
                // stretch from 10:11.
                std::vector<AgentStretch> stretches =
                    closeOpenStretches(AgentStretch::of(*running), moment);
                stretches.push_back(opening);
                AgentStretch::assign(*running, stretches);
                running->updatedAt = now;
                updateEntry(db, ActionKind::entryStretch, *running);
            } else {
                Company company = AgentService::ensureCompany(db, agent, now);
                Project project = AgentService::project(db, agent, repository, now);
                if (archived(db, company, project)) {
                    row.entryId.reset();
                    save(db, row);
                    return std::nullopt;
                }
                // A to-do belongs to one project. It is dropped when the session has moved to
                // another project, and in the next branch when the to-do itself has.
                if (row.projectId && *row.projectId != project.id) {
                    clearToDo(row);
                } else if (row.planItemId) {
                    std::optional<PlanItem> todo =
                        fetchRecord<PlanItem>(db, columnValue(*row.planItemId));
                    if (todo && todo->projectId != project.id) clearToDo(row);
                }
                row.projectId = project.id;
                TimeEntry entry =
                    newEntry(project.id, row.planItemId, db_->deviceKey(), agent.id, session,
                             AgentStretch::encode({opening}), startZone_, moment, now);
                ActionScope::scope(db, ActionKind::entryStart, [&] { insertRecord(db, entry); });
                row.entryId = entry.id;
            }

            row.state = AgentSessionState::working;
            if (fromUser) row.promptedAt = moment;
            row.turnStartedAt = moment;
            // A new entry may start later than the time noted above. The sign moves along with it,
            // so that own time goes on from the entry's start and not from before it.
            noteSeen(row, presence, moment);
            row.turn = turn;
            row.turnEndedAt.reset();
            // Reset even without a launch, or a turn end could be matched with the shell of an
            // earlier prompt.
            row.promptLauncher.reset();
            if (launch) row.promptLauncher = launch->launcher;
            // Saved before reconciling, which reads this session's row again to learn which entry
            // to spare.
            save(db, row);

            reconcileSessions(db, presence, now, session, db_->deviceKey());
            return entryWithId(db, row.entryId);
        });
    });
}

// ---- turn ends, sightings, idle notices, session end -----------------------------------

void AgentSessionService::turnEndStep(Database& db, const std::string& session, bool stillWorking,
                                      const std::optional<std::string>& turn,
                                      const AgentPresence& presence, Instant now,
                                      const std::optional<HookLaunch>& launch) const {
    std::optional<AgentSession> found = sessionRow(db, session);
    // A session without a row is not created by a turn end: only a start or a prompt makes one.
    if (!found) return;
    AgentSession& row = *found;
    const bool matched = turn && row.turn;
    // Where both sides name a turn and the names differ, the event belongs to another turn and is
    // dropped, whatever its time.
    if (matched && *turn != *row.turn) return;
    // An event older than the current turn changes nothing. One that names its turn is
    // judged by that; one that does not, by when it was sent, since it may arrive after the
    // next turn's prompt: the turn that began in between is ended only by a later event.
    // One launched from the shell that launched the turn's prompt was sent after it, however
    // long before that shell began.
    const bool afterPrompt =
        launch && row.promptLauncher && *row.promptLauncher == launch->launcher;
    // The launch is read as the wall clock reads now; it moves with the session's own time.
    const Instant at = ownTime(row, presence.bootClock(), now);
    // Example: a launch at 10:00 read when the wall clock says 10:02 and own time 9:02 is placed
    // at 9:00, two minutes back on either clock.
    const std::optional<Instant> sent =
        launch && launch->at ? std::optional<Instant>(*launch->at + (at - now)) : std::nullopt;
    // Example: a nameless turn end launched at 10:04 runs only at 10:06, after a prompt at 10:05.
    // It counts as 10:04, lies before the turn's start and changes nothing. Without a launch time
    // it counts as happening now.
    Instant happened = (matched || afterPrompt || !sent) ? at : std::min(at, *sent);
    if (row.turnStartedAt && happened < *row.turnStartedAt) return;
    // The sign of life never moves back, even when the wall clock, standing in for own time, has.
    noteSeen(row, presence, std::max(at, row.seenAt));

    std::optional<TimeEntry> entry = entryWithId(db, row.entryId);
    if (entry && entry->isRunning()) {
        // Ends whatever stretch is open at this moment and opens the given one, so that a wait and
        // unattended work do not run on side by side.
        auto restretch = [&](AgentStretch added) {
            std::vector<AgentStretch> stretches = closeOpenStretches(AgentStretch::of(*entry), at);
            stretches.push_back(added);
            AgentStretch::assign(*entry, stretches);
            entry->updatedAt = now;
            updateEntry(db, ActionKind::entryStretch, *entry);
        };
        if (stillWorking) {
            // Work goes on in a session that was waiting: the wait ends and the last user prompt
            // decides from when the work is unattended. A session already working keeps its
            // stretches, and only the turn end is noted.
            if (row.state == AgentSessionState::waiting) {
                restretch({AgentStretch::Kind::unattended, unattendedStart(row, at), std::nullopt});
            }
            row.turnEndedAt = at;
            row.state = AgentSessionState::working;
        } else if (row.state == AgentSessionState::working) {
            restretch({AgentStretch::Kind::waiting, at, std::nullopt});
            row.state = AgentSessionState::waiting;
            row.turnEndedAt = at;
        }
    }
    // Reached without a running entry too, so that the sign of life is kept in that case as well.
    save(db, row);
    reconcileSessions(db, presence, now, session, db_->deviceKey());
}

void AgentSessionService::turnEnded(const std::string& session, bool stillWorking,
                                    const std::optional<std::string>& turn,
                                    const AgentPresence& presence, Instant now,
                                    const std::optional<HookLaunch>& launch) const {
    db_->write([&] {
        Database& db = db_->writer();
        ActionScope::scope(db, ActionKind::entryStretch, [&] {
            turnEndStep(db, session, stillWorking, turn, presence, now, launch);
        });
    });
}

void AgentSessionService::idled(const std::string& session, const AgentPresence& presence,
                                Instant now, const std::optional<HookLaunch>& launch) const {
    std::optional<AgentSession> row = this->session(session);
    // A notice matters only where no turn end was recorded since the last prompt. One noted while
    // work went on also blocks it, so the notice does not turn that session to waiting. This check
    // is a read of its own; the step itself loads the row again inside its write.
    if (!row || row->state == AgentSessionState::waiting || row->turnEndedAt) return;
    turnEnded(session, false, std::nullopt, presence, now, launch);
}

void AgentSessionService::seen(const std::string& session,
                               const std::optional<AgentProcess>& process,
                               const std::optional<std::string>& transcript,
                               const AgentPresence& presence, Instant now) const {
    db_->write([&] {
        Database& db = db_->writer();
        ActionScope::scope(db, ActionKind::entryStretch, [&] {
            std::optional<AgentSession> row = sessionRow(db, session);
            if (!row) return;
            const Instant at = ownTime(*row, presence.bootClock(), now);
            // Runs before the sign is renewed: if another process took over, the old entry must
            // end at the old sign.
            adoptProcess(db, *row, process, presence, now);
            noteSeen(*row, presence, std::max(at, row->seenAt));
            if (transcript) row->transcript = transcript;
            save(db, *row);
        });
    });
}

void AgentSessionService::sessionEnded(Database& db, const std::string& session, Instant now,
                                       const std::optional<BootTime>& clock) {
    ActionScope::scope(db, ActionKind::entryStop, [&] {
        std::optional<AgentSession> row = sessionRow(db, session);
        if (!row) return;
        // Must precede noteSeen, which wipes the boot reading this is based on.
        const Instant at = ownTime(*row, clock, now);
        // No sign of life on the boot clock is kept past the end: none is needed once the
        // entry ends.
        noteSeen(*row, AgentPresence::unknown(), at);
        Instant end = at;
        // Example: waiting since 10:00, a session ended at 10:20 gets 10:05 as its end, and one
        // ended at 10:02 gets 10:02. A working session ends at the moment itself.
        if (row->state == AgentSessionState::waiting && row->turnEndedAt) {
            end = std::min(*row->turnEndedAt + rule(AgentRules::waitKept), at);
        }
        closeEntry(db, *row, end, now);
        // Without a pid, a process that resumes the session later is adopted without being
        // compared with the old one. The row itself stays until reconcile prunes it.
        row->pid.reset();
        save(db, *row);
    });
}

void AgentSessionService::sessionEnded(const std::string& session, Instant now,
                                       const AgentPresence& presence) const {
    // Read before the write begins, so the clock is not asked inside it.
    const std::optional<BootTime> clock = presence.bootClock();
    db_->write([&] { sessionEnded(db_->writer(), session, now, clock); });
}

std::optional<AgentSession> AgentSessionService::session(const std::string& session) const {
    return db_->read([&] { return sessionRow(db_->writer(), session); });
}

std::vector<PlanItem> AgentSessionService::openTodos(const Uuid& projectId) const {
    return db_->read([&] { return AgentService::openTodos(db_->writer(), projectId); });
}

// ---- live sessions -------------------------------------------------------------------

std::vector<LiveAgentSession> AgentSessionService::liveSessions(Database& db, Instant now) {
    std::vector<LiveAgentSession> live;
    for (AgentSession& row : sessionsWithEntries(db)) {
        std::optional<TimeEntry> entry = entryWithId(db, row.entryId);
        // A row can still point to an entry that was stopped or removed elsewhere; listing passes
        // over it and leaves the clearing to reconciling.
        if (!entry || !entry->isRunning()) continue;
        std::optional<Project> project = fetchRecord<Project>(db, columnValue(entry->projectId));
        if (!project) continue;
        std::optional<std::string> title;
        // The title follows the entry's own to-do, not the one the session row holds.
        if (entry->planItemId) {
            if (std::optional<PlanItem> todo =
                    fetchRecord<PlanItem>(db, columnValue(*entry->planItemId))) {
                title = todo->title;
            }
        }
        live.push_back({std::move(row), std::move(*entry), project->name, title, std::nullopt});
    }
    // Oldest start first; entries with equal starts keep the order in which they were read.
    std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
        return a.entry.startedAt < b.entry.startedAt;
    });
    std::vector<TimeEntry> entries;
    for (const LiveAgentSession& session : live) entries.push_back(session.entry);
    std::unordered_map<Uuid, LiveCopy> copies = LiveCopy::byEntry(db, entries, now);
    for (LiveAgentSession& session : live) {
        if (auto found = copies.find(session.entry.id); found != copies.end()) {
            session.liveCopy = found->second;
        }
    }
    return live;
}

std::vector<LiveAgentSession> AgentSessionService::liveSessions(Instant now) const {
    return db_->read([&] { return liveSessions(db_->writer(), now); });
}

// ---- sleep gaps ----------------------------------------------------------------------

void AgentSessionService::cutGap(const InstantRange& wallGap, Instant now,
                                 const AgentPresence& presence) const {
    // An empty or reversed gap has nothing to cut.
    if (wallGap.upper <= wallGap.lower) return;
    // One reading serves all sessions, so the gap is shifted by the same clock for each.
    const std::optional<BootTime> clock = presence.bootClock();
    db_->write([&] {
        Database& db = db_->writer();
        ActionScope::scope(db, ActionKind::entryStop, [&] {
            for (AgentSession& row : sessionsWithEntries(db)) {
                std::optional<TimeEntry> entry = entryWithId(db, row.entryId);
                if (!entry || !entry->isRunning()) continue;
                // Where the session's own time has left the wall clock, the gap moves with it.
                // That move is known within the clocks' agreement only, so an entry that
                // begins that close to the gap's end is its continuation, already cut.
                const std::optional<Milliseconds> shift = shiftOf(row, clock, now);
                InstantRange gap = wallGap;
                Instant cutBefore = gap.upper;
                if (shift) {
                    // With a shift of minus one hour, a sleep from 11:00 to 11:40 on the wall
                    // clock is cut from 10:00 to 10:40 in this session's entry.
                    gap = InstantRange{wallGap.lower + *shift, wallGap.upper + *shift};
                    cutBefore = gap.upper - clocksAgree;
                }
                // An entry that begins at the gap's end or later is untouched. Cutting the same
                // gap again therefore does nothing, since the continuation starts right at its
                // end.
                if (entry->startedAt >= cutBefore) continue;
                if (row.state == AgentSessionState::waiting) {
                    // A wait goes on across a gap shorter than five minutes.
                    if (gap.upper - gap.lower < rule(AgentRules::idleWhileWaiting)) continue;
                    // Example: with the turn ended at 10:00, a gap from 10:30 ends the entry at
                    // 10:05, and a gap from 10:03 ends it at 10:03. A waiting session gets no
                    // continuation after the sleep; its next prompt starts a new entry.
                    Instant kept = row.turnEndedAt.value_or(gap.lower) + rule(AgentRules::waitKept);
                    closeEntry(db, row, std::max(std::min(kept, gap.lower), entry->startedAt), now);
                    save(db, row);
                    continue;
                }
                // Example: an entry running since 9:00 with a gap from 10:00 to 10:40 becomes 9:00
                // to 10:00, and a new one runs from 10:40. One that began inside the gap would end
                // at its own start, so it is deleted and only the new one remains.
                closeEntry(db, row, std::max(gap.lower, entry->startedAt), now);
                // Built from the copy read before closing. closeEntry works on a copy of its own,
                // so the stretches here are still the uncut ones that the continuation is fitted
                // from.
                TimeEntry next = newEntry(
                    entry->projectId, entry->planItemId, entry->deviceKey,
                    entry->agent.value_or(row.agent), entry->agentSession.value_or(row.session),
                    AgentStretch::encode(
                        AgentStretch::fitted(AgentStretch::of(*entry), gap.upper, std::nullopt)),
                    startZone_, gap.upper, now);
                ActionScope::scope(db, ActionKind::entryStart, [&] { insertRecord(db, next); });
                row.entryId = next.id;
                // Saved once both steps are done, so the stored row goes straight from the old
                // entry to the new one.
                save(db, row);
            }
        });
    });
}

// ---- reconciling ---------------------------------------------------------------------

std::vector<TimeEntry> AgentSessionService::reconcile(Database& db, Instant now,
                                                      const AgentPresence& presence) const {
    return ActionScope::scope(db, ActionKind::entryStop, [&] {
        std::vector<TimeEntry> changed =
            reconcileSessions(db, presence, now, std::nullopt, db_->deviceKey());
        // Only rows without an entry are pruned, however old the others are. Coming after the
        // reconciling, this also removes a long silent row that has just lost its entry.
        db.execute("DELETE FROM agent_session WHERE entryId IS NULL AND seenAt < ?",
                   std::vector<DatabaseValue>{columnValue(now - pruneAfter)});
        return changed;
    });
}

std::vector<TimeEntry> AgentSessionService::reconcile(Instant now,
                                                      const AgentPresence& presence) const {
    // Nearly every hook event finds nothing due. A read tells so at no cost to the disk; the
    // write, when it comes, applies the same rules to what it then reads.
    bool due = db_->read([&] {
        Database& db = db_->writer();
        // The search for old rows is made only when no entry is due, as either one is reason
        // enough to write.
        return entryEndDue(db, now, presence, db_->deviceKey()) ||
               db.scalarInteger(
                   "SELECT EXISTS(SELECT 1 FROM agent_session WHERE entryId IS NULL "
                   "AND seenAt < ?)",
                   {columnValue(now - pruneAfter)}) != 0;
    });
    if (!due) return {};
    return db_->write([&] { return reconcile(db_->writer(), now, presence); });
}

bool AgentSessionService::needsReconcile(Instant now, const AgentPresence& presence) const {
    // Asks about entries only; rows that are merely old enough to prune do not count here.
    return db_->read([&] { return entryEndDue(db_->writer(), now, presence, db_->deviceKey()); });
}

bool AgentSessionService::entryEndDue(Database& db, Instant now, const AgentPresence& presence,
                                      const std::optional<std::string>& machineKey) {
    // Mirrors reconcileSessions without writing, and the two must change together. A case missed
    // here would leave an ended entry running, because reconcile would not open its write; a case
    // found only here would cost a write that changes nothing.
    std::vector<AgentSession> sessions = sessionsWithEntries(db);
    std::map<Uuid, TimeEntry> held = heldEntries(db, sessions);
    for (const AgentSession& row : sessions) {
        auto found = held.find(*row.entryId);
        // A gone entry, like a stopped one below, still has to be released from its row, and that
        // takes a write.
        if (found == held.end()) return true;
        const TimeEntry& entry = found->second;
        if (!entry.isRunning()) return true;
        if (endOf(row, entry, presence, now, false)) return true;
    }
    for (const TimeEntry& entry :
         fetchRecords<TimeEntry>(db, "\"endedAt\" IS NULL AND \"agentSession\" IS NOT NULL")) {
        // The same test of ownership as in the writing pass, so an entry of another device does
        // not call for a write here.
        if (entry.deviceKey && (!machineKey || *machineKey != *entry.deviceKey)) continue;
        // A running agent entry that no session holds is due to be stopped.
        if (!held.contains(entry.id)) return true;
    }
    return false;
}

}  // namespace quib
