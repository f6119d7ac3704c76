/*
 * Renames one machine and words the answer by comparing its record before the change with the one
 * the service returns.
 */
#include "cli/commands/machine/MachineRename.hpp"

#include "actionlog/MachineService.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/lookup/MachineResolution.hpp"
#include "cli/output/MachineOutput.hpp"
#include "cli/output/OneLineText.hpp"
#include "settings/SyncExclusion.hpp"

namespace quib::cli {

CommandOutput MachineRename::run(CLIContext& context, std::string_view typed,
                                 std::string_view name) {
    const Machine before = resolveMachine(typed, context);
    // Only another machine's name is subject to the sync exclusion; this machine can be renamed
    // under any setting.
    if (!before.here) {
        const UserDefaults settings =
            context.settings ? *context.settings : UserDefaults::inMemory();
        if (auto refusal = SyncExclusion::machineChangeRefusal(settings)) {
            throw CLIError::usage(*refusal);
        }
    }
    Machine after;
    try {
        after = MachineService(*context.db).rename(before.key, name, context.now);
    } catch (const MachineService::MachineError& error) {
        // A refused name is the user's to mend: a usage failure, not a failing database.
        throw CLIError::usage(error.what());
    }

    CommandOutput output;
    // Compares the stored names, not the display names. When they are equal the text says so and
    // `didWrite` is not set, yet the JSON still carries the machine.
    if (before.name != after.name) {
        output.text = "Renamed " + oneLineText(before.displayName()) + " to " +
                      oneLineText(after.displayName()) + ".";
        output.didWrite = true;
    } else {
        output.text = oneLineText(after.displayName()) + " already has that name.";
    }
    output.json = [record = MachineOutput::of(after, context.now)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

}  // namespace quib::cli
