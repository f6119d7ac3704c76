// The app's second: the one-second clock of a ticking model and the steps of each tick.
#include <chrono>
#include <exception>

#include "agents/AgentPresence.hpp"
#include "app/AppModel.hpp"

namespace quib {

void AppModel::startClock() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    // The timer fires on the model's own loop, one firing at a time, so a tick never overlaps
    // another; the handle goes with the model, and a firing that finds it gone does nothing.
    clock_ = loop_->repeating(Milliseconds{1000}, Milliseconds{100}, [weak] {
        if (auto model = weak.lock()) model->tick(model->wallClock_());
    });
}

bool AppModel::runsTimerHere() const {
    const std::optional<std::string> here = timers_.deviceKey();
    for (const TimeEntry& entry : runningEntries_) {
        if (!entry.deviceKey || (here && *entry.deviceKey == *here)) return true;
    }
    return false;
}

void AppModel::tick(Instant now) {
    changes_.set(now_, now, Property::now);
    if (popoverIsOpen_) changes_.set(popoverNow_, now, Property::popoverNow);
    // A pick or a rejoin holds the writer: nothing may write behind it.
    const bool busy = decisions_->isPicking() || decisions_->isRejoining();
    if (!busy) {
        // Today's range is kept between ticks, so the common second costs no calendar work.
        if (!todayRange().contains(now)) {
            const DayKey day(now, calendar());
            if (day != today_) startNewDay(day);
        }
        startSyncIfDue(now);
        checkAgentSessions(now);
        if (runsTimerHere() && now - lastBeat_ >= TimerService::heartbeatInterval) {
            lastBeat_ = now;
            writeHeartbeat(now);
        }
        if (dataVersionChanged()) refresh();
    }
    checkIdle(now);
    if (auto keepAwake = keepAwake_.lock()) keepAwake->update(runsTimerHere(), now);
}

void AppModel::checkAgentSessions(Instant now) {
    // Either way round: a clock set back checks at once.
    if (std::chrono::abs(now - lastAgentCheck_) < agentCheckInterval) return;
    lastAgentCheck_ = now;
    const AgentPresence presence = AgentPresence::system(idleSource_);
    try {
        if (!agentSessions_.needsReconcile(now, presence)) return;
    } catch (const std::exception&) {
        // A failed question is asked again at the next check.
        return;
    }
    beatError_.reset();
    try {
        agentSessions_.reconcile(now, presence);
        setLastError(std::nullopt);
    } catch (const std::exception& error) {
        setLastError(sentence(error));
    }
    refresh();
}

void AppModel::writeHeartbeat(Instant now) {
    try {
        timers_.beat(now);
    } catch (const std::exception& error) {
        std::string text = sentence(error);
        setLastError(text);
        beatError_ = std::move(text);
        return;
    }
    // A good beat takes back only the error a beat caused.
    if (beatError_ && lastError_ == beatError_) setLastError(std::nullopt);
    beatError_.reset();
}

bool AppModel::dataVersionChanged() {
    std::int64_t version = 0;
    try {
        // On the writing connection and outside any transaction: the value moves only for
        // other connections' commits, never for this process's own.
        version = db_->locked([&] { return db_->writer().scalarInteger("PRAGMA data_version"); });
    } catch (const std::exception&) {
        return false;
    }
    const std::optional<std::int64_t> previous = lastDataVersion_;
    lastDataVersion_ = version;
    return previous && *previous != version;
}

}  // namespace quib
