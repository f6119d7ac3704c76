#pragma once
// The two questions the timers answer for anything that keeps one running
// timer per target and machine: which of the user's timers run on a target,
// and which machine keys stand for this Mac.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/ColumnValue.hpp"
#include "model/TimeEntry.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

struct RunningTimers {
    // The user's running entries (agent time left out), by start: on the
    // to-do when one is given, else on the project without a to-do; the
    // excluded entry never counts.
    static std::vector<TimeEntry> runningOnTarget(Database& db, const Uuid& projectId,
                                                  const std::optional<Uuid>& planItemId,
                                                  const std::optional<Uuid>& excluding);
    // Appends to an entry query's condition " AND " the rule of one target (the to-do when
    // one is given, else the project without a to-do), and the excluded id, with their values.
    static void appendTarget(std::string& condition, std::vector<ColumnValue>& values,
                             const Uuid& projectId, const std::optional<Uuid>& planItemId,
                             const std::optional<Uuid>& excluding);
    // The held key in its normal form and the newest key of this Mac's
    // machine chain; empty without a held key.
    static std::set<std::string> thisMacKeys(Database& db,
                                             const std::optional<std::string>& heldKey);
};

}  // namespace quib
