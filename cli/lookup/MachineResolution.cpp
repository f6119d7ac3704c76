/*
 * Finds the one Machine a typed text means. The word for this machine is answered from the
 * service's list; other text goes to MachineService::resolve, and its notFound and ambiguous
 * errors become CLIErrors that carry candidates.
 */
#include "cli/lookup/MachineResolution.hpp"

#include <string>
#include <vector>

#include "actionlog/MachineService.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/output/OneLineText.hpp"
#include "model/CaseMapping.hpp"

namespace quib::cli {

Machine resolveMachine(std::string_view typed, const CLIContext& context) {
    const MachineService service(*context.db);
    // Tested before the lookup, so a machine that is itself named "here" can't be reached by that
    // name.
    if (casemapping::lower(typed) == "here") {
        for (const Machine& machine : service.list()) {
            if (machine.here) return machine;
        }
        throw CLIError::usage(
            "This data has no key for this machine, so there is no machine here to name.");
    }
    // Typed text and names from other Macs are shown on one line, never as they may be
    // written (line breaks, escape sequences).
    const std::string shown = "\"" + oneLineText(typed) + "\"";
    try {
        // The lookup gets the text as typed; the quoted one-line form is for messages.
        return service.resolve(typed);
    } catch (const MachineService::MachineError& error) {
        if (error.kind() == MachineService::MachineError::Case::notFound) {
            std::vector<std::string> candidates;
            for (const Machine& machine : service.list()) {
                candidates.push_back(oneLineText(machine.displayName()));
            }
            throw CLIError::notFound("No machine matches " + shown + ".", std::move(candidates));
        }
        if (error.kind() == MachineService::MachineError::Case::ambiguous) {
            std::vector<std::string> candidates;
            for (const std::string& candidate : error.candidates()) {
                candidates.push_back(oneLineText(candidate));
            }
            throw CLIError::ambiguous(shown + " names more than one machine; give more of its key.",
                                      std::move(candidates));
        }
        // Any other kind goes on unchanged, as the same exception object.
        throw;
    }
}

}  // namespace quib::cli
