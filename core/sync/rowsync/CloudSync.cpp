/*
 * Keeps the user's sync switch, the engine's lifetime and the shown status in step, all on the
 * owner's thread. Turning the switch on makes an engine and two database observers, one that
 * queues pending rows and one that refreshes the progress counts; turning it off takes them down
 * again. Engine reports and account answers are posted back as tasks that reach the controller
 * through a weak handle, and the status they lead to depends on flags left by earlier reports.
 * Changes go through the change rule to observers, and the switch, the last sync time and the
 * account notice are also stored.
 */
#include "sync/rowsync/CloudSync.hpp"

#include <cmath>
#include <utility>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/DatabaseObservation.hpp"
#include "settings/ICloudAvailability.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/SyncExclusion.hpp"
#include "sync/SyncCounts.hpp"
#include "sync/rowsync/PendingRowsObserver.hpp"

namespace quib {

namespace {

// Seconds since 1970 as stored under the last-sync key; 0, below it, or past any calendar is
// never.
std::optional<Instant> storedLastSync(const UserDefaults& store) {
    // A missing value reads as 0 and so falls under never in the test below.
    const double seconds = store.storedDouble(CloudSync::lastSyncKey).value_or(0);
    constexpr double latest = 253402300799.0;  // 9999-12-31 23:59:59 UTC
    // NaN would slip through both comparisons, so it needs the finite test. The upper bound also
    // keeps the product in the next line, at most about 2.5e14, well inside 64 bits.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > latest) return std::nullopt;
    // Rounded down to whole milliseconds: 1.2345 seconds becomes 1234.
    return Instant(Milliseconds(static_cast<std::int64_t>(std::floor(seconds * 1000))));
}

Instant cloudSyncNow() {
    return toInstant(std::chrono::system_clock::now());
}

}  // namespace

// The empty factory and account functions make startEngine and checkAccount return early even if
// this process turns out to be available.
CloudSync::CloudSync(std::shared_ptr<AppDatabase> db, UserDefaults store, TaskRunner& owner)
    : CloudSync(std::move(db), std::move(store), owner, ICloudAvailability::thisProcess().available,
                {}, {}, {}, cloudSyncNow) {}

// Fields are set directly rather than through their setters, which would write to the store. The
// handle in life_ must exist before startEngine and checkAccount, since both hand out weak copies
// of it.
CloudSync::CloudSync(std::shared_ptr<AppDatabase> db, UserDefaults store, TaskRunner& owner,
                     bool isAvailable, MakeEngine makeEngine, AccountStatus accountStatus,
                     AccountChanges accountChanges, Clock clock)
    : db_(std::move(db)),
      store_(std::move(store)),
      owner_(owner),
      isAvailable_(isAvailable),
      makeEngine_(std::move(makeEngine)),
      accountStatus_(std::move(accountStatus)),
      clock_(clock ? std::move(clock) : Clock(cloudSyncNow)),
      life_(std::make_shared<CloudSync*>(this)) {
    // The stored values as they are: nothing is written back at creation.
    lastSyncAt_ = storedLastSync(store_);
    progress_ = SyncProgress::make(store_.storedBool(accountNoticeKey).value_or(false));
    isEnabled_ = store_.storedBool(enabledKey) == true;
    // The stored switch stays readable through isEnabled, but no engine, account notice or account
    // check is set up.
    if (!isAvailable_) {
        status_ = SyncStatus::unavailable(notSigned);
        return;
    }
    if (isEnabled_) startEngine();
    if (accountChanges) {
        std::weak_ptr<CloudSync*> weak = life_;
        accountObserver_ = accountChanges([weak] {
            if (auto self = weak.lock(); self && (*self)->isAvailable_) (*self)->checkAccount();
        });
    }
    checkAccount();
}

// The handle goes first, so tasks already posted find nothing to call. It holds only a pointer and
// does not keep the controller alive, which is why destruction has to happen on the thread that
// runs those tasks. The observers go before the engine stops, so none of them queues work into a
// stopped one.
CloudSync::~CloudSync() {
    life_.reset();
    accountObserver_.reset();
    pendingObserver_.reset();
    countObserver_.reset();
    if (engine_) engine_->stop();
}

template <class Store>
void CloudSync::write(Store&& store) {
    // The switch and the state keys are written again at the next change; a store that
    // cannot be written must not stop the sync.
    try {
        store(store_);
    } catch (const DefaultsStoreError&) {
    }
}

void CloudSync::setStatus(SyncStatus status) {
    rule_.set(status_, std::move(status), Property::status);
}

// No time removes the key instead of storing a zero. A time is stored as seconds with a fraction,
// the form storedLastSync reads at the next creation.
void CloudSync::setLastSyncAt(std::optional<Instant> at) {
    rule_.set(lastSyncAt_, at, Property::lastSyncAt);
    write([&](UserDefaults& store) {
        if (at) {
            store.setDouble(lastSyncKey, fractionalUnixSeconds(*at));
        } else {
            store.remove(lastSyncKey);
        }
    });
}

void CloudSync::setRefusal(std::optional<std::string> refusal) {
    rule_.set(refusal_, std::move(refusal), Property::refusal);
}

// During a reload the value was just read from the store, so it is not written back. The field
// changes before the engine is touched, because receiveStatus and beginUploadAll test it to drop
// reports that arrive after a switch-off.
void CloudSync::setIsEnabled(bool on) {
    rule_.set(isEnabled_, on, Property::isEnabled);
    if (!isReloading_) write([&](UserDefaults& store) { store.setBool(enabledKey, on); });
    if (on) {
        startEngine();
    } else {
        stopEngine();
    }
}

// The progress is edited in place, so observers are told after each change without a comparison.
// The store is written only when the account notice appears or goes away.
template <class Change>
void CloudSync::changeProgress(Change&& change) {
    const bool noticeBefore = progress_.showsAccountNotice;
    change(progress_);
    rule_.tell(Property::progress);
    const bool notice = progress_.showsAccountNotice;
    if (notice != noticeBefore) {
        write([&](UserDefaults& store) { store.setBool(accountNoticeKey, notice); });
    }
}

void CloudSync::startEngine() {
    if (!isAvailable_) {
        setStatus(SyncStatus::unavailable(notSigned));
        return;
    }
    // A second start while an engine exists does nothing, so switching on twice cannot make two.
    if (engine_ || !makeEngine_) return;
    std::weak_ptr<CloudSync*> weak = life_;
    TaskRunner* owner = &owner_;
    // Both callbacks touch only the weak handle and the runner, never the controller itself, until
    // their task runs on the owner's thread. The time given to receiveStatus is therefore that of
    // the task, not of the report.
    auto onStatus = [weak, owner](const SyncStatus& report) {
        owner->post([weak, report] {
            if (auto self = weak.lock()) (*self)->receiveStatus(report, (*self)->clock_());
        });
    };
    auto onUploadAll = [weak, owner](SyncProgress::Phase phase, std::int64_t count) {
        owner->post([weak, phase, count] {
            if (auto self = weak.lock()) (*self)->beginUploadAll(phase, count);
        });
    };
    engine_ = makeEngine_(SyncStore(db_), std::move(onStatus), std::move(onUploadAll));
    if (!engine_) return;
    // Set before the engine starts, so its first reports come after this status. A known missing
    // account stays on show instead of being covered by syncing.
    if (status_.kind() != SyncStatus::Kind::noAccount) setStatus(SyncStatus::syncing());
    engine_->start();
    // The observer holds the engine weakly, so a change seen late cannot keep a stopped engine
    // alive.
    std::weak_ptr<SyncEngineControl> weakEngine = engine_;
    pendingObserver_ = std::make_unique<PendingRowsObserver>(db_, owner_, [weakEngine] {
        if (auto engine = weakEngine.lock()) engine->queuePending();
    });
    countObserver_ = DatabaseObservation::value<SyncCounts>(
        db_, owner_, [](Database& db) { return SyncCounts::fetch(db); },
        [weak](SyncCounts counts) {
            if (auto self = weak.lock()) {
                (*self)->changeProgress([&](SyncProgress& progress) { progress.update(counts); });
            }
        },
        [](std::exception_ptr) {});
}

// The observers are dropped before the engine, so no database change is queued into it while it
// stops. A missing account stays as the status; otherwise the switch-off shows as off.
void CloudSync::stopEngine() {
    pendingObserver_.reset();
    countObserver_.reset();
    if (engine_) {
        engine_->stop();
        engine_.reset();
    }
    cycleFailed_ = false;
    changeProgress([](SyncProgress& progress) { progress.cancel(); });
    if (!isAvailable_) {
        setStatus(SyncStatus::unavailable(notSigned));
    } else if (status_.kind() != SyncStatus::Kind::noAccount) {
        setStatus(SyncStatus::off());
    }
}

SyncReadiness CloudSync::readiness(CloudAccount account) {
    switch (account) {
        case CloudAccount::available:
            return SyncReadiness::ready();
        case CloudAccount::restricted:
            return SyncReadiness::unavailable(restricted);
        case CloudAccount::noAccount:
            return SyncReadiness::noAccount();
        case CloudAccount::temporarilyUnavailable:
            return SyncReadiness::temporarilyUnavailable();
        case CloudAccount::unknown:
            break;
    }
    return SyncReadiness::unavailable(unreachable);
}

// The answer is posted even when it is known at once, so the callback never runs inside this call.
// The work holds a copy of the account function and not the controller, so it needs no weak
// handle.
void CloudSync::readiness(std::function<void(SyncReadiness)> answer) const {
    if (!isAvailable_ || !accountStatus_) {
        const SyncReadiness none = isAvailable_ ? SyncReadiness::unavailable(unreachable)
                                                : SyncReadiness::unavailable(notSigned);
        owner_.post([answer = std::move(answer), none] { answer(none); });
        return;
    }
    owner_.run<SyncReadiness>(
        [account = accountStatus_] {
            try {
                return readiness(account());
            } catch (const std::exception& error) {
                return SyncReadiness::unavailable(SyncStatus::reason(error));
            } catch (...) {
                return SyncReadiness::unavailable(unreachable);
            }
        },
        std::move(answer));
}

// The account is asked away from the owner's thread and the answer applied back on it, if the
// controller still exists.
void CloudSync::checkAccount() {
    if (!isAvailable_ || !accountStatus_) return;
    std::weak_ptr<CloudSync*> weak = life_;
    owner_.run<std::optional<CloudAccount>>(
        [account = accountStatus_]() -> std::optional<CloudAccount> {
            try {
                return account();
            } catch (...) {
                // Unknown is no answer: the status stays as it is.
                return std::nullopt;
            }
        },
        [weak](std::optional<CloudAccount> account) {
            if (auto self = weak.lock(); self && account) (*self)->applyAccountStatus(*account);
        });
}

// Only a present or a missing account moves the status; restricted, temporarily unavailable and
// unknown leave it alone.
void CloudSync::applyAccountStatus(CloudAccount account) {
    if (account == CloudAccount::available) {
        if (status_.kind() != SyncStatus::Kind::noAccount) return;
        // If the engine itself reported the missing account, its cycle counts as failed. The idle
        // report that ends that cycle is then ignored by receiveStatus and records no sync time,
        // until a syncing report clears the flag.
        cycleFailed_ = noAccountFromEngine_;
        if (!isEnabled_) {
            setStatus(SyncStatus::off());
        } else if (noAccountFromEngine_) {
            setStatus(SyncStatus::idle());
        } else {
            setStatus(SyncStatus::syncing());
        }
    } else if (account == CloudAccount::noAccount) {
        // The account source confirms the absence, so a later return shows syncing and not the
        // idle kept for an engine's own report.
        noAccountFromEngine_ = false;
        setStatus(SyncStatus::noAccount());
    }
}

void CloudSync::setEnabled(bool on) {
    // Only a change from off to on is refused; a switch that is already on, or one being turned
    // off, passes and clears the old refusal.
    if (on && !isEnabled_ && SyncConfig::readEnabled(store_)) {
        setRefusal(std::string(SyncExclusion::logSyncIsOn));
        return;
    }
    setRefusal(std::nullopt);
    setIsEnabled(on);
}

void CloudSync::reload() {
    isReloading_ = true;
    // The destructor clears the flag on each way out, a throw included; left set, it would stop
    // later switches from being stored.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{isReloading_};
    const bool stored = store_.storedBool(enabledKey) == true;
    if (stored != isEnabled_) setIsEnabled(stored);
}

void CloudSync::acknowledgeAccountChange() {
    changeProgress([](SyncProgress& progress) { progress.acknowledgeAccountChange(); });
}

// With a minimum of 30, a fetch asked for 10 seconds ago holds this one back, and one 30 seconds
// ago does not. A clock set back gives a negative age, which fetches instead of blocking until the
// clock catches up. Without an engine no time is noted, so the call does not delay the first fetch
// after a start.
void CloudSync::fetchIfStale(double minimumInterval) {
    if (!engine_) return;
    const Instant now = clock_();
    const double elapsed =
        lastFetch_ ? std::chrono::duration<double>(now - *lastFetch_).count() : minimumInterval;
    if (lastFetch_ && elapsed >= 0 && elapsed < minimumInterval) return;
    lastFetch_ = now;
    engine_->fetchChanges();
}

void CloudSync::syncNow() {
    lastFetch_ = clock_();
    if (!engine_) return;
    // Local rows are queued before the fetch is asked for.
    engine_->queuePending();
    engine_->fetchChanges();
}

void CloudSync::databaseChangedElsewhere() {
    if (!isEnabled_) return;
    if (engine_) engine_->queuePending();
    SyncCounts counts;
    try {
        Database& writer = db_->writer();
        counts = db_->read([&] { return SyncCounts::fetch(writer); });
    } catch (...) {
        return;
    }
    changeProgress([&](SyncProgress& progress) { progress.update(counts); });
}

void CloudSync::receiveStatus(const SyncStatus& report, Instant now) {
    // Drops reports that were posted before the switch went off and run after it.
    if (!isEnabled_) return;
    // Only the account check and an upload-all signal lead out of no account.
    if (status_.kind() == SyncStatus::Kind::noAccount) return;
    switch (report.kind()) {
        case SyncStatus::Kind::error:
            cycleFailed_ = true;
            setStatus(report);
            break;
        case SyncStatus::Kind::noAccount:
            // The check's answer comes as a later task, so the status is already no account when
            // applyAccountStatus looks at it. An available account then leads to idle, a missing
            // one clears this flag.
            noAccountFromEngine_ = true;
            checkAccount();
            setStatus(report);
            break;
        case SyncStatus::Kind::idle:
            // A failed cycle's error stays on screen until the next one begins.
            if (cycleFailed_) return;
            // The time goes first, so whoever hears of the idle status already reads the new sync
            // time.
            setLastSyncAt(now);
            setStatus(report);
            break;
        case SyncStatus::Kind::syncing:
            // A new cycle forgets the last one's failure, so its idle report counts as a finished
            // sync again.
            cycleFailed_ = false;
            setStatus(report);
            break;
        case SyncStatus::Kind::off:
        case SyncStatus::Kind::unavailable:
            setStatus(report);
            break;
    }
}

void CloudSync::beginUploadAll(SyncProgress::Phase phase, std::int64_t count) {
    if (!isEnabled_) return;
    if (status_.kind() == SyncStatus::Kind::noAccount) {
        // The upload starts a fresh cycle, so a failure left from before must not swallow its idle
        // report.
        cycleFailed_ = false;
        setStatus(SyncStatus::syncing());
    }
    // The count came with the signal, but the rows may have gone up since: the counts the
    // observation delivered before this task ran would otherwise be overtaken by it.
    std::optional<SyncCounts> counts;
    try {
        Database& writer = db_->writer();
        counts = db_->read([&] { return SyncCounts::fetch(writer); });
    } catch (...) {
    }
    // Begin and the fresh counts go into one change, so observers are told once and never see the
    // older count alone. If the counts could not be read, the signal's own count stands.
    changeProgress([&](SyncProgress& progress) {
        progress.begin(phase, count);
        if (counts) progress.update(*counts);
    });
}

}  // namespace quib
