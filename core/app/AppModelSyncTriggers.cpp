// When the app starts a sync pass, and its actions around files a pass skipped.
#include <chrono>
#include <exception>

#include "app/AppModel.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathSyncLeave.hpp"

namespace quib {

void AppModel::startSyncIfDue(Instant now) {
    const SyncConfig& config = syncSettings_.config();
    if (!config.isReady()) return;
    if (syncDueAt_ && now >= *syncDueAt_) {
        startSync(now);
        return;
    }
    // A clock set back behind the last start starts a pass too.
    if (now - lastSyncStart_ >= std::chrono::seconds(config.interval) || now < lastSyncStart_) {
        startSync(now);
    }
}

void AppModel::cloudAccountChanged() {
    if (syncSettings_.config().path != SyncConfig::Path::icloud) return;
    // The kept path belongs to the old account.
    syncRunner_->dropPath();
    startSync(std::nullopt);
}

void AppModel::moveAside(const std::string& id) {
    syncRunner_->requestSetAside(id);
    startSync(std::nullopt);
}

std::optional<std::string> AppModel::moveAsideRefusal(const std::string& id) const {
    try {
        db_->read([&] { MoveAside::check(db_->writer(), id); });
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

void AppModel::leaveSyncFolder() {
    if (syncSettings_.config().enabled) return;
    try {
        PathSync::leave(*db_);
    } catch (const std::exception& error) {
        setLastError(std::string(error.what()));
    }
    readSyncStatus();
}

}  // namespace quib
