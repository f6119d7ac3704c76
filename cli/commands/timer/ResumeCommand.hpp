#pragma once
// `resume`: start again the timer this Mac stopped last today, unless one of its timers runs,
// and beside another Mac's run of the same work only where the user chose to keep both.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/OutputRecords.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"
#include "timers/TimerService.hpp"

namespace quib::cli {

struct ResumeCommand {
    // Another Mac's timer kept running beside the new one.
    struct KeptBoth {
        Uuid entryId;
        std::string machineKey;
        std::optional<std::string> machine;
        std::optional<std::string> decision;

        // One per kept run, in order, each with the decision at its position when there is one.
        static std::vector<KeptBoth> of(const TimerStart& start);
        Json toJson() const;
    };

    struct Output {
        EntryDTO started;
        bool alreadyRunning = false;
        std::optional<std::vector<KeptBoth>> keptBoth;

        Json toJson(std::string_view zoneId) const;
    };

    CommandOutput run(CLIContext& context) const;
};

}  // namespace quib::cli
