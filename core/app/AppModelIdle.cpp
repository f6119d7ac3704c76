// The idle question: raised from the tick, answered in the app by exactly one process, or
// closed because another process answered it.
#include <chrono>
#include <cmath>
#include <exception>

#include "app/AppModel.hpp"
#include "database/RecordAccess.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib {

// Raises the idle question, takes its answer and finishes what was waiting for it. checkIdle()
// opens a question for the local timers, and respondToIdle() first takes the stored prompt, which
// decides whether this process does the work or another already did. idleAnsweredElsewhere()
// closes the question on another process's answer. idleAnsweredAt_ and idleMarkIsSettle_ carry the
// end of one question over to the next checkIdle(), and both ways of answering go through
// finishPausedWake().
void AppModel::checkIdle(Instant now) {
    if (idlePrompt_ || !runsTimerHere()) return;
    const double idle = idleSource_->secondsSinceLastInput();
    // A source that gives no usable number never raises a question.
    if (!std::isfinite(idle) || !(idle >= idleThreshold_)) return;
    const Instant input =
        now - std::chrono::duration_cast<Milliseconds>(std::chrono::duration<double>(idle));
    // This stretch's question was closed because its timers stopped; nobody came back since.
    if (input <= idleAnsweredAt_ && idleMarkIsSettle_) return;
    // After an answer, a new question needs a whole threshold counted from the answer.
    const Instant from = std::max(input, idleAnsweredAt_);
    // With a threshold of 300 seconds, input at 11:50 and an answer at 11:58, from is 11:58. At
    // 12:00 the idle time is 600 seconds, but only 120 have passed since the answer, so nothing is
    // asked.
    if (std::chrono::duration<double>(now - from).count() < idleThreshold_) return;
    IdlePrompt question;
    // The stretch starts at from, not at the input, so time that an earlier answer covered is not
    // asked about twice.
    question.idleSince = from;
    // Only local entries are listed, so an answer does not reach timers on other devices.
    for (const TimeEntry& entry : localRunningEntries()) question.entryIds.push_back(entry.id);
    raiseIdlePrompt(std::move(question));
}

// The argument is moved into the model first, so the callback is given idlePrompt_ and not the
// emptied argument.
void AppModel::raiseIdlePrompt(IdlePrompt prompt) {
    setIdlePrompt(std::move(prompt));
    if (idlePromptDidChange_) idlePromptDidChange_(idlePrompt_);
}

