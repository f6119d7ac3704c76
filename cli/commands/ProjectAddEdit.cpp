/*
 * Describes the `add` and `edit` verbs of projects as plain database commands, without the
 * `readOnly` wrapper the list verbs carry. Each body answers with a usage CLIError and leaves its
 * context and parsed command unread.
 */
#include "cli/commands/ProjectAddEdit.hpp"

#include "cli/CLIError.hpp"
#include "cli/CommandBuilders.hpp"
#include "cli/OptionGroups.hpp"

namespace quib::cli {

CommandSpec projectAddSpec() {
    auto spec = database("add", "ProjectAdd", "Add a project.");
    return spec;
}

CommandOutput projectAddBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli project add` is not built yet.");
}

CommandSpec projectEditSpec() {
    auto spec = database("edit", "ProjectEdit", "Change a project.");
    return spec;
}

CommandOutput projectEditBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli project edit` is not built yet.");
}

}  // namespace quib::cli
