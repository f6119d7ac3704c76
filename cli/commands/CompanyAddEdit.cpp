/*
 * Builds the specs for adding and editing a company, and pairs each with a body that throws a
 * usage error.
 */
#include "cli/commands/CompanyAddEdit.hpp"

#include "cli/CLIError.hpp"
#include "cli/CommandBuilders.hpp"
#include "cli/OptionGroups.hpp"

namespace quib::cli {

CommandSpec companyAddSpec() {
    // The add spec passes through creating as well as database; the edit spec uses database alone.
    auto spec = creating(database("add", "CompanyAdd", "Add a company."));
    return spec;
}

CommandOutput companyAddBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli company add` is not built yet.");
}

CommandSpec companyEditSpec() {
    auto spec = database("edit", "CompanyEdit", "Change a company.");
    return spec;
}

CommandOutput companyEditBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli company edit` is not built yet.");
}

}  // namespace quib::cli
