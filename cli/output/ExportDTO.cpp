/*
 * Turns the facts of a written export into a JSON object; a set but empty warnings list still
 * appears.
 */
#include "cli/output/ExportDTO.hpp"

namespace quib::cli {

Json ExportDTO::toJson() const {
    Json json{{"path", path},
              {"bytes", bytes},
              {"format", format},
              {"skippedEntries", skippedEntries},
              {"timeZone", timeZone}};
    if (warnings) json["warnings"] = *warnings;
    return json;
}

}  // namespace quib::cli
