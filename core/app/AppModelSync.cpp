// The model's own settings read again, and the sync pass it starts and folds back in.
#include <set>

#include "app/AppModel.hpp"
#include "sync/MoveAside.hpp"

namespace quib {

void AppModel::reloadSettings() {
    isReloadingSettings_ = true;
    if (!idleThresholdIsPinned_) {
        const double stored = storedIdleThreshold(store_);
        if (stored != idleThreshold_) setIdleThreshold(stored);
    }
    const SleepBehavior behavior = storedSleepBehavior(store_);
    if (behavior != sleepBehavior_) setSleepBehavior(behavior);
    const SyncConfig before = syncSettings_.config();
    const SyncConfig stored = SyncConfig::stored(syncSettings_.store());
    if (!(stored == syncSettings_.config())) syncSettings_.setConfig(stored);
    if (!(syncSettings_.config() == before)) {
        startSync(std::nullopt);
        readSyncStatus();
    }
    isReloadingSettings_ = false;
}

void AppModel::syncSettingsChanged() {
    startSync(std::nullopt);
    readSyncStatus();
}

void AppModel::startSync(std::optional<Instant> now) {
    const Instant at = now ? *now : wallClock_();
    const SyncConfig config = syncSettings_.config();
    std::shared_ptr<PathSyncRunner> runner = syncRunner_;
    lastSyncStart_ = at;
    syncDueAt_.reset();
    if (config.isReady()) changes_.set(isSyncing_, true, Property::isSyncing);
    // Asked even when the settings cannot sync or a pass runs: the runner turns the request
    // away or only folds the log, and the end below still runs.
    auto report = std::make_shared<std::optional<PathSyncRunner::Report>>();
    std::weak_ptr<AppModel> weak = weak_from_this();
    loop_->detach(
        [runner, config, at, report] { *report = runner->run(config, at); },
        [weak, report] {
            // A model released while its pass ran drops the outcome.
            auto model = weak.lock();
            if (!model) return;
            model->syncRunEnded(*report ? (*report)->cuts : std::vector<ActionSync::Cut>{});
        });
}

void AppModel::syncRunEnded(const std::vector<ActionSync::Cut>& cuts) {
    changes_.set(isSyncing_, false, Property::isSyncing);
    changes_.set(firstSyncRunDone_, true, Property::firstSyncRunDone);
    if (!cuts.empty()) noteCuts(cuts);
    readSyncStatus();
    // Other Macs' actions may have arrived with the pass.
    lastChangesRead_.reset();
    updateElsewhere();
}

std::vector<std::string> AppModel::filterMovableAside(const std::vector<std::string>& ids,
                                                      Database& db) {
    std::vector<std::string> kept;
    for (const std::string& id : ids) {
        try {
            MoveAside::check(db, id);
            kept.push_back(id);
        } catch (const MoveAside::Refusal&) {
        }
    }
    return kept;
}

void AppModel::readSyncStatus() {
    const SyncConfig config = syncSettings_.config();
    const Instant at = wallClock_();
    std::optional<PathSyncStatus> status;
    try {
        status = PathSyncStatus::read(*db_, config, at);
    } catch (const std::exception&) {
        status.reset();
    }
    changes_.set(syncStatus_, status, Property::syncStatus);

    std::vector<std::string> names;
    if (status) {
        std::set<std::string> seen;
        for (const Skipped& skipped : status->state.skipped) {
            std::string id = skipped.id();
            if (seen.insert(id).second) names.push_back(std::move(id));
        }
        // The map's order is the texts' byte order, which for UTF-8 is code point order.
        for (const auto& [id, since] : status->state.unverified) {
            if (seen.insert(id).second) names.push_back(id);
        }
    }
    std::vector<std::string> movable;
    if (!names.empty()) {
        try {
            movable = db_->read([&] { return filterMovableAside(names, db_->writer()); });
        } catch (const std::exception&) {
            movable.clear();
        }
    }
    changes_.set(movableAside_, std::move(movable), Property::movableAside);
}

}  // namespace quib
