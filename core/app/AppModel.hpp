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
#include <exception>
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
#include "agents/AgentLine.hpp"
#include "agents/AgentSessionService.hpp"
#include "app/AppSnapshot.hpp"
#include "app/DecisionsModel.hpp"
#include "app/ElsewhereQuestion.hpp"
#include "app/MenuBarItem.hpp"
#include "app/MenuBarSettings.hpp"
#include "app/RunningNow.hpp"
#include "app/SleepBehavior.hpp"
#include "model/Calendar.hpp"
#include "model/CurrencyTotal.hpp"
#include "model/DayKey.hpp"
#include "model/InstantRange.hpp"
#include "model/ZoneNotice.hpp"
#include "platform/Environment.hpp"
#include "platform/IdleSource.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/ZoneWatch.hpp"
#include "services/PlanItemService.hpp"
#include "settings/AddToDoDirectory.hpp"
#include "settings/DefaultsSettings.hpp"
#include "settings/IdleResponse.hpp"
#include "settings/KeepAwake.hpp"
#include "settings/LevelNames.hpp"
#include "settings/MenuBarFollow.hpp"
#include "settings/UserDefaults.hpp"
#include "support/ChangeRule.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"
#include "sync/PathSyncRunner.hpp"
#include "sync/PathSyncStatus.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/SyncFreshness.hpp"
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

    // A running-elsewhere sentence and its time part, which is there only while sync is stale.
    struct MetaParts {
        std::string lead;
        std::optional<std::string> asOf;

        std::string text() const { return asOf ? lead + " " + *asOf : lead; }
        friend bool operator==(const MetaParts&, const MetaParts&) = default;
    };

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
        // Ticks once a second on the loop by itself (the menu-bar app's model); otherwise the
        // model moves only when called.
        bool ticking = false;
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

    // What the views derive from the snapshot's fields, computed at each call: nothing here
    // is cached or read from the database but the kept-both answers. Lookups answer pointers
    // into the model's lists, valid until the next snapshot is applied; nullptr for none.
    const Company* company(const Uuid& id) const;
    const Project* project(const Uuid& id) const;
    const PlanItem* item(const std::optional<Uuid>& id) const;
    std::vector<Project> projects(const Company& company) const;
    // In the to-do order; a company's to-dos form one list across its projects.
    std::vector<PlanItem> items(const Project& project) const;
    std::vector<PlanItem> items(const Company& company) const;
    // The first running entry on one of the company's projects, whatever Mac runs it.
    const TimeEntry* runningEntry(const Company& company) const;
    // This Mac's running entry of the to-do, else any Mac's.
    const TimeEntry* runningEntry(const PlanItem& item) const;
    std::vector<Company> runningCompanies() const;
    bool isRemote(const TimeEntry& entry) const;
    std::vector<TimeEntry> remoteRunningEntries(const PlanItem& item) const;
    bool questionTouchesToday() const;
    std::vector<AgentLine> agentLines() const;
    // Each text once, at its first place.
    static std::vector<std::string> uniqueNames(const std::vector<std::string>& names);
    // "another Mac", "Studio", "Studio and Laptop", "Studio, Laptop and Mini".
    static std::string joinedMacNames(const std::vector<std::string>& names);

    // Today's seconds, running time counted up to the clock's instant.
    double todaySeconds(const Company& company, Clock clock) const;
    double todaySeconds(const Project& project, Clock clock) const;
    double todaySeconds(const PlanItem& item, Clock clock) const;
    double agentTodaySeconds(Clock clock = Clock::app) const;
    double todayTotalSeconds(Clock clock = Clock::app) const;

    // Today's money, in minor units of the company's currency.
    ProjectHistory history(const Project& project) const;
    std::int64_t todayEarningsMinor(const Project& project, Clock clock) const;
    std::int64_t todayEarningsMinor(const Company& company, Clock clock) const;
    // None when none of the to-do's projects is billed by time.
    std::optional<std::int64_t> todayEarningsMinor(const PlanItem& item, Clock clock) const;
    std::optional<std::string> earningsText(const Company& company, Clock clock) const;
    std::optional<std::string> earningsText(const PlanItem& item, Clock clock) const;
    std::vector<CurrencyTotal> todayBillableTotals(Clock clock) const;
    std::vector<std::string> todayBillableTexts(Clock clock = Clock::app) const;
    // The day's totals in whole units joined by " · "; none when billing is off or nothing
    // rounds to a whole unit.
    std::optional<std::string> todayMoneyShortText(std::string_view locale) const;
    // The money text the app shows: the locale's currency style, else "12.5 EUR".
    std::string moneyText(std::int64_t minor, const Currency& currency) const;

    // The running entries of this Mac the menu bar and the shortcut pick from.
    const TimeEntry* newestRunningEntry() const;
    const TimeEntry* oldestRunningEntry() const;
    const TimeEntry* oldestRunningEntryAnywhere() const;
    const TimeEntry* localRunningEntry(const Company& company) const;
    const TimeEntry* menuBarEntry(const MenuBarFollow& follow) const;
    const TimeEntry* menuBarEntry() const { return newestRunningEntry(); }
    std::optional<Uuid> toggleShortcutItemId();

    // Timer actions: each ends with the failure's sentence (or none) in lastError and a
    // refresh.
    void start(const PlanItem& item);
    void start(const PlanItem& item, const RunningElsewhere& elsewhere);
    void cancelElsewhere() { setPendingElsewhere(std::nullopt); }
    void stop(const TimeEntry& entry);
    void stopAll(std::optional<Instant> now = std::nullopt);
    // False, touching nothing, when nothing runs here and nothing was stopped today.
    bool toggleLastTimer(Instant now);
    std::optional<TimeEntry> lastStoppedEntryToday() const;
    // Whether every one of the running entries (another Mac's, of the stopped entry's to-do)
    // stands under a "both" decision with the stopped one. Read once per set until the next
    // apply.
    bool keptBoth(const TimeEntry& stopped, const std::vector<TimeEntry>& running);

    // To-do and project actions.
    void toggleCompleted(const PlanItem& item);
    void addItem(std::string_view title, const Uuid& projectId);
    // The new to-do, kept even when its start fails; none when it was not added.
    std::optional<PlanItem> addToDo(std::string_view title, const Uuid& projectId, bool start);
    std::optional<Project> addProject(std::string_view name, const Uuid& companyId);
    void remove(const PlanItem& item);
    void rename(const PlanItem& item, std::string_view title);
    void move(const PlanItem& item, const Uuid& projectId);

    // The quick add's directory, built afresh at each read.
    AddToDoDirectory addToDoDirectory() const;
    std::optional<Uuid> lastAddedProjectId() const;

    // Company groups: an override of today, else expanded while a timer runs or time counts.
    bool isExpanded(const Company& company) const;
    void toggleCollapsed(const Company& company);
    void expand(const Company& company);

    // Sync freshness and the running-elsewhere texts.
    SyncFreshness syncFreshness(Instant now) const;
    SyncFreshness syncFreshness() const { return syncFreshness(popoverNow_); }
    std::string asOfTimeText(Instant instant) const;
    std::optional<std::string> asOfText() const;
    std::optional<std::string> offlineLine() const;
    std::string machineName(const TimeEntry& entry) const;
    MetaParts runningElsewhereParts(const TimeEntry& entry) const;
    std::string runningElsewhere(const TimeEntry& entry) const;
    std::optional<MetaParts> alsoRunningParts(const PlanItem& item) const;
    std::optional<std::string> alsoRunningText(const PlanItem& item) const;
    std::string runningElsewhereHelp(const TimeEntry& entry) const;
    std::string elsewhereQuestionText(const ElsewhereQuestion& question) const;

    // Timers the popover's list cannot show.
    std::vector<TimeEntry> unlistedRunningEntries() const;
    std::optional<std::string> unlistedRunningText() const;
    std::optional<std::string> ungroupedRunningText() const;
    void stopUnlisted(Instant now);
    // Each stop its own write; the first failure ends the loop and is thrown.
    void stopEntries(const std::vector<Uuid>& ids, Instant now);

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
    // The end of every user action: the failure's sentence or none in lastError, then a
    // refresh. The body runs after beatError is cleared.
    void act(const std::function<void()>& body);
    template <class Keep>
    double summedSeconds(const std::vector<TimeEntry>& entries, Clock clock, Keep&& keep) const;
    // Today's range in the days' calendar. The calendar work is the same on every redraw of
    // one day, so the range is kept with everything it was made from and made again when any
    // of that differs.
    InstantRange todayRange() const;
    struct DayRangeMemo {
        std::string day;
        std::string zone;
        int weekStart = 0;
        std::optional<std::string> dayZone;
        InstantRange range;
    };
    mutable std::optional<DayRangeMemo> dayRange_;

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

    // The app's second, and what the front end reports (sleep, wake, clock changes, quit,
    // idle answers, sync requests), with the menu-bar item read from the model.
