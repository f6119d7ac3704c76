#pragma once
// The names under which machines are shown and when a machine last did something: every
// device row's key with its name (or a placeholder), earlier keys of a machine speaking
// under its latest key's name and counting towards its latest key's activity.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/DeviceRows.hpp"
#include "support/Instant.hpp"

namespace quib {

class Database;

// Normalised key text (upper-case UUID) to the text shown for it.
using MachineNameMap = std::map<std::string, std::string>;

class MachineService {
public:
    // Reads the device rows (and this Mac's chain of keys when `here` is a UUID) inside
    // the caller's read; throws the database's errors and writes nothing.
    static MachineNameMap names(Database& db, const std::optional<std::string>& here);

    // When the machine of `key` last changed the log, through any key that stands for
    // it, never after `now`; none for a key that is no UUID or names a snapshot, and
    // when nothing of it is known. Throws the database's errors.
    static std::optional<Instant> lastChange(Database& db, std::string_view key,
                                             const std::optional<std::string>& here, Instant now);

    // Each device row with a successor that is a UUID, from its key to the key at the
    // end of its successor links (a cycle stops on the key before the repeat).
    static std::map<std::string, std::string> successorEnds(const std::vector<Device>& rows);

    // Each earlier key to the key it now speaks under: successor links outside this
    // Mac's chain (never into it), and every chain key but the last to the last.
    // `chain` is empty when there is none.
    static std::map<std::string, std::string> keyAliases(const std::vector<Device>& rows,
                                                         const std::vector<std::string>& chain);

    // Every device row, as far as names and successor links need it.
    static std::vector<Device> deviceRows(Database& db);

    // "Unnamed (3F2A5B7C)": what a key without a name shows.
    static std::string placeholder(std::string_view key);
};

struct Machine {
    // The name of one key as passed; none when the map has no entry for it or only its
    // placeholder, with or without " (forgotten)".
    static std::optional<std::string> shownName(const MachineNameMap& names,
                                                std::string_view key);
};

}  // namespace quib
