#pragma once
// Copying agent time onto the user's own projects: planning what a copy would do without
// writing anything. Agent time counts as the user's only as such a copy.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "agents/AgentCopyOverlap.hpp"
#include "agents/AgentCopyPlan.hpp"
#include "agents/AgentCopyResult.hpp"
#include "agents/AgentCopySource.hpp"
#include "agents/AgentCopyToDo.hpp"
#include "model/InstantRange.hpp"
#include "model/TimeEntry.hpp"
#include "reports/ExistingAgentCopy.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Calendar;
class Database;
struct PlanItem;

class AgentCopyService {
public:
    class CopyError : public std::runtime_error {
    public:
        enum class Case { notAgentTime, stillRunning, rangeOutsideEntry, nothingInRow, runningParallel };

        explicit CopyError(Case kind);
        Case kind() const { return case_; }
        std::string errorDescription() const { return what(); }
        static std::string sentence(Case kind);

        friend bool operator==(const CopyError& a, const CopyError& b) { return a.case_ == b.case_; }

    private:
        Case case_;
    };

    // One agent entry with the range of it that is to be copied.
    struct SourcePiece {
        TimeEntry entry;
        InstantRange span;
    };
    struct Sources {
        std::vector<SourcePiece> pieces;
        int skippedRunning = 0;
        bool isRunning = false;
    };
    // Where a copy lands when that is known without making a to-do.
    struct NoToDo {
        friend bool operator==(const NoToDo&, const NoToDo&) = default;
    };
    struct NewToDo {
        friend bool operator==(const NewToDo&, const NewToDo&) = default;
    };
    using Landing = std::variant<Uuid, NoToDo, NewToDo>;
    // A timer that may be started on a known to-do (none: on the project without one),
    // told apart from other Macs' timers by this Mac's keys.
    struct TimerHint {
        std::optional<Uuid> planItemId;
        std::set<std::string> thisMacKeys;
    };

    explicit AgentCopyService(std::shared_ptr<AppDatabase> db);

    // In one read; writes nothing and may be asked again and again.
    AgentCopyPlan plan(const AgentCopySource& source, const Uuid& projectId,
                       const std::optional<AgentCopyToDo>& todo, Instant now) const;

    // One write: finished pieces become entries copied from their agent entry; a piece of a
    // running source that reaches now continues as the user's timer. Each row it writes has a
    // scope of its own ("todo.create", "entry.copy"); a failure leaves nothing behind.
    AgentCopyResult copy(const AgentCopySource& source, const Uuid& projectId,
                         const AgentCopyToDo& todo, AgentCopyOverlap overlap, bool withHeartbeat,
                         Instant now, const Calendar& calendar) const;
    // One write deleting, by id, exactly what the copy listed; a made to-do that has received
    // other entries since stays.
    void undo(const AgentCopyResult& result) const;
    // One read: the copies of each agent entry, keyed by the agent entry's id.
    std::map<Uuid, std::vector<ExistingAgentCopy>> copies(std::span<const Uuid> ids) const;

    // The open to-do of a running copy: an open match by title, else a new open one (also
    // beside a finished match); whether it was made.
    static std::pair<PlanItem, bool> openToDo(Database& db, std::string_view title,
                                              const Uuid& projectId, const std::string& day,
                                              Instant now);
    // The agent of the project's company, or none.
    static std::optional<std::string> agentName(Database& db, const Uuid& projectId);

    // ---- the steps inside the caller's transaction, shared with the copy ----
    // Throws AgentService::AgentError projectNotFound or targetIsAgentCompany.
    static void checkTarget(Database& db, const Uuid& projectId);
    static Sources sources(Database& db, const AgentCopySource& source,
                           std::optional<Instant> runningEnd);
    // The project's own time, normalised; on the hinted to-do a timer of another Mac is not
    // taken time. With `near`, only the entries that overlap it are read: inside it the time
    // is the same, and outside it may be left out.
    static std::vector<InstantRange> projectSpans(Database& db, const Uuid& projectId, Instant now,
                                                  const std::optional<TimerHint>& timer,
                                                  const std::optional<InstantRange>& near = {});
    static std::vector<ExistingAgentCopy> existingCopies(Database& db, std::span<const Uuid> ids);
    static Landing landingToDo(Database& db, const AgentCopyToDo& todo, const SourcePiece& piece,
                               const Uuid& projectId);

private:
    std::shared_ptr<AppDatabase> db_;
};

}  // namespace quib
