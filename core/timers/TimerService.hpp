#pragma once
// The one place where timers start and stop. A timer is a time entry without an end;
// several may run at once, one per target (a to-do, or a project without a to-do) and
// machine. A start looks at its own target only: it finds the timer already running
// here, or decides from the caller's choice what to do about the same target running
// on another Mac (refuse, start beside it, take it over, or keep both under a
// decision). Every operation but `remoteRuns` is one write of the database; a failure
// rolls all of it back.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/PlanItem.hpp"
#include "model/TimeEntry.hpp"
#include "settings/IdleResponse.hpp"
#include "settings/LevelNames.hpp"
#include "settings/UserDefaults.hpp"
#include "timers/IdlePrompt.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Database;

// What a start does when its target runs on another Mac and not here.
class RunningElsewhere {
public:
    enum class Case {
        resume,  // start only beside runs kept under "both" with the given entry
        reuse,   // start whatever runs elsewhere, deciding nothing
        ask,     // refuse, so the caller can ask
        move,    // stop the other Macs' runs and run here
        both,    // run here too, deciding "both" for each pair
    };

    static RunningElsewhere resume(const Uuid& entryId) { return {Case::resume, entryId}; }
    static RunningElsewhere reuse() { return {Case::reuse, std::nullopt}; }
    static RunningElsewhere ask() { return {Case::ask, std::nullopt}; }
    static RunningElsewhere move() { return {Case::move, std::nullopt}; }
    static RunningElsewhere both() { return {Case::both, std::nullopt}; }

    Case kind() const { return case_; }
    // The entry a resume takes up again; none for the other cases.
    const std::optional<Uuid>& entryId() const { return entryId_; }

    friend bool operator==(const RunningElsewhere&, const RunningElsewhere&) = default;

private:
    RunningElsewhere(Case kind, std::optional<Uuid> entryId)
        : case_(kind), entryId_(std::move(entryId)) {}
    Case case_;
    std::optional<Uuid> entryId_;
};

// A running entry of a target recorded by another Mac.
struct RemoteRun {
    TimeEntry entry;
    std::string machineKey;                  // the entry's key, normalised
    std::optional<std::string> machineName;  // none when only a placeholder is known
    std::optional<Instant> lastChange;       // when that machine last wrote to the log

    friend bool operator==(const RemoteRun&, const RemoteRun&) = default;
};

// The to-do of a start by title.
struct NamedTodo {
    PlanItem item;  // as stored after the start
    bool created = false;
    bool reopened = false;
    // The clean title when its bytes differ from the stored title.
    std::optional<std::string> typed;

    friend bool operator==(const NamedTodo&, const NamedTodo&) = default;
};

// The result of every start.
struct TimerStart {
    TimeEntry entry;                  // runs for the target now, new or already running here
    bool alreadyRunning = false;      // no entry was inserted
    std::vector<RemoteRun> moved;     // other Macs' runs this start stopped, as stopped
    std::vector<RemoteRun> keptBoth;  // other Macs' runs that keep running beside `entry`
    // "machine:seq" of the action that inserted each decision this start recorded.
    std::vector<std::string> decisions;
    // Beside `keptBoth`: the action id of the pair's standing keep-both decision.
    std::vector<std::optional<std::string>> keptBothDecisions;
    std::vector<Uuid> decisionIds;  // the decision rows this start inserted
    std::optional<NamedTodo> todo;  // set by a start by title

    friend bool operator==(const TimerStart&, const TimerStart&) = default;
};

// The result of answering an idle question with a restart.
struct IdleRestart {
    std::vector<TimeEntry> resumed;
    std::vector<RemoteRun> notRestarted;

    friend bool operator==(const IdleRestart&, const IdleRestart&) = default;
};

class TimerService {
public:
    // The timer operations' own failures; the sentence is worded on demand with the
    // user's level names, and what() gives it in the freelancer's words.
    class TimerError : public std::runtime_error, public LevelLabelledError {
    public:
        enum class Case { runningElsewhere, projectNotFound, planItemNotFound, invalidRange };

        static TimerError runningElsewhere(std::vector<RemoteRun> runs) {
            return TimerError(Case::runningElsewhere, std::move(runs));
        }
        static TimerError projectNotFound() { return TimerError(Case::projectNotFound, {}); }
        static TimerError planItemNotFound() { return TimerError(Case::planItemNotFound, {}); }
        static TimerError invalidRange() { return TimerError(Case::invalidRange, {}); }

        Case kind() const { return case_; }
        // The other Macs' runs of a runningElsewhere, in the order the start found them.
        const std::vector<RemoteRun>& runs() const { return runs_; }

        std::string message(const LevelNames& names) const override;
        // The sentence in the freelancer's words, whatever the user's words are.
        std::string errorDescription() const { return what(); }

        friend bool operator==(const TimerError& a, const TimerError& b) {
            return a.case_ == b.case_ && a.runs_ == b.runs_;
        }

    private:
        TimerError(Case kind, std::vector<RemoteRun> runs);
        Case case_;
        std::vector<RemoteRun> runs_;
    };

    using Clock = std::function<Instant()>;

    // How often a caller that keeps timers alive renews their heartbeats.
    static constexpr std::chrono::seconds heartbeatInterval{15};

    // `deviceKey` stands in for the key the database holds when given.
    explicit TimerService(std::shared_ptr<AppDatabase> db,
                          std::optional<std::string> deviceKey = std::nullopt);

