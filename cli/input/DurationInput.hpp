#pragma once
#include <string_view>

namespace quib::cli {

// A typed length: "1h30m", "45m", "90s" (units in that order, spaces allowed) or the
// clock form "H:MM[:SS]". Whole seconds, at least one. Throws CLIError (usage).
double parseDuration(std::string_view text);

}  // namespace quib::cli