void AppModel::respondToIdle(IdleResponse response, Instant now) {
    if (!idlePrompt_) return;
    PendingIdlePrompt::Outcome outcome;
    try {
        // Taking the prompt is the claim on the answer. It has to come before any change to the
        // timers, or two processes could discard the same stretch.
        outcome = PendingIdlePrompt::take(store_, db_->fileURL());
    } catch (const DefaultsStoreError& error) {
        // Nothing was handed out: the question stays for another try.
        setLastError(std::string(error.what()));
        return;
    }
    // The question and all marks stay untouched here, so the answer can be given again.
    if (outcome.kind == PendingIdlePrompt::Outcome::Kind::busy) return;
    const bool discarding = response == IdleResponse::discard;
    setIdlePrompt(std::nullopt);
    // Set before the work below, so the question counts as answered even if discarding fails.
    idleAnsweredAt_ = now;
    idleMarkIsSettle_ = false;
    if (outcome.kind == PendingIdlePrompt::Outcome::Kind::none || !outcome.prompt) {
        // Another process answered first and wrote its answer.
        finishPausedWake(discarding, now);
        // Comes after the paused wake, so the model also picks up what that changed.
        refresh();
        if (idlePromptDidChange_) idlePromptDidChange_(std::nullopt);
        return;
    }

    // Read from the taken prompt, because idlePrompt_ has been cleared above.
    const IdlePrompt& question = *outcome.prompt;
    beatError_.reset();
    // For a sleep that ended at 14:00 and an answer at 14:05, discardAndContinue passes 14:00 in
    // both places below. Without a wake time it passes no end and uses now. A plain discard does
    // not use this value.
    const std::optional<Instant> until =
        question.reason == IdlePrompt::Reason::sleep ? question.wokeAt : std::nullopt;
    IdleRestart result;
    try {
        switch (response) {
            case IdleResponse::keep:
                break;
            case IdleResponse::discard:
                result = timers_.discardIdle(question.entryIds, question.idleSince, std::nullopt,
                                             false, now, true, now);
                break;
            case IdleResponse::discardAndContinue:
                result =
                    timers_.discardIdle(question.entryIds, question.idleSince, until,
                                        !question.stoppedBySleep, until ? *until : now, true, now);
                break;
        }
        setLastError(std::nullopt);
    } catch (const std::exception& error) {
        // The stored question is gone already, so this stretch is not asked about again.
        setLastError(sentence(error));
        // An empty result leaves the loops below nothing to do, while the refresh and the paused
        // wake still follow.
        result = IdleRestart{};
    }
    refresh();

    // One sentence per piece of work, in the order the runs came.
    std::vector<std::pair<std::pair<std::optional<Uuid>, Uuid>, std::vector<RemoteRun>>> groups;
    // A linear search keeps the order of first appearance, which a sorted map would lose. Runs for
    // work A, B, A give A with two runs, then B with one.
    for (const RemoteRun& run : result.notRestarted) {
        const std::pair<std::optional<Uuid>, Uuid> work{run.entry.planItemId, run.entry.projectId};
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& group) { return group.first == work; });
        if (found == groups.end()) {
            groups.push_back({work, {run}});
        } else {
            found->second.push_back(run);
        }
    }
    std::vector<std::string> sentences;
    for (const auto& [work, runs] : groups) {
        sentences.push_back(notRestartedText(runs, work.second, work.first, false));
    }
    // Different groups can lead to the same sentence; it is added once.
    for (const std::string& text : uniqueNames(sentences)) addNotice(text);
    finishPausedWake(discarding, now);
    if (idlePromptDidChange_) idlePromptDidChange_(std::nullopt);
}

// The marks are set even when no question is open here, so checkIdle() counts its threshold from
// the other process's answer.
void AppModel::idleAnsweredElsewhere(IdleResponse response, Instant now) {
    idleAnsweredAt_ = now;
    idleMarkIsSettle_ = false;
    if (!idlePrompt_ && !pausedWake_) return;
    setIdlePrompt(std::nullopt);
    finishPausedWake(response == IdleResponse::discard, now);
    refresh();
    if (idlePromptDidChange_) idlePromptDidChange_(std::nullopt);
}

// The wait is copied and cleared before anything else, so a second call returns at once and cannot
// restart the timers again. Discarding forgets the timers paused for sleep; any other answer
// restarts them with the stored values.
void AppModel::finishPausedWake(bool discarding, Instant now) {
    if (!pausedWake_) return;
    const PausedWake wait = *pausedWake_;
    pausedWake_.reset();
    if (discarding) {
        pausedForSleep_.clear();
        return;
    }
    restartAfterWake(wait.sleptAt, wait.skip, now, wait.slept);
}

// Entries come back in the order of the prompt's ids, and an id without an entry is left out.
// Timers stopped by a sleep are no longer in runningEntries_, so they are read from the database;
// if that fails, the list is empty.
std::vector<TimeEntry> AppModel::idlePromptEntries() const {
    if (!idlePrompt_) return {};
    std::vector<TimeEntry> pool;
    if (idlePrompt_->stoppedBySleep) {
        try {
            pool = db_->read([&] {
                std::vector<TimeEntry> found;
                for (const Uuid& id : idlePrompt_->entryIds) {
                    if (auto entry = fetchRecord<TimeEntry>(db_->writer(), columnValue(id))) {
                        found.push_back(std::move(*entry));
                    }
                }
                return found;
            });
        } catch (const std::exception&) {
            pool.clear();
        }
    } else {
        pool = runningEntries_;
    }
    std::vector<TimeEntry> listed;
    for (const Uuid& id : idlePrompt_->entryIds) {
        for (const TimeEntry& entry : pool) {
            if (entry.id == id) {
                listed.push_back(entry);
                break;
            }
        }
    }
    return listed;
}

}  // namespace quib
