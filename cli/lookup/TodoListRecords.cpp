#include "cli/lookup/TodoListRecords.hpp"

#include "cli/lookup/OutputRecordBuilders.hpp"
#include "model/TimeEntry.hpp"

namespace quib::cli {

TodoListRecords::TodoListRecords(const DaySnapshot& snapshot) : snapshot_(snapshot) {
    for (const TimeEntry& entry : snapshot.todayEntries) {
        if (entry.planItemId) timed_.insert(*entry.planItemId);
    }
}

TodoDTO TodoListRecords::record(const PlanItem& item) {
    if (timed_.count(item.id) > 0) return todoDTO(item, snapshot_);
    auto found = places_.find(item.projectId);
    // A project that isn't found is kept too, with null pointers, and isn't looked up again.
    if (found == places_.end()) {
        Place place;
        place.project = snapshot_.project(item.projectId);
        place.company = place.project ? snapshot_.company(place.project->companyId) : nullptr;
        place.archived = snapshot_.isArchived(item.projectId);
        found = places_.emplace(item.projectId, place).first;
    }
    const Place& place = found->second;
    // A to-do whose company is missing gets a fresh company id of its own, as todoDTO makes.
    if (place.company == nullptr) return todoDTO(item, snapshot_);

    TodoDTO dto;
    dto.id = item.id;
    dto.title = item.title;
    dto.company = place.company->name;
    dto.companyId = place.company->id;
    dto.project = place.project->name;
    dto.projectId = item.projectId;
    dto.plannedDay = item.plannedDay;
    dto.done = item.isCompleted();
    dto.completedAt = item.completedAt;
    dto.running = false;
    dto.setLengthToday(0);
    if (place.archived) dto.archived = true;
    return dto;
}

}  // namespace quib::cli
