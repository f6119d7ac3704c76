#pragma once
// `report`: a period's time and money per company and project, as text, CSV or JSON.
#include <optional>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/input/PeriodOptions.hpp"
#include "cli/input/ScopeOptions.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/ExportTextDTO.hpp"
#include "cli/output/Table.hpp"

namespace quib::cli {

struct ReportCommand {
    PeriodOptions period;
    ScopeOptions scope;
    std::optional<CSVKind> csv;
    bool breakdown = false;
    bool progress = false;
    TableOptions table;

    CommandOutput run(CLIContext& context) const;
};

CommandSpec reportCommand();
CommandOutput reportBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
