// What the model does when the Mac sleeps, wakes, has its clock changed or the app quits, and
// the restart of the timers a sleep paused.
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/AppModel.hpp"
#include "database/RecordAccess.hpp"
#include "model/FormatterCache.hpp"

namespace quib {

namespace {

// Carries running timers across a sleep. With the pause behaviour, falling asleep records what ran
// in pausedForSleep_ and stops it, and waking either restarts that list at once or, while an idle
// prompt is open, leaves it waiting with pausedWake_ describing the wait. With other behaviours
// the timers run on, and waking may raise a question about the time slept. Calls are expected in
// pairs, sleep before wake, linked by sleptAt_.
double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// A negative length, as when the clock was set back during the sleep, does not allow a restart,
// and neither does a length of exactly the limit.
bool sleepAllowsRestart(double slept) {
    return slept >= 0 && slept < AppModel::resumeAfterSleepLimit;
}

}  // namespace

std::string AppModel::longSleepText(std::size_t count, Instant sleptAt, const Calendar& calendar) {
    std::string text = count == 1 ? "1 timer was" : std::to_string(count) + " timers were";
    text += " paused at ";
    text += FormatterCache::string(sleptAt, FormatterCache::DatePattern::format("HH:mm"), calendar,
                                   noticeLocale);
    return text + " when the Mac went to sleep and not restarted after a long sleep.";
}

std::string AppModel::notRestartedText(const std::vector<RemoteRun>& runs, const Uuid& projectId,
                                       const std::optional<Uuid>& planItemId, bool onWake) const {
    std::string name;
    // The name comes from the to-do if the model holds it, else from the project, else it is the
    // plain level name, so the sentence has a subject even for deleted records.
    if (const PlanItem* todo = item(planItemId)) {
        name = todo->title;
    } else if (const Project* found = project(projectId)) {
        name = found->name;
    } else {
        name = levelNames().singular(planItemId ? LevelNames::Level::todo
                                                : LevelNames::Level::project);
    }
    std::vector<std::string> machines;
    for (const RemoteRun& run : runs) machines.push_back(run.machineName.value_or("another Mac"));
    machines = uniqueNames(machines);
    std::string joined;
    for (const std::string& machine : machines) {
        if (!joined.empty()) joined += " and ";
        joined += machine;
    }
    if (onWake) return name + " runs on " + joined + " now, so it was not restarted here.";
    return "Not restarted: " + name + " runs on " + joined + " now.";
}

void AppModel::systemWillSleep(Instant now) {
    // Noted before the early return, so the wake can measure the sleep even when no timer runs
    // here.
    sleptAt_ = now;
    const std::vector<TimeEntry> local = localRunningEntries();
    if (local.empty()) return;
    if (sleepBehavior_ != SleepBehavior::pause) {
        // The heartbeats then say the timers were alive up to the sleep.
        lastBeat_ = now;
        writeHeartbeat(now);
        return;
    }
    for (const TimeEntry& entry : local) {
        // Project and to-do together identify a paused timer. The same work paused by two sleeps
        // before a restart stays one item, so it is not started twice.
        const auto found =
            std::find_if(pausedForSleep_.begin(), pausedForSleep_.end(), [&](const PausedItem& p) {
                return p.projectId == entry.projectId && p.planItemId == entry.planItemId;
            });
        const PausedItem item{entry.projectId, entry.planItemId, entry.id};
        if (found == pausedForSleep_.end()) {
            pausedForSleep_.push_back(item);
            continue;
        }
        const auto position = static_cast<std::size_t>(found - pausedForSleep_.begin());
        // Items from position skip onwards may still restart, so such an item keeps its place and
        // takes just the id of its newest entry.
        if (!pausedWake_ || position >= pausedWake_->skip) {
            found->entryId = entry.id;
        } else {
            // Too old to restart where it stood, but paused afresh now: it leaves the skipped
            // run at the front and counts as new.
            pausedForSleep_.erase(found);
            // The skipped items must stay one block at the front, as skip is a plain count. With
            // A, B, C and skip 2, pausing A again gives B, C, A and skip 1, so only B is still
            // left out.
            --pausedWake_->skip;
            pausedForSleep_.push_back(item);
        }
    }
    // The mark tells the wake that this prompt's timers are no longer running, so it leaves wokeAt
    // alone.
    if (idlePrompt_ && !idlePrompt_->stoppedBySleep) {
        IdlePrompt stopped = *idlePrompt_;
        stopped.stoppedBySleep = true;
        setIdlePrompt(std::move(stopped));
    }
    // Forgotten first, so that a later good heartbeat does not take back an error set by the stop
    // below.
    beatError_.reset();
    try {
        timers_.stopAll(now, false);
        setLastError(std::nullopt);
    } catch (const std::exception& error) {
        setLastError(sentence(error));
    }
    refresh();
}

void AppModel::systemDidWake(Instant now) {
    // The next pass counts as the first after a wake.
    changes_.set(firstSyncRunDone_, false, Property::firstSyncRunDone);
    // The grace that syncFreshness allows for a first pass starts over with each wake.
    firstRunGraceFrom_ = now;
    refresh();
    // A wake with no recorded sleep ends here, and clearing the mark keeps a repeated wake from
    // handling the same sleep twice.
    if (!sleptAt_) return;
    const Instant slept = *sleptAt_;
    sleptAt_.reset();
    const double length = secondsBetween(slept, now);

    // Sleeps under a minute, and negative lengths after a clock change, cut no gap out of the
    // agent sessions.
    if (length >= 60) {
        beatError_.reset();
        try {
            agentSessions_.cutGap(InstantRange{slept, now}, now,
                                  AgentPresence::system(idleSource_));
            setLastError(std::nullopt);
        } catch (const std::exception& error) {
            setLastError(sentence(error));
        }
        refresh();
    }

    if (pausedForSleep_.empty()) {
        if (idlePrompt_ && idlePrompt_->reason == IdlePrompt::Reason::sleep &&
            !idlePrompt_->stoppedBySleep) {
            IdlePrompt woke = *idlePrompt_;
            woke.wokeAt = now;
            setIdlePrompt(std::move(woke));
        }
        // Asks only if no prompt is open, the sleep lasted at least the idle threshold and it
        // began after the last answered moment, so time already settled is not asked about again.
        if (sleepBehavior_ == SleepBehavior::ask && !idlePrompt_ && length >= idleThreshold_ &&
            slept > idleAnsweredAt_) {
            const std::vector<TimeEntry> local = localRunningEntries();
            if (local.empty()) return;
            IdlePrompt question;
            question.idleSince = slept;
            for (const TimeEntry& entry : local) question.entryIds.push_back(entry.id);
            question.reason = IdlePrompt::Reason::sleep;
            question.wokeAt = now;
            raiseIdlePrompt(std::move(question));
        }
        return;
    }

    if (!idlePrompt_) {
        restartAfterWake(slept, 0, now, length);
        return;
    }
    // The restart waits for the answer; several sleeps meanwhile merge into one wait.
    PausedWake wait;
    // The wait keeps the first sleep's start but the latest sleep's length. If a long sleep left 2
    // items, skip is 2; a short sleep that adds a third keeps skip at 2, so just the third may
    // restart. Another long sleep would raise skip to 3.
    wait.sleptAt = pausedWake_ ? pausedWake_->sleptAt : slept;
    wait.slept = length;
    wait.skip =
        sleepAllowsRestart(length) ? (pausedWake_ ? pausedWake_->skip : 0) : pausedForSleep_.size();
    pausedWake_ = wait;
}

void AppModel::restartAfterWake(Instant sleptAt, std::size_t skipping, Instant now, double slept) {
    // The list is taken over and emptied before any start, so these items are not carried into the
    // next sleep, whatever happens below. The clear is needed because a moved-from vector has no
    // guaranteed content.
    const std::vector<PausedItem> items = std::move(pausedForSleep_);
    pausedForSleep_.clear();
    if (items.empty()) return;
    const Calendar days = calendar();
    if (!sleepAllowsRestart(slept)) {
        addNotice(longSleepText(items.size(), sleptAt, days));
        return;
    }
    // The first skip items get the long-sleep notice and the loop begins behind them. The clamp
    // keeps the notice's count within the list.
    const std::size_t skip = std::min(skipping, items.size());
    if (skip > 0) addNotice(longSleepText(skip, sleptAt, days));

    std::size_t resumed = 0;
    std::vector<std::string> failures;
    std::vector<std::string> notRestarted;
    for (std::size_t i = skip; i < items.size(); ++i) {
        const PausedItem& paused = items[i];
        Uuid projectId = paused.projectId;
        if (paused.planItemId) {
            // A to-do moved while the Mac slept restarts in its project of now.
            try {
                const std::optional<PlanItem> todo = db_->read([&] {
                    return fetchRecord<PlanItem>(db_->writer(), columnValue(*paused.planItemId));
                });
                // If the read fails or the to-do is gone, the project noted at the pause is used.
                if (todo) projectId = todo->projectId;
            } catch (const std::exception&) {
            }
        }
        try {
            const TimerStart start = timers_.startHere(
                projectId, paused.planItemId, RunningElsewhere::resume(paused.entryId), true, now);
            // A timer found already running is neither a resume nor a failure, so it stays out of
            // both counts.
            if (!start.alreadyRunning) ++resumed;
        } catch (const TimerService::TimerError& error) {
            // Running on another Mac is an expected outcome: it gets its own notice and does not
            // become the last error.
            if (error.kind() == TimerService::TimerError::Case::runningElsewhere) {
                notRestarted.push_back(
                    notRestartedText(error.runs(), projectId, paused.planItemId, true));
            } else {
                failures.push_back(sentence(error));
            }
        } catch (const std::exception& error) {
            failures.push_back(sentence(error));
        }
    }

    // The last error holds the first failure, while the notice counts them all but gives equal
    // sentences once. Two resumed and two failing alike read "2 timers resumed, 2 could not:" and
    // then the one sentence.
    if (!failures.empty()) {
        setLastError(failures.front());
        std::string summary =
            resumed == 1 ? "1 timer resumed" : std::to_string(resumed) + " timers resumed";
        summary += ", ";
        summary +=
            failures.size() == 1 ? "1 could not" : std::to_string(failures.size()) + " could not";
        summary += ":";
        for (const std::string& failure : uniqueNames(failures)) summary += " " + failure;
        addNotice(summary);
    } else {
        setLastError(std::nullopt);
    }
    for (const std::string& sentence : notRestarted) addNotice(sentence);
    // Moves the answered mark past the sleep, so the wake's check of slept against it does not ask
    // about this stretch.
    idleAnsweredAt_ = now;
    idleMarkIsSettle_ = false;
    refresh();
}

void AppModel::clockChanged(Instant now) {
    changes_.set(now_, now, Property::now);
    if (popoverIsOpen_) changes_.set(popoverNow_, now, Property::popoverNow);
    // After a clock set back, heartbeats resume 15 s later and the idle mark is not ahead.
    lastBeat_ = std::min(lastBeat_, now);
    idleAnsweredAt_ = std::min(idleAnsweredAt_, now);
}

void AppModel::prepareForTermination(Instant now) {
    if (idlePrompt_ && !idlePrompt_->stoppedBySleep) {
        // Kept across the quit, its timers now stopped.
        IdlePrompt stopped = *idlePrompt_;
        stopped.stoppedBySleep = true;
        setIdlePrompt(std::move(stopped));
    }
    // The stop comes before the checkpoint so that its writes are there to be checkpointed. Each
    // has its own try: a failed stop does not prevent the checkpoint, and neither error holds up
    // the quit.
    try {
        timers_.stopAll(now, false);
    } catch (const std::exception&) {
    }
    try {
        db_->checkpoint();
    } catch (const std::exception&) {
    }
}

}  // namespace quib
