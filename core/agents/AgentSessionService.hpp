#pragma once
// Turns the events of a coding agent's session into session rows and agent time: entries
// under the agent's own project with unattended and waiting stretches. Every public write is
// one transaction with one action scope; nothing is kept between calls, and the world outside
// the database reaches it only through the presence, the process and the gaps it is handed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/AgentPresence.hpp"
#include "agents/AgentProcess.hpp"
#include "agents/LiveAgentSession.hpp"
#include "database/AgentSession.hpp"
#include "model/Agent.hpp"
#include "model/Calendar.hpp"
#include "model/PlanItem.hpp"
#include "model/AgentStretch.hpp"
#include "model/InstantRange.hpp"
#include "model/Project.hpp"
#include "model/RepositoryIdentity.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"

namespace quib {

class AppDatabase;
class Database;

class AgentSessionService {
public:
    // `startZone` is what new entries record as the zone they started in (main gives it).
    explicit AgentSessionService(std::shared_ptr<AppDatabase> db,
                                 std::optional<std::string> startZone = std::nullopt);

    // A session start: the agent's project for the repository; none for an ignored
    // repository or an archived company or project, writing no session row then.
    std::optional<Project> opened(const Agent& agent, const std::string& session,
                                  const RepositoryIdentity& repository,
                                  const std::optional<std::string>& directory,
                                  const std::optional<AgentProcess>& process,
                                  const std::optional<std::string>& transcript,
                                  const AgentPresence& presence, Instant now) const;
    // A prompt: the session's running entry after it, or none when none runs. The turn
    // remembers the prompt's launch, where it is known.
    std::optional<TimeEntry> prompted(const Agent& agent, const std::string& session,
                                      const RepositoryIdentity& repository,
                                      const std::optional<std::string>& directory, bool fromUser,
                                      const std::optional<std::string>& turn,
                                      const std::optional<AgentProcess>& process,
                                      const std::optional<std::string>& transcript,
                                      const AgentPresence& presence, Instant now,
                                      const std::optional<HookLaunch>& launch = std::nullopt) const;
    // A turn end (and an idle notice, which is one without a turn) that names no turn the
    // session can match is judged by when the agent sent it, by its `launch` where that is
    // known: an asynchronous hook may run after the next prompt's, and a turn that began
    // after it was sent is not its to end. One launched from the launcher of the turn's
    // prompt came after that prompt and ends the turn. A launch `at` older than a hook runs
    // tells nothing of when it was sent (the caller leaves it out).
    void turnEnded(const std::string& session, bool stillWorking,
                   const std::optional<std::string>& turn, const AgentPresence& presence,
                   Instant now, const std::optional<HookLaunch>& launch = std::nullopt) const;
    void idled(const std::string& session, const AgentPresence& presence, Instant now,
               const std::optional<HookLaunch>& launch = std::nullopt) const;
    void seen(const std::string& session, const std::optional<AgentProcess>& process,
              const std::optional<std::string>& transcript, const AgentPresence& presence,
              Instant now) const;
    void sessionEnded(const std::string& session, Instant now,
                      const AgentPresence& presence = AgentPresence::unknown()) const;
    // The same inside a write the caller holds; `clock` is the boot clock now, where known.
    static void sessionEnded(Database& db, const std::string& session, Instant now,
                             const std::optional<BootTime>& clock = std::nullopt);

    std::optional<AgentSession> session(const std::string& session) const;
    // The project's unfinished to-dos, oldest first.
    std::vector<PlanItem> openTodos(const Uuid& projectId) const;

    // Takes a gap in which nothing ran (a sleep) out of every running agent entry. The gap is
    // read as the wall clock reads now; a session whose own time has left the wall clock has
    // it cut where its own time puts it.
    void cutGap(const InstantRange& gap, Instant now,
                const AgentPresence& presence = AgentPresence::unknown()) const;

