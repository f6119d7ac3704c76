#include "cli/frame/DueAgentEnds.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "agents/AgentSessionService.hpp"
#include "database/Database.hpp"
#include "model/TimeEntry.hpp"

namespace quib::cli {

DueAgentEnds DueAgentEnds::apply(std::shared_ptr<AppDatabase> opened,
                                 const AppDatabase::OpenOptions& options, Instant now,
                                 const AgentPresence& presence) {
    try {
        // Every end that changes what a read shows ends a running agent entry (one a session
        // holds carries that session), and nearly every read finds none: one statement on the
        // index of running entries says so before the tick's own question reads the sessions
        // and their entries whole.
        const bool running = opened->locked([&] {
            return opened->writer()
                .queryRow(
                    "SELECT 1 FROM time_entry WHERE endedAt IS NULL AND "
                    "agentSession IS NOT NULL")
                .has_value();
        });
        if (!running || !AgentSessionService(opened).needsReconcile(now, presence)) {
            return {opened, false};
        }
    } catch (const std::exception&) {
        // As the tick drops a failed question: the command reads what is stored.
        return {opened, false};
    }

    try {
        AppDatabase::OpenOptions writing = options;
        writing.readOnly = false;
        writing.createIfMissing = false;
        std::shared_ptr<AppDatabase> writer = AppDatabase::onDisk(writing);
        // One transaction through the log, as `agent sessions` makes it; another process that
        // made the same ends meanwhile leaves it nothing to change. The link copies follow at
        // the group's end.
        const std::vector<TimeEntry> changed = AgentSessionService(writer).reconcile(now, presence);
        return {opened, !changed.empty()};
    } catch (const std::exception&) {
        // The file cannot be written now; nothing of the write stays.
    }

    try {
        std::shared_ptr<AppDatabase> copy = opened->privateCopy(options.groupEndSteps);
        AgentSessionService(copy).reconcile(now, presence);
        return {copy, false};
    } catch (const std::exception&) {
        return {opened, false};
    }
}

}  // namespace quib::cli
