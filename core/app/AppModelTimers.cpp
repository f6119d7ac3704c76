// The timers the menu bar and the shortcut follow, and the timer actions. Every action but
// dropping the question and toggling with nothing to do ends the same way: the failure's
// sentence or none in lastError, then a refresh.
#include <algorithm>
#include <unordered_set>

#include "app/AppModel.hpp"
#include "services/ConflictService.hpp"
#include "timers/LastTimer.hpp"

namespace quib {

namespace {

// An entry with no device key counts as running here whatever this Mac's key is. A keyed entry
// needs an equal key, so when `here` is empty no keyed entry matches.
bool entryRunsHere(const TimeEntry& entry, const std::optional<std::string>& here) {
    if (!entry.deviceKey) return true;
    return here && *entry.deviceKey == *here;
}

// Of equal starts the one listed first wins.
template <class Later>
const TimeEntry* pickRunning(const std::vector<TimeEntry>& entries,
                             const std::optional<std::string>* here, Later&& later) {
    const TimeEntry* kept = nullptr;
    for (const TimeEntry& entry : entries) {
        // `here` has two kinds of absence: a null pointer turns the filter off, while a pointer to
        // an empty optional still filters and lets only entries without a device key through.
        if (here && !entryRunsHere(entry, *here)) continue;
        // The comparison must stay strict for the first of equal starts to win: with starts 9:00,
        // 10:00, 10:00 and `a > b`, the second entry is kept and the third does not replace it.
        if (!kept || later(entry.startedAt, kept->startedAt)) kept = &entry;
    }
    return kept;
}

}  // namespace

// `lastError` is cleared only once the body has returned, so a body that handles an exception
// itself counts as a success. The refresh follows a caught failure too.
void AppModel::act(const std::function<void()>& body) {
    try {
        body();
        setLastError(std::nullopt);
    } catch (const std::exception& error) {
        setLastError(sentence(error));
    }
    refresh();
}

// The pointer leads into `runningEntries_` and is good only until that list changes; null means
// nothing runs here.
const TimeEntry* AppModel::newestRunningEntry() const {
    const std::optional<std::string> here = timers_.deviceKey();
    return pickRunning(runningEntries_, &here, [](Instant a, Instant b) { return a > b; });
}

const TimeEntry* AppModel::oldestRunningEntry() const {
    const std::optional<std::string> here = timers_.deviceKey();
    return pickRunning(runningEntries_, &here, [](Instant a, Instant b) { return a < b; });
}

// Passing no filter lets other Macs' timers count as well.
const TimeEntry* AppModel::oldestRunningEntryAnywhere() const {
    return pickRunning(runningEntries_, nullptr, [](Instant a, Instant b) { return a < b; });
}

// Gives the first match in list order, with no comparison of start times, so the order of
// `runningEntries_` decides when several of the company's timers run here.
const TimeEntry* AppModel::localRunningEntry(const Company& of) const {
    std::unordered_set<Uuid> ids;
    for (const Project& each : projects_) {
        if (each.companyId == of.id) ids.insert(each.id);
    }
    if (ids.empty()) return nullptr;
    const std::optional<std::string> here = timers_.deviceKey();
    for (const TimeEntry& entry : runningEntries_) {
        if (ids.count(entry.projectId) && entryRunsHere(entry, here)) return &entry;
    }
    return nullptr;
}

const TimeEntry* AppModel::menuBarEntry(const MenuBarFollow& follow) const {
    switch (follow.kind) {
        case MenuBarFollow::Case::newest:
            return newestRunningEntry();
        case MenuBarFollow::Case::oldest:
            return oldestRunningEntry();
        case MenuBarFollow::Case::company:
            break;
    }
    // Three cases fall back to the newest timer running here: no company named in `follow`, a
    // company that is not found, and one with no timer running on this Mac.
    const Company* followed = follow.company ? company(*follow.company) : nullptr;
    const TimeEntry* entry = followed ? localRunningEntry(*followed) : nullptr;
    return entry ? entry : newestRunningEntry();
}

std::optional<Uuid> AppModel::toggleShortcutItemId() {
    // A timer running here settles the answer alone: if it has no to-do the result is empty, and
    // the last stopped entry is not consulted.
    if (const TimeEntry* newest = newestRunningEntry()) return newest->planItemId;
    const std::optional<TimeEntry> stopped = lastStoppedEntryToday();
    if (!stopped || !stopped->planItemId) return std::nullopt;
    std::vector<TimeEntry> running;
    // Nothing runs here by now, so the entries collected for the same to-do belong to other Macs.
    for (const TimeEntry& entry : runningEntries_) {
        if (entry.planItemId == stopped->planItemId) running.push_back(entry);
    }
    if (running.empty()) return stopped->planItemId;
    // Running elsewhere: toggling would start it beside those only under a "both" decision.
    if (keptBoth(*stopped, running)) return stopped->planItemId;
    return std::nullopt;
}

void AppModel::start(const PlanItem& todo) {
    // Dropped before the attempt, so that a question raised inside `act` below is the one left
    // standing.
    setPendingElsewhere(std::nullopt);
    beatError_.reset();
    const Instant at = wallClock_();
    act([&] {
        try {
            timers_.startHere(todo.projectId, todo.id, RunningElsewhere::ask(), true, at);
        } catch (const TimerService::TimerError& error) {
            // Every other kind goes on to `act` and becomes `lastError`. This kind ends here, so
            // `act` sees a normal return and clears `lastError`.
            if (error.kind() != TimerService::TimerError::Case::runningElsewhere) throw;
            // Not a failure: the app asks what to do about the other Macs' timers.
            setPendingElsewhere(ElsewhereQuestion{todo.id, error.runs()});
        }
    });
}

// Takes the caller's decision instead of asking. No error is singled out here: even a
// `runningElsewhere` one would end up in `lastError`, with no new question.
void AppModel::start(const PlanItem& todo, const RunningElsewhere& elsewhere) {
    setPendingElsewhere(std::nullopt);
    beatError_.reset();
    const Instant at = wallClock_();
    act([&] { timers_.startHere(todo.projectId, todo.id, elsewhere, true, at); });
}

void AppModel::stop(const TimeEntry& entry) {
    beatError_.reset();
    act([&] {
        // Another Mac's timer is stopped there, never from here.
        if (isRemote(entry)) return;
        timers_.stop(entry.id, wallClock_(), true);
    });
}

void AppModel::stopAll(std::optional<Instant> now) {
    const Instant at = now ? *now : wallClock_();
    beatError_.reset();
    act([&] { timers_.stopAll(at, true); });
}

std::optional<TimeEntry> AppModel::lastStoppedEntryToday() const {
    std::set<Uuid> active;
    // A project whose company `company()` does not find is left out, so its entries are not among
    // those offered for a restart.
    for (const Project& each : projects_) {
        if (company(each.companyId)) active.insert(each.id);
    }
    return LastTimer::lastStopped(todayEntries_, active, items_, timers_.deviceKey());
}

// True means an action was attempted, even if it failed or was refused; false means there was
// nothing to stop or restart, and then `lastError` is left alone and no refresh runs.
bool AppModel::toggleLastTimer(Instant now) {
    if (const TimeEntry* newest = newestRunningEntry()) {
        // Copied out so that the stop does not depend on a pointer into `runningEntries_`.
        const Uuid id = newest->id;
        beatError_.reset();
        act([&] { timers_.stop(id, now, true); });
        return true;
    }
    const std::optional<TimeEntry> stopped = lastStoppedEntryToday();
    if (!stopped) return false;
    beatError_.reset();
    act([&] {
        try {
            timers_.restart(*stopped, true, now);
        } catch (const TimerService::TimerError& error) {
            // Refused beside another Mac's timer without a "both": nothing starts, quietly.
            if (error.kind() != TimerService::TimerError::Case::runningElsewhere) throw;
        }
    });
    return true;
}

// Answers yes only if each running entry is on another Mac and has a standing "both" with the
// stopped one. An empty list would pass as yes, so the caller rules it out first.
bool AppModel::keptBoth(const TimeEntry& stopped, const std::vector<TimeEntry>& running) {
    for (const TimeEntry& entry : running) {
        // No device key means the entry counts as running here, as in `entryRunsHere`. These
        // checks come before the cache lookup because the device key is no part of the cache's
        // key.
        if (!entry.deviceKey) return false;
        const std::optional<std::string> here = timers_.deviceKey();
        if (here && *here == *entry.deviceKey) return false;
    }
    std::vector<Uuid> ids;
    ids.reserve(running.size());
    for (const TimeEntry& entry : running) ids.push_back(entry.id);
    // Byte order is the order of the upper-case texts.
    std::stable_sort(ids.begin(), ids.end());
    std::vector<Uuid> key;
    key.reserve(ids.size() + 1);
    // The stopped id leads and only the running ones are sorted: stopped A beside C and B gives A,
    // B, C in whatever order they were listed, while stopped B beside A and C gives B, A, C, a
    // separate question with its own answer.
    key.push_back(stopped.id);
    key.insert(key.end(), ids.begin(), ids.end());
    if (const auto cached = keptBothCache_.find(key); cached != keptBothCache_.end()) {
        return cached->second;
    }
    bool answer = false;
    try {
        answer = db_->read([&] {
            for (const Uuid& other : ids) {
                const ConflictService::DecisionKey pair =
                    ConflictService::overlapKey(stopped.id, other);
                const auto decision = ConflictService::standingDecision(db_->writer(), "time_entry",
                                                                        pair.record, pair.unit);
                // One pair undecided, or decided otherwise, is enough for a no; the remaining
                // pairs are not looked up.
                if (!decision || decision->chosen != "both") return false;
            }
            return true;
        });
    } catch (const std::exception&) {
        // A failed read answers no, and is kept like any answer until the next apply.
        answer = false;
    }
    keptBothCache_.emplace(std::move(key), answer);
    return answer;
}

}  // namespace quib
