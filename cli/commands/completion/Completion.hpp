#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// The shells a completion script is written for.
enum class CompletionShell { zsh, bash, fish };

std::optional<CompletionShell> completionShell(std::string_view typed);  // any letter case
std::string_view shellWord(CompletionShell shell);

// A script that completes the tree's commands, verbs, options and fixed values.
std::string completionScript(const CommandSpec& root, CompletionShell shell);

// The body of `completion`: the script as text, {shell, script} as JSON.
CommandOutput completionOutput(CompletionShell shell);

}  // namespace quib::cli
