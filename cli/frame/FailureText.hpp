#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/frame/CLIError.hpp"

namespace quib::cli {

// How many names a text not-found failure lists before it counts the rest.
inline constexpr std::size_t notFoundListLimit = 8;

// The text for stderr of a failure: an "error: " line with the names it offers one per
// line, or with JSON one {error, code, candidates} object. `unlisted` more names are counted
// after those given (text only: JSON lists every name).
std::string renderFailure(const std::string& message, std::int32_t code,
                          const std::vector<std::string>& candidates, bool json,
                          std::size_t unlisted = 0);

// A failure met before or while parsing, or thrown by a command body.
std::string renderCLIError(const CLIError& error, bool json);

// The JSON failure of a timer that runs on another machine, with the runs.
std::string failureJSONLine(const std::string& message, const std::vector<ElsewhereRun>& runs,
                            std::string_view zoneId);

// The zone JSON failures write their dates in when no calendar is at hand.
inline constexpr std::string_view failureZone = "UTC";

}  // namespace quib::cli
