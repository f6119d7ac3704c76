/*
 * Implements the runners behind the task interface: one calls straight through, one queues steps
 * and timers until told to proceed, and one starts a thread for detached work. The queueing runner
 * guards its steps, clock and timers with one mutex, and releases it before calling a task or
 * timer, so these may post or add timers themselves.
 */
#include "platform/TaskRunner.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace quib {

TimerHandle TaskRunner::repeating(Milliseconds, Milliseconds, std::function<void()>) {
    throw std::logic_error("This task runner keeps no timers");
}

TimerHandle TaskRunner::once(Instant, std::function<void()>) {
    throw std::logic_error("This task runner keeps no timers");
}

void InlineTaskRunner::post(std::function<void()> task) {
    task();
}

void InlineTaskRunner::detach(std::function<void()> work, std::function<void()> done) {
    work();
    done();
}

void ManualTaskRunner::post(std::function<void()> task) {
    std::lock_guard guard(mutex_);
    steps_.push_back(std::move(task));
}

void ManualTaskRunner::detach(std::function<void()> work, std::function<void()> done) {
    // `done` is queued only once `work` has run, so it lands behind steps posted in the meantime,
    // including those `work` posts.
    post([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        post(std::move(done));
    });
}

std::size_t ManualTaskRunner::pending() const {
    std::lock_guard guard(mutex_);
    return steps_.size();
}

bool ManualTaskRunner::runOne() {
    std::function<void()> step;
    {
        std::lock_guard guard(mutex_);
        if (steps_.empty()) return false;
        // Moved out under the lock but run after it is released: a detached step calls post(),
        // which takes the same non-recursive mutex.
        step = std::move(steps_.front());
        steps_.pop_front();
    }
    step();
    return true;
}

std::size_t ManualTaskRunner::runAll() {
    std::size_t ran = 0;
    while (runOne()) ++ran;
    return ran;
}

TimerHandle ManualTaskRunner::repeating(Milliseconds interval, Milliseconds,
                                        std::function<void()> fire) {
    // An interval of 0 marks a one-shot in timers_, so a repeating timer must not carry it.
    if (interval <= Milliseconds{0})
        throw std::invalid_argument("A timer's interval must be positive");
    auto live = std::make_shared<std::atomic<bool>>(true);
    std::lock_guard guard(mutex_);
    timers_.push_back(Timer{now_ + interval, interval, std::move(fire), live});
    return TimerHandle(live);
}

TimerHandle ManualTaskRunner::once(Instant at, std::function<void()> fire) {
    auto live = std::make_shared<std::atomic<bool>>(true);
    std::lock_guard guard(mutex_);
    timers_.push_back(Timer{at, Milliseconds{0}, std::move(fire), live});
    return TimerHandle(live);
}

Instant ManualTaskRunner::now() const {
    std::lock_guard guard(mutex_);
    return now_;
}

std::size_t ManualTaskRunner::advance(Milliseconds by) {
    // A negative step counts as 0, which still fires timers already due.
    return advanceTo(now() + std::max(by, Milliseconds{0}));
}

// Fires one timer per pass and looks again, since a callback may add or cancel timers. With a 10
// ms timer set at 0, advancing to 25 fires it at 10 and 20 and leaves the clock at 25.
std::size_t ManualTaskRunner::advanceTo(Instant to) {
    std::size_t fired = 0;
    for (;;) {
        std::function<void()> fire;
        std::shared_ptr<std::atomic<bool>> live;
        {
            std::lock_guard guard(mutex_);
            std::erase_if(timers_, [](const Timer& timer) { return !timer.live->load(); });
            // The earliest due timer; the one added first among equals.
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->due <= to && (next == timers_.end() || it->due < next->due)) next = it;
            }
            if (next == timers_.end()) {
                now_ = std::max(now_, to);
                return fired;
            }
            // A one-shot set in the past is due before now_; the maximum keeps the clock from
            // going back.
            now_ = std::max(now_, next->due);
            // A copy, because the callback may grow timers_ and move its elements.
            fire = next->fire;
            live = next->live;
            if (next->interval > Milliseconds{0}) {
                next->due += next->interval;
            } else {
                timers_.erase(next);
                // The handle of a one-shot already reads inactive while its callback runs.
                live->store(false);
            }
        }
        fire();
        ++fired;
    }
}

std::size_t ManualTaskRunner::activeTimers() const {
    std::lock_guard guard(mutex_);
    // Cancelled timers stay in the list until the next advanceTo(), so the size alone would count
    // too many.
    return static_cast<std::size_t>(std::count_if(
        timers_.begin(), timers_.end(), [](const Timer& timer) { return timer.live->load(); }));
}

void ThreadTaskRunner::post(std::function<void()> task) {
    owner_.post(std::move(task));
}

void ThreadTaskRunner::detach(std::function<void()> work, std::function<void()> done) {
    // Captures the executor and not `this`, so the thread does not depend on the runner's
    // lifetime.
    std::thread([&owner = owner_, work = std::move(work), done = std::move(done)]() mutable {
        work();
        owner.post(std::move(done));
    }).detach();
}

}  // namespace quib
