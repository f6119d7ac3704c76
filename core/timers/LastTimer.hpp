#pragma once
// The entry that resuming the last timer starts again: picked from records the caller has
// already read, without the database, the clock or a setting.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/PlanItem.hpp"
#include "model/TimeEntry.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct LastTimer {
    // Of the entries (the callers pass today's), the one stopped last that this Mac ran for
    // at least a whole second on one of the active projects: never agent time, never a copy
    // made at or after its end, never one on a to-do the items list as completed. A tie on
    // the end goes to the one earlier in the list. With no machine key, only entries without
    // one count.
    static std::optional<TimeEntry> lastStopped(const std::vector<TimeEntry>& entries,
                                                const std::set<Uuid>& activeProjectIds,
                                                const std::vector<PlanItem>& items,
                                                const std::optional<std::string>& deviceKey);
};

}  // namespace quib
