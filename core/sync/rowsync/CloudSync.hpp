#pragma once
// The older row sync as the app and the onboarding flow drive it: the user's switch, the
// engine started and stopped with it, the status, upload progress and last sync time the app
// shows, the iCloud account it follows, and whether row sync can be used here at all. It
// lives on the owner's thread; the engine's reports and the account's answers come back as
// tasks posted there, which do nothing once the controller is gone. No sync logic is its own:
// sending and fetching are the engine's.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/TaskRunner.hpp"
#include "settings/UserDefaults.hpp"
#include "support/ChangeRule.hpp"
#include "support/Instant.hpp"
#include "sync/cloud/CloudStore.hpp"
#include "sync/rowsync/SyncEngineControl.hpp"
#include "sync/rowsync/SyncEventHandler.hpp"
#include "sync/rowsync/SyncProgress.hpp"
#include "sync/rowsync/SyncReadiness.hpp"
#include "sync/rowsync/SyncStatus.hpp"
#include "sync/rowsync/SyncStore.hpp"

namespace quib {

class AppDatabase;
class DatabaseObservation;
class PendingRowsObserver;

class CloudSync {
public:
    static constexpr const char* containerIdentifier = "iCloud.com.dravilon.quib";
    static constexpr const char* enabledKey = "iCloudSyncEnabled";
    static constexpr const char* lastSyncKey = "iCloudLastSyncAt";
    static constexpr const char* accountNoticeKey = "iCloudAccountChangedNotice";
    static constexpr const char* notSigned = "this build is not signed for iCloud";
    static constexpr const char* restricted = "iCloud is restricted on this Mac";
    static constexpr const char* unreachable = "Quib could not reach iCloud; try again in a moment";

    // The fields observers hear of, one at a time.
    enum class Property { status, lastSyncAt, progress, isEnabled, refusal };

    using MakeEngine = std::function<std::shared_ptr<SyncEngineControl>(
        SyncStore store, SyncEventHandler::StatusCallback onStatus,
        SyncEventHandler::UploadAllCallback onUploadAll)>;
    // The signed-in account; may throw. Called away from the owner's thread.
    using AccountStatus = std::function<CloudAccount()>;
    // Registers `changed` to run on the owner's thread whenever the account may have
    // changed; the registration lasts as long as the returned handle.
    using AccountChanges = std::function<std::shared_ptr<void>(std::function<void()> changed)>;
    using Clock = std::function<Instant()>;

    // As the app makes it: usable only when this process is signed for the container,
    // which no build here is, so it never makes an engine.
    CloudSync(std::shared_ptr<AppDatabase> db, UserDefaults store, TaskRunner& owner);
    // Every outside piece given: the engine factory, the account source and its change
    // notice, and the clock.
    CloudSync(std::shared_ptr<AppDatabase> db, UserDefaults store, TaskRunner& owner,
              bool isAvailable, MakeEngine makeEngine, AccountStatus accountStatus,
              AccountChanges accountChanges, Clock clock);
    ~CloudSync();
    CloudSync(const CloudSync&) = delete;
    CloudSync& operator=(const CloudSync&) = delete;

    const SyncStatus& status() const { return status_; }
    const std::optional<Instant>& lastSyncAt() const { return lastSyncAt_; }
    const SyncProgress& progress() const { return progress_; }
    bool isEnabled() const { return isEnabled_; }
    // The sentence of the last refused switch-on; none when the last switch took.
    const std::optional<std::string>& refusal() const { return refusal_; }
    void setRefusal(std::optional<std::string> refusal);
    bool isAvailable() const { return isAvailable_; }
    bool canSync() const { return isAvailable_ && status_.kind() != SyncStatus::Kind::noAccount; }
    bool isOn() const { return isEnabled_ && canSync(); }
    bool isRunning() const { return engine_ != nullptr; }

    ChangeRule<Property>& changes() { return rule_; }

    // Whether row sync can be used here now; the answer comes on the owner's thread. The
    // sync with the other Macs is not looked at: callers refuse for it themselves.
    void readiness(std::function<void(SyncReadiness)> answer) const;
    static SyncReadiness readiness(CloudAccount account);

    // The user's switch. Switching on while the sync with the other Macs is on is refused:
    // `refusal` then says why and nothing else changes.
    void setEnabled(bool on);
    // The switch as another process stored it.
    void reload();
    void acknowledgeAccountChange();
    // A fetch unless one was asked for less than `minimumInterval` seconds ago.
    void fetchIfStale(double minimumInterval);
    void syncNow();
    // Another process wrote to the database: this process's observers did not see it.
    void databaseChangedElsewhere();

    // What the engine reports, once back on the owner's thread.
    void receiveStatus(const SyncStatus& report, Instant now);
    void beginUploadAll(SyncProgress::Phase phase, std::int64_t count);

private:
    void setStatus(SyncStatus status);
    void setLastSyncAt(std::optional<Instant> at);
    void setIsEnabled(bool on);
    template <class Change>
    void changeProgress(Change&& change);
    void startEngine();
    void stopEngine();
    void checkAccount();
    void applyAccountStatus(CloudAccount account);
    template <class Store>
    void write(Store&& store);

    std::shared_ptr<AppDatabase> db_;
    UserDefaults store_;
    TaskRunner& owner_;
    bool isAvailable_;
    MakeEngine makeEngine_;
    AccountStatus accountStatus_;
    Clock clock_;
    ChangeRule<Property> rule_;

    SyncStatus status_ = SyncStatus::off();
    std::optional<Instant> lastSyncAt_;
    SyncProgress progress_;
    bool isEnabled_ = false;
    std::optional<std::string> refusal_;

    std::shared_ptr<SyncEngineControl> engine_;
    std::unique_ptr<PendingRowsObserver> pendingObserver_;
    std::unique_ptr<DatabaseObservation> countObserver_;
    std::shared_ptr<void> accountObserver_;
    std::optional<Instant> lastFetch_;  // none: never, the distant past
    bool cycleFailed_ = false;
    bool noAccountFromEngine_ = false;
    bool isReloading_ = false;
    // What the posted tasks and the engine's callbacks hold: gone with the controller.
    std::shared_ptr<CloudSync*> life_;
};

}  // namespace quib
