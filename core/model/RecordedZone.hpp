#pragma once
// The rules for the time-zone names the system stores: only real names (ones
// ICU knows under exactly that identifier) are stored or shown. Beside the
// rule: the canonical form of a typed name, suggestions for a name that
// matches none, the list of all names, the reading of TZ at start and the
// name recorded with a new entry.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.hpp"

namespace quib {

class RecordedZone {
public:
    static bool isReal(std::string_view name);
    // Every real name, sorted by text; built once per process.
    static const std::vector<std::string>& allNames();
    // The real name a typed text denotes (trimmed; any letter case), or none.
    static std::optional<std::string> canonical(std::string_view typed);
    // At most `limit` real names near the typed text, best first.
    static std::vector<std::string> nearest(std::string_view typed, std::size_t limit);

    // The zone a TZ value names (":Europe/Paris", "/usr/share/zoneinfo/Europe/Paris",
    // "europe/paris"), as its real name, or none.
    static std::optional<std::string> namedByTZ(std::string_view value);

    // What reading TZ at start decided.
    struct TZAdoption {
        // A line for standard error, or none.
        std::optional<std::string> warning;
        // The value TZ must be set to (and the cached zone re-read), or none
        // when nothing changes.
        std::optional<std::string> newTZ;
    };
    // Decides from the environment alone; `currentZoneId` is the zone the
    // process is on now (named in the warning).
    static TZAdoption adoptTZ(const Environment& environment, bool daysZoneIsNamed,
                              std::string_view currentZoneId);
    // Carries out an adoption: sets TZ and makes the C library and ICU read the
    // zone again. Called once at start, before anything reads the zone.
    static void applyTZ(const TZAdoption& adoption);
    // The zone the process is on (ICU's view of the host's zone).
    static std::string currentZoneId();

    // The name to record with a new entry: the zone's id when it is real and
    // TZ, if set, names that same zone; otherwise none.
    static std::optional<std::string> identifier(std::string_view zoneId,
                                                 std::optional<std::string_view> tz);

    // The name when it is real; none when it is absent or not real.
    static std::optional<std::string> shown(const std::optional<std::string>& name);

    // Whether ICU makes a zone from the text (under any identifier).
    static bool makesZone(std::string_view name);
};

}  // namespace quib
