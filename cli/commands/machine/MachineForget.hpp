#pragma once
// `machine forget <machine>`: for a Mac no longer used. Its running timers end at the last
// thing it did, and it is marked forgotten on every Mac.
#include <string_view>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/MachineOutput.hpp"
#include "cli/output/OutputRecords.hpp"

namespace quib::cli {

struct MachineForget {
    struct Output {
        MachineOutput machine;
        std::vector<EntryDTO> stopped;

        Json toJson(std::string_view zoneId) const;
    };

    static CommandOutput run(CLIContext& context, std::string_view machine, bool yes);
};

}  // namespace quib::cli
