#pragma once
// The machine a user typed, for the commands that rename or forget one.
#include <string_view>

#include "actionlog/Machine.hpp"
#include "cli/frame/CLIContext.hpp"

namespace quib::cli {

// "here" in any letter case (and nothing around it) is this Mac; anything else is looked up
// among every machine by key, earlier key, name or the start of a key. Not found is exit 2
// with every listed machine as a candidate; several matches exit 1 with the service's.
Machine resolveMachine(std::string_view typed, const CLIContext& context);

}  // namespace quib::cli
