#pragma once
// The menu-bar app's one model: the services over the open database, today's snapshot, the
// clocks, the sync state, the idle and sleep settings and the notices. It lives on one
// thread, the thread of the loop it was made with; everything that outlives a call (the
// database observation, loop tasks, the sync pass, the zone watches) holds it weakly and does
// nothing once it is gone. Views are told the one property that changed, and only on a
// different value. The command-line tool never makes one.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncCut.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/CutNotice.hpp"
#include "actionlog/DatabaseObservation.hpp"
#include "agents/AgentSessionService.hpp"
#include "app/AppSnapshot.hpp"
#include "app/DecisionsModel.hpp"
#include "app/ElsewhereQuestion.hpp"
#include "app/SleepBehavior.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/InstantRange.hpp"
#include "model/ZoneNotice.hpp"
#include "platform/Environment.hpp"
#include "platform/IdleSource.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/ZoneWatch.hpp"
#include "services/PlanItemService.hpp"
#include "settings/DefaultsSettings.hpp"
#include "settings/KeepAwake.hpp"
#include "settings/LevelNames.hpp"
#include "settings/UserDefaults.hpp"
#include "support/ChangeRule.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"
#include "sync/PathSyncRunner.hpp"
#include "sync/PathSyncStatus.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/SyncSettings.hpp"
#include "timers/IdlePrompt.hpp"
#include "timers/TimerService.hpp"

namespace quib {

class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    // One per observable field.
    enum class Property {
        conflictMarks,
        rejoinReason,
        syncStatus,
        isSyncing,
        pendingElsewhere,
        pathState,
        syncJoined,
        firstSyncRunDone,
        remoteLastChanges,
        companies,
        projects,
        items,
        todayEntries,
        histories,
        runningEntries,
        agentCompanies,
        agentProjects,
        agentEntries,
        now,
        popoverNow,
        today,
        lastError,
        idleThreshold,
        sleepBehavior,
        idlePrompt,
        recoveryNotice,
        zoneNotice,
        collapseOverrides,
        movableAside,
        machineNames,
    };
    using Observer = ChangeRule<Property>::Observer;
    using ObserverToken = ChangeRule<Property>::Token;
    using Snapshot = AppSnapshot;
    using WallClock = std::function<Instant()>;

    // Which clock today's running time is counted up to: `now` or `popoverNow`.
    enum class Clock { app, popover };

    struct NoticeItem {
        std::string line;  // as stored
        std::string text;  // as shown
        std::optional<CutNotice> cut;

        friend bool operator==(const NoticeItem&, const NoticeItem&) = default;
    };

    struct Arguments {
        std::shared_ptr<AppDatabase> db;
        std::shared_ptr<IdleSource> idleSource;
        // Pinned when given: never read from the store again.
        std::optional<double> idleThreshold;
        // Stamped on this model's timers in place of the database's key.
        std::optional<std::string> deviceKey;
        std::optional<Instant> now;  // the start time; none: the wall clock at the start
        WallClock wallClock;         // none: the system clock
        UserDefaults store = UserDefaults::inMemory();
        std::shared_ptr<DefaultsSettings> defaults;  // none: a new one over the store
        Calendar calendar;                           // the base calendar
        // The loop whose thread the model lives on; none: the process's shared loop, on
        // which the model is then made. Otherwise make() runs on that loop's thread.
        std::shared_ptr<TaskRunner> loop;
        std::shared_ptr<ZoneWatch> zoneWatch;  // none: the system's, over `environment`
        Environment environment;               // its locale is the model's
        // How the sync runner builds a path; none: over the live disk.
        PathSyncRunner::MakePath makePath;
    };

    static constexpr std::string_view sleepBehaviorKey = "sleepBehavior";
    static constexpr std::string_view idleThresholdKey = "idleThresholdSeconds";
    static constexpr std::string_view lastSeenTimeZoneKey = "lastSeenTimeZone";
    static constexpr std::string_view collapseOverridesKey = "collapseOverrides";
    static constexpr std::string_view collapseOverridesDayKey = "collapseOverridesDay";
    static constexpr double defaultIdleThreshold = 300;
    static constexpr std::array<double, 6> idleThresholdChoices{60, 120, 300, 600, 900, 1800};
    static constexpr std::chrono::seconds agentCheckInterval{15};

