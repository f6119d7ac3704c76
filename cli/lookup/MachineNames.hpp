#pragma once
// On which other machine an entry runs, by the name users know it under.
#include <optional>
#include <string>

#include "actionlog/AppDatabase.hpp"
#include "model/TimeEntry.hpp"

namespace quib::cli {

// For an entry whose machine key is set and is not this machine's: the shown name of
// that machine. None for this machine's entries, a key that is no UUID, or a machine
// without a name. An unreadable list of machines counts as no names.
std::optional<std::string> entryRunsElsewhereName(const TimeEntry& entry, AppDatabase& app);

}  // namespace quib::cli
