/*
 * Describes the archive and unarchive commands for companies and projects. Each command is a pair:
 * a spec function that builds a fresh CommandSpec by value, and a body with the signature for
 * running it. The four bodies here throw a usage error naming their command, so they return no
 * output and leave the context untouched.
 */
#include "cli/commands/Archiving.hpp"

#include "cli/CLIError.hpp"
#include "cli/CommandBuilders.hpp"
#include "cli/OptionGroups.hpp"

namespace quib::cli {

CommandSpec companyArchiveSpec() {
    auto spec = database("archive", "CompanyArchive", "Archive a company.");
    return spec;
}

CommandOutput companyArchiveBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli company archive` is not built yet.");
}

CommandSpec companyUnarchiveSpec() {
    auto spec = database("unarchive", "CompanyUnarchive", "Bring an archived company back.");
    return spec;
}

CommandOutput companyUnarchiveBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli company unarchive` is not built yet.");
}

CommandSpec projectArchiveSpec() {
    // The name "archive" is also used by the company spec, so the two are told apart by the group
    // that holds them and by the second argument.
    auto spec = database("archive", "ProjectArchive", "Archive a project.");
    return spec;
}

CommandOutput projectArchiveBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli project archive` is not built yet.");
}

CommandSpec projectUnarchiveSpec() {
    auto spec = database("unarchive", "ProjectUnarchive", "Bring an archived project back.");
    return spec;
}

CommandOutput projectUnarchiveBody(CLIContext&, const ParsedCommand&) {
    throw CLIError::usage("`quib-cli project unarchive` is not built yet.");
}

}  // namespace quib::cli
