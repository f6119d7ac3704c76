/*
 * Takes a snapshot of a machine at a given moment and writes it as JSON. Whether it is away is
 * settled in the snapshot, so toJson needs a zone but no clock.
 */
#include "cli/output/MachineOutput.hpp"

#include "cli/output/JSONText.hpp"

namespace quib::cli {

MachineOutput MachineOutput::of(const Machine& machine, Instant now) {
    MachineOutput output;
    output.key = machine.key;
    // An empty name counts as none, so the JSON lacks the member instead of showing "".
    if (machine.name && !machine.name->empty()) output.name = machine.name;
    output.here = machine.here;
    output.lastSeen = machine.lastSeen;
    output.forgotten = machine.forgotten();
    output.away = machine.isAway(now);
    output.earlierKeys = machine.earlierKeys;
    return output;
}

Json MachineOutput::toJson(std::string_view zoneId) const {
    Json json{{"key", key},
              {"here", here},
              {"forgotten", forgotten},
              {"away", away},
              {"earlierKeys", earlierKeys}};
    if (name) json["name"] = *name;
    if (lastSeen) json["lastSeen"] = jsonDate(*lastSeen, zoneId);
    return json;
}

}  // namespace quib::cli
