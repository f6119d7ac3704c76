#pragma once
#include <string>
#include <string_view>

#include "cli/output/CommandOutput.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib::cli {

// The one JSON encoding of every output and failure: pretty, keys sorted, slashes
// plain, no space before a colon, [] and {} for empty containers, no final line break.
std::string encodeJSON(const Json& value);
// Dates inside are written in the given zone.
std::string encodeJSON(const JSONOutput& value, std::string_view zoneId);

// A date as JSON output writes it: an internet date-time in the calendar's zone.
std::string jsonDate(Instant instant, std::string_view zoneId);

}  // namespace quib::cli