    // Builds the model and does its start: recovery after an unclean quit, the first read of
    // the day, the notices, the observers. Never throws for what the start meets: failures
    // show in lastError.
    static std::shared_ptr<AppModel> make(Arguments arguments);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    ObserverToken observe(Observer observer) { return changes_.observe(std::move(observer)); }
    void stopObserving(ObserverToken token) { changes_.stopObserving(token); }

    // The statics the tool shares.
    static std::string recoveryText(const std::vector<TimeEntry>& entries, Instant now,
                                    const Calendar& calendar);
    static std::optional<ZoneNotice> storedZoneNotice(const UserDefaults& store);
    // The stored choice when it is a number (not a boolean) among the choices; else 300.
    static double storedIdleThreshold(const UserDefaults& store);
    // "pause" unless the store holds "ask" or "keepRunning".
    static SleepBehavior storedSleepBehavior(const UserDefaults& store);
    // The company fold choices stored for `today`; empty when stored for another day or not
    // a dictionary of booleans. Keys that are no UUID are skipped.
    static std::map<Uuid, bool> storedCollapseOverrides(const DayKey& today,
                                                        const UserDefaults& store);
    // The ids the move-aside check accepts now, in order, inside the caller's read.
    static std::vector<std::string> filterMovableAside(const std::vector<std::string>& ids,
                                                       Database& db);
    // The snapshot of `day`, in the caller's one read.
    static Snapshot readSnapshot(Database& db, const DayKey& day, const Calendar& calendar,
                                 const std::optional<std::string>& key,
                                 Rejoin::StatusCache* cache) {
        return AppSnapshot::read(db, day, calendar, key, cache);
    }

    // Services and settings.
    const std::shared_ptr<AppDatabase>& db() const { return db_; }
    const TimerService& timers() const { return timers_; }
    const PlanItemService& planItems() const { return planItems_; }
    const AgentSessionService& agentSessions() const { return agentSessions_; }
    // The open conflict questions and their pages.
    DecisionsModel& decisions() const { return *decisions_; }
    DefaultsSettings& defaults() const { return *defaults_; }
    SyncSettings& syncSettings() { return syncSettings_; }
    PathSyncRunner& syncRunner() { return *syncRunner_; }
    const UserDefaults& store() const { return store_; }
    TaskRunner& loop() const { return *loop_; }
    // The days' calendar: the base calendar with the user's week start and days' zone.
    Calendar calendar() const { return defaults_->calendar(baseCalendar_); }
    const Calendar& baseCalendar() const { return baseCalendar_; }
    bool billingEnabled() const { return defaults_->billingEnabled(); }
    const LevelNames& levelNames() const { return defaults_->levelNames(); }
    const std::string& locale() const { return locale_; }
    Instant wallNow() const { return wallClock_(); }

    // The snapshot's fields and what follows them.
    const ConflictMarks& conflictMarks() const { return conflictMarks_; }
    const std::optional<Rejoin::Reason>& rejoinReason() const { return rejoinReason_; }
    const std::optional<PathSyncStatus>& syncStatus() const { return syncStatus_; }
    bool isSyncing() const { return isSyncing_; }
    const std::optional<ElsewhereQuestion>& pendingElsewhere() const { return pendingElsewhere_; }
    const PathState& pathState() const { return pathState_; }
    bool syncJoined() const { return syncJoined_; }
    bool firstSyncRunDone() const { return firstSyncRunDone_; }
    const std::map<std::string, Instant>& remoteLastChanges() const { return remoteLastChanges_; }
    const std::vector<Company>& companies() const { return companies_; }
    const std::vector<Project>& projects() const { return projects_; }
    const std::vector<PlanItem>& items() const { return items_; }
    const std::vector<TimeEntry>& todayEntries() const { return todayEntries_; }
    const std::map<Uuid, ProjectHistory>& histories() const { return histories_; }
    const std::vector<TimeEntry>& runningEntries() const { return runningEntries_; }
    const std::vector<Company>& agentCompanies() const { return agentCompanies_; }
    const std::vector<Project>& agentProjects() const { return agentProjects_; }
    const std::vector<TimeEntry>& agentEntries() const { return agentEntries_; }
    const MachineNameMap& machineNames() const { return machineNames_; }
    const std::vector<std::string>& movableAside() const { return movableAside_; }
    const std::map<Uuid, bool>& collapseOverrides() const { return collapseOverrides_; }