    // Ends every agent entry whose end is due and forgets sessions unseen for 30 days;
    // answers the entries it changed. Opens a write only when a read finds something due.
    std::vector<TimeEntry> reconcile(Instant now, const AgentPresence& presence) const;
    std::vector<TimeEntry> reconcile(Database& db, Instant now, const AgentPresence& presence) const;
    // Whether a reconcile would change an entry, in one read.
    bool needsReconcile(Instant now, const AgentPresence& presence) const;

    // The agent names its own work: the to-do with that title (found or made) now holds the
    // session's time. None for an unknown session or one without a usable project. Throws
    // PlanItemService::PlanItemError (emptyTitle, noSuchProject) and database errors.
    std::optional<PlanItem> setToDo(const std::string& session, std::string_view title,
                                    Instant now, const Calendar& calendar) const;
    // An automatic title from a prompt or the transcript; it names only work nobody named by
    // hand. The to-do moved onto or retitled, or none when nothing was named.
    std::optional<PlanItem> autoName(const std::string& session, std::string_view title,
                                     AgentTitleSource source, Instant now,
                                     const Calendar& calendar) const;

    // The sessions whose entry runs, earliest start first (ties in read order), each with its
    // project's name, its to-do's title and the live copy of a linked repository.
    std::vector<LiveAgentSession> liveSessions(Instant now) const;
    static std::vector<LiveAgentSession> liveSessions(Database& db, Instant now);

    // Where `now` falls on the session's own time. On the boot of its last sign of life that
    // time runs on the boot clock from the sign, so a step of the wall clock since is no time
    // of the session's; while the two clocks agree, and where the boot clock cannot tell (none
    // read, another boot, or none kept with the sign), it is `now` itself.
    static Instant ownTime(const AgentSession& session, const std::optional<BootTime>& clock,
                           Instant now);
    // The wall clock and the boot clock are read a moment apart, in one run and from run to
    // run: within this much they agree.
    static constexpr Milliseconds clocksAgree{2000};

    // ---- the shared steps, inside the caller's write ----------------------------------

    // Ends the session's entry at `at` (never before its start; deleted when that falls in
    // its start second) and clears the session's entryId in every case.
    static void closeEntry(Database& db, AgentSession& session, Instant at, Instant now);
    // Records the process an event came with; a different process while the recorded one is
    // not known to run first ends the running entry at the old process's last sign.
    static void adoptProcess(Database& db, AgentSession& session,
                             const std::optional<AgentProcess>& process,
                             const AgentPresence& presence, Instant now);
    // When the running entry has ended by the rules; none while it runs on.
    static std::optional<Instant> endOf(const AgentSession& session, const TimeEntry& entry,
                                        const AgentPresence& presence, Instant now,
                                        bool knownAlive);
    // Closes the session's entry when it has ended; clears a gone or ended entryId.
    static void entryEnd(Database& db, AgentSession& session, const AgentPresence& presence,
                         Instant now, bool knownAlive);
    static std::vector<AgentStretch> closeOpenStretches(const std::vector<AgentStretch>& stretches,
                                                        Instant at);
    static Instant unattendedStart(const AgentSession& session, Instant at);
    static std::vector<TimeEntry> reconcileSessions(Database& db, const AgentPresence& presence,
                                                    Instant now,
                                                    const std::optional<std::string>& leaveOut,
                                                    const std::optional<std::string>& machineKey);
    // Updates the row in every column; inserts it when no row was there.
    static void save(Database& db, const AgentSession& session);

    // Sessions without an entry unseen longer than this are forgotten.
    static constexpr Milliseconds pruneAfter{2'592'000'000};

private:
    // Whether an entry a session holds is gone, ended or due to end, or a running agent entry
    // of this machine has no session.
    static bool entryEndDue(Database& db, Instant now, const AgentPresence& presence,
                            const std::optional<std::string>& machineKey);
    void turnEndStep(Database& db, const std::string& session, bool stillWorking,
                     const std::optional<std::string>& turn, const AgentPresence& presence,
                     Instant now, const std::optional<HookLaunch>& launch) const;

    std::shared_ptr<AppDatabase> db_;
    std::optional<std::string> startZone_;
};

}  // namespace quib
