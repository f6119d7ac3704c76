/*
 * Tests the data folder's AppInstanceLock and throws unless it is held; the answer is for that
 * moment, as the app may quit right after.
 */
#include "cli/lookup/RunningApp.hpp"

#include <string>

#include "cli/frame/CLIError.hpp"
#include "settings/AppInstanceLock.hpp"

namespace quib::cli {

void requireRunningApp(const CLIContext& context, std::string_view phrase) {
    const auto folder = context.dataDir();
    if (folder && AppInstanceLock::isHeld(*folder)) return;
    throw CLIError::unavailable("No Quib app is running on this database to " +
                                std::string(phrase) + "; open Quib and try again.");
}

}  // namespace quib::cli
