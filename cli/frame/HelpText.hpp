#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// The user's own words for the levels, as far as help names them.
struct LevelWordsHelp {
    std::string presetName;                                    // "Freelancer", "Custom", …
    std::vector<std::pair<std::string, std::string>> aliases;  // (alias, canonical)
    std::string summary;                                       // the note of the root help
};

// The parser's text of an outcome: the help of its subject, or the failure with its usage.
// Without a width the help is wrapped at 80 columns.
std::string outcomeText(const ParseOutcome& outcome, std::optional<int> width);

// Help or a parse failure, turned into the result of the run.
CLIResult renderParseOutcome(const ParseOutcome& outcome, const std::vector<std::string>& arguments,
                             bool json, const LevelWordsHelp& levels,
                             const std::vector<std::pair<std::string, std::string>>& pairs,
                             std::optional<int> width);

// Puts the example blocks of the unwrapped help back into the wrapped one.
std::string restoreExampleBlocks(const std::string& rendered, const std::string& unwrapped);

// The note of level words for one help text; none when it names none of them.
std::optional<std::string> levelWordsNote(const std::string& help, const LevelWordsHelp& levels);

// The parser's refusal of a value, worded with the values the argument takes.
std::optional<CLIError> invalidValueError(const std::string& message,
                                          const std::vector<std::string>& arguments);

// Every piece between line breaks, so n breaks give n + 1 lines (a trailing break, a last
// empty one).
std::vector<std::string> splitLines(const std::string& text);

// A repeatable option's dots moved behind its bracket: "[--x <v> ...]" becomes "[--x <v>]...".
std::string moveRepeatDots(const std::string& text);

// The tool's sections under the root help, joined by a blank line: the global options with
// names and ids, the exit codes, and shell completion with the manual.
const std::string& rootEpilogue();
const std::string& rootOptionsSection();
const std::string& rootExitCodesSection();
const std::string& rootCompletionSection();

}  // namespace quib::cli
