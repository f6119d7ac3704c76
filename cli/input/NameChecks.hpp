#pragma once
// Checks the company, project and to-do commands share.
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CLIError.hpp"

namespace quib::cli {

class CLIContext;

// Throws CLIError usage when the name or title holds a control character or a line break
// other than at its ends: "The name can't contain a tab (U+0009)." `what` is "The name" or
// "The title".
void checkName(std::string_view text, std::string_view what);

// Throws CLIError usage while billing is off: "Billing is off, so billing terms can't be
// set; ...". `thing` is "billing terms", "a currency" or "a money header".
void requireBilling(const CLIContext& context, std::string_view thing);

// "Give at least one of --name, --color, --currency or --header." (two or more names).
CLIError giveAtLeastOne(const std::vector<std::string>& optionNames);

}  // namespace quib::cli