public:
    // A timer stopped by a sleep, to be started again on wake.
    struct PausedItem {
        Uuid projectId;
        std::optional<Uuid> planItemId;
        Uuid entryId;
        friend bool operator==(const PausedItem&, const PausedItem&) = default;
    };
    // A restart after wake that waits for the answer to a pending idle question.
    struct PausedWake {
        Instant sleptAt;       // the first sleep's start
        double slept = 0;      // the last sleep's length, in seconds
        std::size_t skip = 0;  // leading paused items too old to restart
        friend bool operator==(const PausedWake&, const PausedWake&) = default;
    };
    // A sleep this long (or negative, after a clock change) never restarts paused timers.
    static constexpr double resumeAfterSleepLimit = 3600;
    // Times inside notice lines, whatever the user's own locale.
    static constexpr std::string_view noticeLocale = "en_GB";

    // One second of the app: clocks, new day, due sync, agents, heartbeats, other processes'
    // commits, idle, keep-awake. Throws nothing.
    void tick(Instant now);
    void checkAgentSessions(Instant now);
    void writeHeartbeat(Instant now);
    // Whether another connection committed since the last look.
    bool dataVersionChanged();
    bool isTicking() const { return clock_.isActive(); }
    Instant lastBeat() const { return lastBeat_; }
    const std::optional<std::string>& beatError() const { return beatError_; }
    Instant lastAgentCheck() const { return lastAgentCheck_; }
    const std::optional<std::int64_t>& lastDataVersion() const { return lastDataVersion_; }

    void systemWillSleep(Instant now);
    void systemDidWake(Instant now);
    void clockChanged(Instant now);
    void prepareForTermination(Instant now);
    void restartAfterWake(Instant sleptAt, std::size_t skipping, Instant now, double slept);
    const std::optional<Instant>& sleptAt() const { return sleptAt_; }
    const std::vector<PausedItem>& pausedForSleep() const { return pausedForSleep_; }
    const std::optional<PausedWake>& pausedWake() const { return pausedWake_; }
    // "<work> runs on <machines> now, so it was not restarted here." after a wake, else
    // "Not restarted: <work> runs on <machines> now."
    std::string notRestartedText(const std::vector<RemoteRun>& runs, const Uuid& projectId,
                                 const std::optional<Uuid>& planItemId, bool onWake) const;
    // "2 timers were paused at 23:10 when the Mac went to sleep and not restarted after a
    // long sleep."
    static std::string longSleepText(std::size_t count, Instant sleptAt, const Calendar& calendar);

    void checkIdle(Instant now);
    void raiseIdlePrompt(IdlePrompt prompt);
    void respondToIdle(IdleResponse response, Instant now);
    void idleAnsweredElsewhere(IdleResponse response, Instant now);
    void finishPausedWake(bool discarding, Instant now);
    std::vector<TimeEntry> idlePromptEntries() const;

    void startSyncIfDue(Instant now);
    void syncNow() { startSync(std::nullopt); }
    void cloudAccountChanged();
    void moveAside(const std::string& id);
    std::optional<std::string> moveAsideRefusal(const std::string& id) const;
    void leaveSyncFolder();

    MenuBarItem menuBarItem(MenuBarExtraInfo extra, const MenuBarFollow& follow,
                            MenuBarIdleStyle whenIdle, std::string_view locale) const;
    MenuBarExtraInfo menuBarExtra(MenuBarExtraInfo extra) const {
        return MenuBarExtraInfos::effective(extra, billingEnabled());
    }
    MenuBarItem::Following menuBarFollowing(const MenuBarFollow& follow) const;
    std::pair<MenuBarItem, std::string> menuBarPreview(MenuBarExtraInfo extra,
                                                       const MenuBarFollow& follow,
                                                       MenuBarIdleStyle whenIdle,
                                                       std::optional<MenuBarSetting> lastChanged,
                                                       std::string_view locale) const;

private:
    void startClock();
    bool runsTimerHere() const;
    std::string todayTotalText() const;
    TimerHandle clock_;
    std::vector<PausedItem> pausedForSleep_;
    std::optional<PausedWake> pausedWake_;

public:
    // The menu bar's block of running timers (AppModelRunning.cpp), read from the model's
    // running entries, to-dos and clocks at each call.
    RunningNow runningNow() const;
    // The project's own colour trimmed when it has one, else the company's.
    std::string runningColorHex(const PlanItem& item, const Company& company) const;
    // The to-do's running time ("01:01:05" and its spoken form); none when it runs nowhere.
    std::optional<std::string> runningClockText(const PlanItem& item, Clock clock) const;
    std::optional<std::string> runningSpokenText(const PlanItem& item, Clock clock) const;
    // The company's to-dos with a running entry of any Mac, in list order, each once.
    std::vector<PlanItem> runningItems(const Company& company) const;
};

// Defined here so that every file of the model that stores a setting sees it.
template <class Body>
void AppModel::storing(Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        // The value stays in memory; the store's own sentence says what went wrong.
        setLastError(std::string(error.what()));
    }
}

}  // namespace quib
