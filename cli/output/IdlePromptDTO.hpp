#pragma once
// The JSON record of a waiting idle question: why it was asked, since when, and the
// timers it asks about.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output/OutputRecords.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct IdlePromptDTO {
    std::string reason;  // "noInput" or "sleep"
    Instant idleSince{};
    std::optional<Instant> wokeAt;  // left out when the machine did not sleep and wake
    bool stoppedBySleep = false;
    std::vector<EntryDTO> entries;

    Json toJson(std::string_view zoneId) const;
};

}  // namespace quib::cli
