#pragma once
#include <string_view>

#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// Which rules a runner applies when it prints a command's output.
enum class OutputRules {
    database,    // honours verbatim, and prints a note under JSON when it asks to be
    standalone,  // adds the line break always and drops the note under JSON
};

// The texts of a command that succeeded: JSON with --json when it has a JSON value
// (dates in the given zone), else its text with a line break; its note on stderr.
// Throws what the encoding throws. JSON written in pieces hands them to `pieces` as it goes
// (when that is not empty): the result's stdout is then only what followed the last.
CLIResult renderCommandOutput(const CommandOutput& output, bool json, std::string_view zoneId,
                              OutputRules rules, const TextPieces& pieces = {});

}  // namespace quib::cli