    // Clocks and day.
    Instant now() const { return now_; }
    Instant popoverNow() const { return popoverNow_; }
    const DayKey& today() const { return today_; }
    bool popoverIsOpen() const { return popoverIsOpen_; }
    // Opening catches the popover's clock up with `now` and, when it was closed, reads the
    // overruled picks' notes; closing takes the popover off the questions' viewers.
    void setPopoverIsOpen(bool open);
    void syncPopoverClock();

    // Plain state the tick and the sync triggers read.
    Instant lastSyncStart() const { return lastSyncStart_; }
    const std::optional<Instant>& syncDueAt() const { return syncDueAt_; }
    const std::optional<std::int64_t>& lastOwnSeq() const { return lastOwnSeq_; }
    Instant firstRunGraceFrom() const { return firstRunGraceFrom_; }
    const std::optional<std::set<Uuid>>& lastChangesRead() const { return lastChangesRead_; }
    Instant idleAnsweredAt() const { return idleAnsweredAt_; }
    bool idleMarkIsSettle() const { return idleMarkIsSettle_; }
    bool idleThresholdIsPinned() const { return idleThresholdIsPinned_; }
    std::size_t keptBothCacheSize() const { return keptBothCache_.size(); }
    // The answers the kept-both check computed since the last apply.
    std::map<std::vector<Uuid>, bool>& keptBothCache() { return keptBothCache_; }
    // The running database observation; none before the start and after a failed one.
    const DatabaseObservation* observation() const { return observer_.get(); }

    // Settable from outside.
    const std::optional<std::string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::string> text);
    double idleThreshold() const { return idleThreshold_; }
    // Stored under "idleThresholdSeconds" on every assignment, unless settings are reloading.
    void setIdleThreshold(double seconds);
    SleepBehavior sleepBehavior() const { return sleepBehavior_; }
    void setSleepBehavior(SleepBehavior behavior);
    const std::optional<IdlePrompt>& idlePrompt() const { return idlePrompt_; }
    // Saved for other processes on every change.
    void setIdlePrompt(std::optional<IdlePrompt> prompt);
    void setIdlePromptDidChange(std::function<void(const std::optional<IdlePrompt>&)> callback) {
        idlePromptDidChange_ = std::move(callback);
    }
    // The start actions set it after a refused start; the upkeep clears it.
    void setPendingElsewhere(std::optional<ElsewhereQuestion> question);
    void setKeepAwake(std::weak_ptr<KeepAwake> keepAwake) { keepAwake_ = std::move(keepAwake); }

    // The notice.
    const std::optional<std::string>& recoveryNotice() const { return recoveryNotice_; }
    // Stores it and keeps the written times and cut notices to its lines, changed or not.
    void setRecoveryNotice(std::optional<std::string> text);
    void addNotice(const std::string& text);
    void noteCuts(const std::vector<ActionSync::Cut>& cuts);
    void dismissNotice();
    void noticeDismissedElsewhere(Instant at);
    std::vector<std::string> shownNoticeLines() const;
    std::vector<NoticeItem> noticeItems() const;
    // The start's recovery; throws the first failure of its database work.
    void recoverAtLaunch(Instant now, UserDefaults& store, const Calendar& calendar);
    void storeRecoveryNotice();

    // The zone notice.
    const std::optional<ZoneNotice>& zoneNotice() const { return zoneNotice_; }
    void setZoneNotice(std::optional<ZoneNotice> notice);
    void answerZoneNotice(bool takingAction);
    void checkTimeZone(const std::string& identifier);
    void timeZoneChanged(const std::string& zone);
    void restorePendingIdlePrompt();

    // Reading the day.
    void observeDatabase();
    void refresh();
    void startNewDay(const DayKey& day);
    void dayZoneChanged(const std::optional<std::string>& old);
    void apply(const Snapshot& snapshot);
    void noteOwnSeq(std::int64_t seq);
    std::vector<TimeEntry> localRunningEntries() const;
    void updateElsewhere();
    void trimIdlePrompt();

    // Settings and sync.
    void reloadSettings();
    void syncSettingsChanged();
    void startSync(std::optional<Instant> now = std::nullopt);
    void syncRunEnded(const std::vector<ActionSync::Cut>& cuts);
    void readSyncStatus();

    // The sentence a caught failure shows: worded with the level names when it can be.
    std::string sentence(const std::exception& error) const;

