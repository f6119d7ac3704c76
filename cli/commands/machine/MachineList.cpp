/*
 * Lists the machines as text and as JSON from a single read, so both show the same machines in the
 * same order. A notice on rejoining, when there is a reason for one, goes into the text alone.
 */
#include "cli/commands/machine/MachineList.hpp"

#include <string>
#include <utility>
#include <vector>

#include "actionlog/MachineService.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/lookup/RejoinNeededSentence.hpp"
#include "cli/output/MachineOutput.hpp"
#include "cli/output/OneLineText.hpp"
#include "sync/RejoinStatus.hpp"

namespace quib::cli {

namespace {

// The parts are joined by two spaces, as in "devbox  never seen  1A2B3C4D". Name and key go
// through oneLineText, so that a machine keeps to one line.
std::string machineLine(const Machine& machine, const CLIContext& context) {
    std::vector<std::string> parts{oneLineText(machine.displayName())};
    if (machine.here) parts.emplace_back("(this machine)");
    parts.push_back(machine.lastSeen
                        ? "last seen " + dateTimeText(*machine.lastSeen, context.calendar)
                        : std::string("never seen"));
    if (machine.isAway(context.now)) parts.emplace_back("away 30 days or more");
    // The first 8 characters of the key tell machines of the same name apart; a shorter key is
    // shown whole.
    parts.push_back(oneLineText(machine.key.substr(0, 8)));
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty()) line += "  ";
        line += part;
    }
    return line;
}

}  // namespace

CommandOutput MachineList::run(CLIContext& context) {
    const std::vector<Machine> machines = MachineService(*context.db).list();
    std::vector<MachineOutput> records;
    CommandOutput output;
    for (const Machine& machine : machines) {
        if (!output.text.empty()) output.text += '\n';
        output.text += machineLine(machine, context);
        records.push_back(MachineOutput::of(machine, context.now));
    }
    // Set before the rejoin sentence, which is appended after a blank line and so needs text above
    // it.
    if (machines.empty()) output.text = "No machines.";
    if (const auto reason = Rejoin::status(*context.db, context.now)) {
        // Who forgot this machine is looked up only when that is the reason; for other reasons the
        // sentence gets no name.
        const std::optional<std::string> by =
            *reason == Rejoin::Reason::forgotten ? Rejoin::forgottenOn(*context.db) : std::nullopt;
        output.text += "\n\n" + rejoinNeededSentence(*reason, by);
    }
    output.json = [records = std::move(records)](std::string_view zoneId) {
        Json array = Json::array();
        for (const MachineOutput& record : records) array.push_back(record.toJson(zoneId));
        return array;
    };
    return output;
}

}  // namespace quib::cli
