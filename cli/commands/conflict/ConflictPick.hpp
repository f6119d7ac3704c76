#pragma once
// `conflict pick`: decide a question for one side after saying what the pick does.
#include <optional>
#include <string>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "services/ConflictPlan.hpp"

namespace quib::cli {

struct ConflictPick {
    struct Output {
        std::string id;
        std::string picked;
        std::optional<std::string> decision;
        bool alreadyDecided = false;
        // What the pick did besides its answer, as the question before it said.
        std::vector<std::string> asks{};
        Json toJson() const;
    };

    static CommandOutput run(CLIContext& context, const std::string& typedId,
                             const std::string& typedSide, bool yes);
    // "Pick b for 3F2A9C1D (time, end), keeping endedAt=…".
    static std::string planSentence(const ConflictPlan& plan, const Calendar& calendar);
    // "Picked b for 3F2A9C1D." or what decided it already.
    static std::string resultLine(const PickedConflict& picked);
};

}  // namespace quib::cli
