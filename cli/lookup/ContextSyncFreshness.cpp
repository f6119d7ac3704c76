/*
 * Judges sync freshness from the stored path state and joined mark, the app's lock and the
 * command's own time.
 */
#include "cli/lookup/ContextSyncFreshness.hpp"

#include <utility>

#include "actionlog/PathState.hpp"
#include "settings/AppInstanceLock.hpp"

namespace quib::cli {

std::optional<SyncFreshness> syncFreshness(const CLIContext& context,
                                           const std::optional<SyncConfig>& config) {
    // Returns before the database is touched, so without ready sync no read error can arise.
    if (!config || !config->isReady()) return std::nullopt;
    // Both come from one read, so a write in between cannot mismatch them.
    auto [state, joined] = context.db->read([&] {
        Database& db = context.db->writer();
        return std::pair{PathState::read(db), PathState::joined(db)};
    });
    std::optional<std::filesystem::path> folder = context.dataDir();
    const bool appRunning = folder && AppInstanceLock::isHeld(*folder);
    return SyncFreshness::make(*config, state, joined, appRunning, true, context.now);
}

}  // namespace quib::cli
