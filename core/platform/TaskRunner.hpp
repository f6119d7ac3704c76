#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "support/Instant.hpp"

namespace quib {

// A timer lives as long as its handle: dropping the handle (or cancel()) stops it, and a
// firing already on its way when that happens does nothing. Move-only.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<std::atomic<bool>> live) : live_(std::move(live)) {}
    TimerHandle(TimerHandle&& other) noexcept : live_(std::move(other.live_)) {}
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            live_ = std::move(other.live_);
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel() {
        if (live_) live_->store(false);
        live_.reset();
    }
    bool isActive() const { return live_ && live_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> live_;
};

// The thread that owns a model: tasks posted to it run there, one at a time, in order.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;
};

// How a model runs slow work (a database write, a network call) off its own thread and gets
// the answer back on it. The model never blocks its thread and never touches its state from
// another one: `done` always runs through the owner's executor.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;

    // Runs `task` on the owner's thread.
    virtual void post(std::function<void()> task) = 0;
    // Runs `work` away from the owner's thread, then `done` on it.
    virtual void detach(std::function<void()> work, std::function<void()> done) = 0;

    // `work`'s result handed to `done` on the owner's thread.
    template <class Result>
    void run(std::function<Result()> work, std::function<void(Result)> done) {
        auto result = std::make_shared<std::optional<Result>>();
        detach([result, work = std::move(work)] { result->emplace(work()); },
               [result, done = std::move(done)] { done(std::move(**result)); });
    }

    // Timers fire on the owner's thread. A repeating one fires every `interval`, each firing
    // at most `tolerance` late, so the runner may gather nearby firings into one wake-up; a
    // one-shot fires once at `at` (at once when that has passed). Runners without a clock of
    // their own keep no timers and throw std::logic_error.
    virtual TimerHandle repeating(Milliseconds interval, Milliseconds tolerance,
                                  std::function<void()> fire);
    virtual TimerHandle once(Instant at, std::function<void()> fire);
};

// Runs everything at once on the calling thread: a test's answers arrive before the call that
// asked for them returns.
class InlineTaskRunner final : public TaskRunner {
public:
    void post(std::function<void()> task) override;
    void detach(std::function<void()> work, std::function<void()> done) override;
};

// Holds everything until a test says to run it, so a test can look at a model while its work
// is still out, and decide the order in which answers come back. Its timers follow a clock
// of its own that moves only when the test moves it.
class ManualTaskRunner final : public TaskRunner {
public:
    explicit ManualTaskRunner(Instant start = Instant{}) : now_(start) {}

    void post(std::function<void()> task) override;
    void detach(std::function<void()> work, std::function<void()> done) override;

    std::size_t pending() const;
    // Runs the oldest held step (a detached work posts its `done` behind the others); false
    // when nothing is held.
    bool runOne();
    // Runs held steps, and the ones they add, until none is left; how many ran.
    std::size_t runAll();

    TimerHandle repeating(Milliseconds interval, Milliseconds tolerance,
                          std::function<void()> fire) override;
    TimerHandle once(Instant at, std::function<void()> fire) override;
    Instant now() const;
    // Moves the clock on (never back) and fires every timer that fell due on the way, in
    // the order of their due times, a repeating one as often as it fell due; how many
    // firings ran. Held steps stay held.
    std::size_t advance(Milliseconds by);
    std::size_t advanceTo(Instant to);
    // Timers that may still fire.
    std::size_t activeTimers() const;

private:
    struct Timer {
        Instant due;
        Milliseconds interval{0};  // 0 for a one-shot
        std::function<void()> fire;
        std::shared_ptr<std::atomic<bool>> live;
    };

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> steps_;
    Instant now_;
    std::vector<Timer> timers_;
};

// Detached work on a thread of its own, its `done` posted to the owner's executor. The
// executor must outlive every run it was given.
class ThreadTaskRunner final : public TaskRunner {
public:
    explicit ThreadTaskRunner(Executor& owner) : owner_(owner) {}
    void post(std::function<void()> task) override;
    void detach(std::function<void()> work, std::function<void()> done) override;

private:
    Executor& owner_;
};

}  // namespace quib
