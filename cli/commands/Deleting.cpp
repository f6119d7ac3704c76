/*
 * Builds the delete specs for companies and projects, and pairs each with a body that throws a
 * usage error.
 */
#include "cli/commands/Deleting.hpp"

#include "cli/CLIError.hpp"
#include "cli/CommandBuilders.hpp"
#include "cli/OptionGroups.hpp"

namespace quib::cli {

CommandSpec companyDeleteSpec() {
    // Both delete specs pass yesOption, which the archive and edit specs do not, so keep the two
    // alike.
    auto spec = database("delete", "CompanyDelete", "Delete a company.", yesOption());
    return spec;
}

CommandOutput companyDeleteBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli company delete` is not built yet.");
}

CommandSpec projectDeleteSpec() {
    auto spec = database("delete", "ProjectDelete", "Delete a project.", yesOption());
    return spec;
}

CommandOutput projectDeleteBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli project delete` is not built yet.");
}

}  // namespace quib::cli
