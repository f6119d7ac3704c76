#pragma once
// The names under which machines are shown: every device row's key with its name (or a
// placeholder), earlier keys of a machine speaking under its latest key's name.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "model/TimeEntry.hpp"

namespace quib::cli {

// Normalised key text (upper-case UUID) to the text shown for it.
using MachineNameMap = std::map<std::string, std::string>;

// Reads the device rows (and this machine's chain of keys when `here` is a UUID) inside
// the caller's read; throws the database's errors.
MachineNameMap machineNames(Database& db, const std::optional<std::string>& here);

// The name of one key as passed; none when the map has no entry for it or only its
// placeholder ("Unnamed (3F2A5B7C)", with or without " (forgotten)").
std::optional<std::string> shownMachineName(const MachineNameMap& names, std::string_view key);

// For an entry whose machine key is set and is not this machine's: the shown name of
// that machine. None for this machine's entries, a key that is no UUID, or a machine
// without a name. An unreadable list of machines counts as no names.
std::optional<std::string> entryRunsElsewhereName(const TimeEntry& entry, AppDatabase& app);

}  // namespace quib::cli
