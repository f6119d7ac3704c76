/*
 * Describes the `list` verbs of companies and projects for the command tree. Both specs are
 * database commands wrapped in `readOnly` and take the shared table options, so the two lists
 * accept the same layout flags. Each body answers with a usage CLIError.
 */
#include "cli/commands/LevelLists.hpp"

#include "cli/CLIError.hpp"
#include "cli/CommandBuilders.hpp"
#include "cli/OptionGroups.hpp"

namespace quib::cli {

CommandSpec companyListSpec() {
    auto spec = readOnly(database("list", "CompanyList", "List the companies.", tableOptions()));
    return spec;
}

CommandOutput companyListBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli company list` is not built yet.");
}

CommandSpec projectListSpec() {
    auto spec = readOnly(database("list", "ProjectList", "List the projects.", tableOptions()));
    return spec;
}

CommandOutput projectListBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli project list` is not built yet.");
}

}  // namespace quib::cli
