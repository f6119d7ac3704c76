/*
 * Turns a waiting idle question into JSON, its own dates and its entries written in one zone;
 * wokeAt appears just when set.
 */
#include "cli/output/IdlePromptDTO.hpp"

#include "cli/output/JSONText.hpp"

namespace quib::cli {

Json IdlePromptDTO::toJson(std::string_view zoneId) const {
    Json json{{"reason", reason},
              {"idleSince", jsonDate(idleSince, zoneId)},
              {"stoppedBySleep", stoppedBySleep},
              {"entries", recordList(entries, zoneId)}};
    if (wokeAt) json["wokeAt"] = jsonDate(*wokeAt, zoneId);
    return json;
}

}  // namespace quib::cli
