#pragma once
// The JSON of one machine: its key, its name when it has one, whether it is this Mac, when it
// was last seen, whether it is forgotten or away, and the keys it had before.
#include <optional>
#include <string>
#include <vector>

#include "actionlog/Machine.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct MachineOutput {
    std::string key;
    std::optional<std::string> name;  // absent for a machine without a name or an empty one
    bool here = false;
    std::optional<Instant> lastSeen;
    bool forgotten = false;
    bool away = false;
    std::vector<std::string> earlierKeys;

    // `away` with the run's current time. Names stay whole: JSON carries them as written.
    static MachineOutput of(const Machine& machine, Instant now);
    Json toJson(std::string_view zoneId) const;
};

}  // namespace quib::cli
