#pragma once
// How fresh this Mac's view of the other Macs is, for the commands that show
// other Macs' timers.
#include <optional>

#include "cli/frame/CLIContext.hpp"
#include "settings/SyncConfig.hpp"
#include "sync/SyncFreshness.hpp"

namespace quib::cli {

// None when sync is not set up or not ready. Otherwise one read of the path
// state and the joined mark; the app counts as running while it holds the lock
// of the database's folder (never for a database without a file). Throws the
// read's errors.
std::optional<SyncFreshness> syncFreshness(const CLIContext& context,
                                           const std::optional<SyncConfig>& config);

}  // namespace quib::cli
