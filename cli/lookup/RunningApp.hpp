#pragma once
// Whether a Quib app runs on this command's database, for the commands that only ask it to
// act and so need it there.
#include <string_view>

#include "cli/frame/CLIContext.hpp"

namespace quib::cli {

// Returns when an app holds the lock of the database's data folder; otherwise throws the
// unavailable failure (exit 3) "No Quib app is running on this database to <phrase>; open
// Quib and try again." A database without a file has no app on it. Tests the lock only.
void requireRunningApp(const CLIContext& context, std::string_view phrase);

}  // namespace quib::cli
