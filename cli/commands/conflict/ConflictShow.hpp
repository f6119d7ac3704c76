#pragma once
// `conflict show`: one question in full, each side with its actions and the record under it.
#include <optional>
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "services/ConflictDetail.hpp"
#include "services/ConflictPage.hpp"

namespace quib::cli {

struct ConflictShow {
    static CommandOutput run(CLIContext& context, const std::string& typed);
    // The text of a question and its words (none when it has no page).
    static std::string text(const ConflictDetail& detail, const ConflictQuestionPage* page,
                            const Calendar& calendar);
};

}  // namespace quib::cli