private:
    struct Key {};

public:
    AppModel(Key, Arguments& arguments);

private:
    void start(const Calendar& daysCalendar, Instant startTime);
    void armDayZoneWatch();
    // Runs a store write that may fail: the value stays in memory and lastError shows why.
    template <class Body>
    void storing(Body&& body);
    std::optional<Snapshot> readToday(const DayKey& day);

    std::shared_ptr<AppDatabase> db_;
    TimerService timers_;
    PlanItemService planItems_;
    AgentSessionService agentSessions_;
    UserDefaults store_;
    std::shared_ptr<DefaultsSettings> defaults_;
    SyncSettings syncSettings_;
    std::shared_ptr<PathSyncRunner> syncRunner_;
    std::shared_ptr<TaskRunner> loop_;
    std::shared_ptr<ZoneWatch> zoneWatch_;
    std::shared_ptr<IdleSource> idleSource_;
    std::unique_ptr<DecisionsModel> decisions_;
    WallClock wallClock_;
    Calendar baseCalendar_;
    std::string locale_;
    ChangeRule<Property> changes_;

    ConflictMarks conflictMarks_;
    std::optional<Rejoin::Reason> rejoinReason_;
    std::shared_ptr<Rejoin::StatusCache> rejoinCache_ = std::make_shared<Rejoin::StatusCache>();
    std::optional<PathSyncStatus> syncStatus_;
    Instant lastSyncStart_ = distantPast;
    std::optional<Instant> syncDueAt_;
    std::optional<std::int64_t> lastOwnSeq_;
    bool isSyncing_ = false;
    std::optional<ElsewhereQuestion> pendingElsewhere_;
    PathState pathState_;
    bool syncJoined_ = false;
    bool firstSyncRunDone_ = false;
    Instant firstRunGraceFrom_ = distantFuture;
    std::map<std::string, Instant> remoteLastChanges_;
    std::optional<std::set<Uuid>> lastChangesRead_;
    std::map<std::vector<Uuid>, bool> keptBothCache_;
    Instant lastAgentCheck_ = distantPast;
    std::vector<Company> companies_;
    std::vector<Project> projects_;
    std::vector<PlanItem> items_;
    std::vector<TimeEntry> todayEntries_;
    std::map<Uuid, ProjectHistory> histories_;
    std::vector<TimeEntry> runningEntries_;
    std::vector<Company> agentCompanies_;
    std::vector<Project> agentProjects_;
    std::vector<TimeEntry> agentEntries_;
    Instant now_{};
    Instant popoverNow_{};
    bool popoverIsOpen_ = false;
    DayKey today_ = DayKey::unchecked("");
    std::optional<std::string> lastError_;
    double idleThreshold_ = defaultIdleThreshold;
    bool isReloadingSettings_ = false;
    bool idleThresholdIsPinned_ = false;
    SleepBehavior sleepBehavior_ = SleepBehavior::pause;
    std::optional<IdlePrompt> idlePrompt_;
    std::function<void(const std::optional<IdlePrompt>&)> idlePromptDidChange_;
    std::optional<std::string> recoveryNotice_;
    std::optional<ZoneNotice> zoneNotice_;
    std::weak_ptr<KeepAwake> keepAwake_;
    std::map<Uuid, bool> collapseOverrides_;
    std::unique_ptr<DatabaseObservation> observer_;
    Instant lastBeat_ = distantPast;
    std::optional<std::string> beatError_;
    std::optional<std::int64_t> lastDataVersion_;
    Instant idleAnsweredAt_ = distantPast;
    bool idleMarkIsSettle_ = false;
    std::optional<Instant> sleptAt_;
    std::vector<std::string> movableAside_;
    MachineNameMap machineNames_;

    std::optional<std::string> armedDayZone_;
    bool dayZoneWatchArmed_ = false;
    int defaultsObserver_ = -1;
};

}  // namespace quib
