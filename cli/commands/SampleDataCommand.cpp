/*
 * Describes the command that fills an empty database with sample data; its body answers with a
 * usage CLIError.
 */
#include "cli/commands/SampleDataCommand.hpp"

#include "cli/CLIError.hpp"
#include "cli/CommandBuilders.hpp"
#include "cli/OptionGroups.hpp"

namespace quib::cli {

CommandSpec seedSampleDataSpec() {
    // `creating` wraps the database spec, a wrapper the list and reorder specs do not use.
    auto spec = creating(database("seed-sample-data", "SeedSampleData", "Fill an empty database with sample data to try Quib on."));
    spec.hidden = true;
    return spec;
}

CommandOutput seedSampleDataBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli seed-sample-data` is not built yet.");
}

}  // namespace quib::cli