    // The same service recording `zone` (the identifier of this Mac's zone, or none) as
    // the start zone of the entries it starts.
    TimerService withStartZone(std::optional<std::string> zone) const;
    // The same service reading the current time from `clock` where the caller gives
    // none (a stop's updatedAt, the instant of remoteRuns, the log's stamps).
    TimerService withClock(Clock clock) const;

    // The injected key, else the machine key the database holds now.
    std::optional<std::string> deviceKey() const;

    // Starts on the target, or answers the entry already running on it here; starts
    // beside other Macs' runs without deciding anything.
    TimeEntry start(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                    bool withHeartbeat, Instant now) const;
    TimeEntry start(const PlanItem& item, bool withHeartbeat, Instant now) const;
    TimerStart startHere(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                         const RunningElsewhere& elsewhere, bool withHeartbeat, Instant now) const;
    // Takes an entry's target up again: its to-do's project now when the to-do still
    // exists, else the entry's project; beside other Macs only under "both".
    TimerStart restart(const TimeEntry& entry, bool withHeartbeat, Instant now) const;
    // Starts on the project's to-do of that title: an open one, a completed one reopened
    // for `day`, or one made with an id every Mac derives alike. `reopening` names a
    // to-do the caller picked instead.
    TimerStart startNamed(std::string_view title, const Uuid& projectId, const DayKey& day,
                          const RunningElsewhere& elsewhere, const std::optional<Uuid>& reopening,
                          bool withHeartbeat, Instant now) const;

    // Stops one entry at `at` (never before its start). A missing or stopped entry is
    // done already. With `discardingEmpty`, an entry stopped within the second it
    // started is deleted instead; answers false only then.
    bool stop(const Uuid& entryId, Instant at, bool discardingEmpty) const;
    // Stops every running timer of this Mac.
    void stopAll(Instant at, bool discardingEmpty) const;
    // Stops every running timer on the company's projects, on any Mac.
    void stopAll(const Uuid& companyId, Instant at) const;
    // Renews the heartbeats of this Mac's running timers.
    void beat(Instant now) const;
    // Adds a finished entry of this Mac.
    TimeEntry addEntry(const Uuid& projectId, const std::optional<Uuid>& planItemId, Instant start,
                       Instant end, const std::optional<std::string>& note,
                       const std::optional<std::string>& startZone, Instant now) const;
    // The target's timers running on other Macs, in one read.
    std::vector<RemoteRun> remoteRuns(const Uuid& projectId,
                                      const std::optional<Uuid>& planItemId) const;

    // Settles the time an idle question is about: keep touches nothing; discard takes
    // it off the entries; discard-and-continue also starts their work again (after a
    // sleep that stopped them, it keeps what they ran after waking instead).
    IdleRestart answerIdle(const IdlePrompt& prompt, IdleResponse response, bool withHeartbeat,
                           Instant now) const;
    // Takes the time from `since` off each entry, in one write: an entry that started
    // since is deleted, one running or ending later ends at `since`, and its heartbeat
    // goes. Without `resume`, the part after `until` is kept as an entry of its own;
    // with it, the entry's work starts again at `resumeAt` (now when none, never before
    // `since`). A start refused by the timer or entry rules leaves that work stopped;
    // runs on other Macs that refused one come back in `notRestarted`.
    IdleRestart discardIdle(const std::vector<Uuid>& entryIds, Instant since,
                            std::optional<Instant> until, bool resume,
                            std::optional<Instant> resumeAt, bool withHeartbeat,
                            Instant now) const;

    // Timers a crashed app left running: this Mac's running entries with a heartbeat,
    // each to end at its last heartbeat (never after now, never before its start).
    //
    // Ends them when no app is surely running on the data folder (its "app.lock" exists
    // and nobody holds it) and leaves a notice of them in `store` when one is given; a
    // store that cannot be written keeps no notice and fails nothing. Without a database
    // file, or with the app lock held or missing, it does nothing and reads nothing.
    std::vector<TimeEntry> recoverWithNoAppRunning(Instant now, std::optional<UserDefaults> store,
                                                   const Calendar& calendar) const;
    // The same stop with no test of the app lock and no notice: for the one process that
    // keeps this Mac's timers alive, after it crashed.
    std::vector<TimeEntry> recoverAfterCrash(Instant now) const;
    // What recoverWithNoAppRunning would end now, with their ends; writes nothing.
    std::vector<TimeEntry> abandoned(Instant now) const;

    // The core of every start, inside the caller's write transaction. `startAt` starts
    // the new entry earlier than `now`; `continuing` is an earlier entry the new one
    // carries on (its note, agent, zone and stretches).
    TimerStart startCore(Database& db, const Uuid& projectId, const std::optional<Uuid>& planItemId,
                         const RunningElsewhere& elsewhere, bool withHeartbeat,
                         std::optional<Instant> startAt, const std::optional<TimeEntry>& continuing,
                         Instant now) const;

    // The entries among `running` that other Macs recorded, with their machines' names
    // and last changes; `here` are this Mac's keys.
    std::vector<RemoteRun> remoteRuns(Database& db, const std::vector<TimeEntry>& running,
                                      const std::set<std::string>& here, Instant now) const;

    // Beside each run: the action id of the standing keep-both decision of the pair
    // (entry, run's entry), or none.
    static std::vector<std::optional<std::string>> keptBothDecisions(
        Database& db, const Uuid& entryId, const std::vector<RemoteRun>& runs);

private:
    std::shared_ptr<AppDatabase> db_;
    std::optional<std::string> injectedKey_;
    std::optional<std::string> startZone_;
    Clock clock_;
};

}  // namespace quib
