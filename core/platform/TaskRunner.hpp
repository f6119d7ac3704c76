#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quib {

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
};

// Runs everything at once on the calling thread: a test's answers arrive before the call that
// asked for them returns.
class InlineTaskRunner final : public TaskRunner {
public:
    void post(std::function<void()> task) override;
    void detach(std::function<void()> work, std::function<void()> done) override;
};

// Holds everything until a test says to run it, so a test can look at a model while its work
// is still out, and decide the order in which answers come back.
class ManualTaskRunner final : public TaskRunner {
public:
    void post(std::function<void()> task) override;
    void detach(std::function<void()> work, std::function<void()> done) override;

    std::size_t pending() const;
    // Runs the oldest held step (a detached work posts its `done` behind the others); false
    // when nothing is held.
    bool runOne();
    // Runs held steps, and the ones they add, until none is left; how many ran.
    std::size_t runAll();

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> steps_;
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
