#pragma once
// `entry list` (and `entry` with no verb): the entries of a period, newest first, as every
// report shows them.
#include <optional>
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "cli/input/PeriodOptions.hpp"
#include "cli/input/ScopeOptions.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/Table.hpp"
#include "reports/ReportFocus.hpp"

namespace quib::cli {

struct EntryListCommand {
    PeriodOptions period;
    ScopeOptions scope;
    std::optional<std::string> project;
    std::optional<std::string> todo;
    bool ids = false;
    TableOptions table;

    // What --project and --todo narrow the list to.
    struct Focus {
        std::optional<ReportFocus> focus;  // none: every entry of the report
        bool countsAgentTime = false;      // a chosen project is the agent's
        std::string note;                  // several to-dos share the title
    };
    Focus focus(const CLIContext& context, const std::optional<std::set<Uuid>>& companies) const;

    CommandOutput run(CLIContext& context) const;
};

}  // namespace quib::cli
