/*
 * Turns a typed zone name into its canonical identifier, or throws one of two errors depending on
 * whether similar names exist.
 */
#include "cli/input/ZoneInput.hpp"

#include <optional>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "model/RecordedZone.hpp"

namespace quib::cli {

std::string parseZone(std::string_view text) {
    if (std::optional<std::string> zone = RecordedZone::canonical(text)) return *zone;
    std::vector<std::string> near = RecordedZone::nearest(text, 5);
    const std::string quoted = "\"" + std::string(text) + "\"";
    // The near names travel in the error as a list, so this sentence ends with a colon to
    // introduce them.
    if (!near.empty()) {
        throw CLIError::invalid(quoted + " is not a time zone; --zone takes a zone name. Near it:",
                                std::move(near));
    }
    throw CLIError::usage(quoted +
                          " is not a time zone; --zone takes a zone name, like Asia/Karachi or "
                          "Europe/London.");
}

}  // namespace quib::cli
