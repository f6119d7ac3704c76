/*
 * Describes the `reorder` verbs of companies and projects. Both specs are plain database commands
 * without the `readOnly` wrapper, as a new order is a change to stored data. Each body answers
 * with a usage CLIError.
 */
#include "cli/commands/Reordering.hpp"

#include "cli/CLIError.hpp"
#include "cli/CommandBuilders.hpp"
#include "cli/OptionGroups.hpp"

namespace quib::cli {

CommandSpec companyReorderSpec() {
    auto spec = database("reorder", "CompanyReorder", "Change the order of the companies.");
    return spec;
}

CommandOutput companyReorderBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli company reorder` is not built yet.");
}

CommandSpec projectReorderSpec() {
    auto spec = database("reorder", "ProjectReorder", "Change the order of the projects.");
    return spec;
}

CommandOutput projectReorderBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli project reorder` is not built yet.");
}

}  // namespace quib::cli
