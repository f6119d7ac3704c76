/*
 * Reports the timers that a change to projects stops, in three steps: gather notes the snapshot
 * and the running ids before the change, entries reads those ids again after it, and sentence
 * words the result. The snapshot from before still supplies the project and company names.
 */
#include "cli/lookup/StoppedTimers.hpp"

#include <algorithm>
#include <optional>

#include "cli/frame/CLIContext.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "database/RecordAccess.hpp"
#include "model/TimeEntry.hpp"
#include "services/RecordQueries.hpp"

namespace quib::cli {

StoppedTimers StoppedTimers::gather(const CLIContext& context,
                                    const std::vector<Uuid>& projectIds) {
    StoppedTimers gathered;
    gathered.snap = DaySnapshot::make(context);
    gathered.ids = context.db->read([&] {
        std::vector<Uuid> runningIds;
        for (const TimeEntry& entry : RecordQueries::running(context.db->writer())) {
            // An empty project list matches nothing, so no ids are gathered.
            if (std::find(projectIds.begin(), projectIds.end(), entry.projectId) !=
                projectIds.end()) {
                runningIds.push_back(entry.id);
            }
        }
        return runningIds;
    });
    return gathered;
}

std::vector<EntryDTO> StoppedTimers::entries(AppDatabase& db) const {
    const std::vector<TimeEntry> stored = db.read([&] {
        std::vector<TimeEntry> found;
        for (const Uuid& id : ids) {
            // Read again to carry what the change wrote. An entry it deleted is skipped, so the
            // result can be shorter than ids.
            if (auto entry = fetchRecord<TimeEntry>(db.writer(), columnValue(id))) {
                found.push_back(std::move(*entry));
            }
        }
        return found;
    });

    const std::optional<std::string> here = db.deviceKey();
    std::vector<EntryDTO> records;
    records.reserve(stored.size());
    for (const TimeEntry& entry : stored) {
        EntryDTO dto = entryDTO(entry, snap);
        // An entry without a key counts as this machine's. When this machine has no key, any entry
        // with one counts as elsewhere, as in entryRunsElsewhereName.
        const bool elsewhere = entry.deviceKey && (!here || *here != *entry.deviceKey);
        dto.onAnotherMac = elsewhere;
        // Named after the read: the machine names are read in a transaction of their own.
        if (elsewhere) dto.machine = entryRunsElsewhereName(entry, db);
        records.push_back(std::move(dto));
    }
    return records;
}

// The text starts with "; " to follow a reply's own sentence. One entry gives "; stopped 1 timer:"
// and an indented line; a machine without a name reads "another Mac".
std::string StoppedTimers::sentence(const std::vector<EntryDTO>& entries) {
    if (entries.empty()) return {};
    std::string text = "; stopped " + std::to_string(entries.size()) +
                       (entries.size() == 1 ? " timer:" : " timers:");
    for (const EntryDTO& entry : entries) {
        text += "\n  " + label(entry) + " (" + entry.duration + ")";
        if (entry.onAnotherMac.value_or(false)) {
            text += ", started on " + entry.machine.value_or("another Mac");
        }
    }
    return text;
}

}  // namespace quib::cli
