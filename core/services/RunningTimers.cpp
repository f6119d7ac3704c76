#include "services/RunningTimers.hpp"

#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"

namespace quib {

std::vector<TimeEntry> RunningTimers::runningOnTarget(Database& db, const Uuid& projectId,
                                                      const std::optional<Uuid>& planItemId,
                                                      const std::optional<Uuid>& excluding) {
    std::string condition = "endedAt IS NULL AND agentSession IS NULL";
    std::vector<ColumnValue> values;
    appendTarget(condition, values, projectId, planItemId, excluding);
    return fetchRecords<TimeEntry>(db, condition, values, "startedAt, id");
}

void RunningTimers::appendTarget(std::string& condition, std::vector<ColumnValue>& values,
                                 const Uuid& projectId, const std::optional<Uuid>& planItemId,
                                 const std::optional<Uuid>& excluding) {
    if (planItemId) {
        condition += " AND planItemId = ?";
        values.push_back(columnValue(*planItemId));
    } else {
        // Led by the end: a project's running entries are few, its finished ones are not.
        condition += " AND +projectId = ? AND planItemId IS NULL";
        values.push_back(columnValue(projectId));
    }
    if (excluding) {
        // In every form its row may hold it, so an entry stored with a text id is not
        // taken for another one.
        condition += " AND id NOT IN (?, ?, ?)";
        values.push_back(columnValue(*excluding));
        values.push_back(ColumnValue(excluding->text()));
        values.push_back(ColumnValue(excluding->lowerText()));
    }
}

std::set<std::string> RunningTimers::thisMacKeys(Database& db,
                                                 const std::optional<std::string>& heldKey) {
    if (!heldKey) return {};
    const std::string normal = canonicalMachineKey(*heldKey);
    const MachineChain chain = readMachineChain(db, normal);
    std::set<std::string> keys{normal};
    if (!chain.keys.empty()) keys.insert(chain.keys.back());
    return keys;
}

}  // namespace quib
