#pragma once
// The owner's thread of a front end on Linux: one thread of its own that runs posted tasks
// and due timers one at a time, in the order they were posted or fell due. Anything may post
// to it from any thread; work detached from it runs on a thread of its own and answers
// through it.
#include <functional>
#include <memory>
#include <thread>

#include "platform/TaskRunner.hpp"

namespace quib {

class MainLoop final : public Executor, public TaskRunner {
public:
    MainLoop();
    // Stops the loop: a task running now ends first, tasks and timers still waiting are
    // dropped, and answers of detached work that arrive later are dropped too.
    ~MainLoop() override;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void post(std::function<void()> task) override;
    void detach(std::function<void()> work, std::function<void()> done) override;
    TimerHandle repeating(Milliseconds interval, Milliseconds tolerance,
                          std::function<void()> fire) override;
    TimerHandle once(Instant at, std::function<void()> fire) override;

    // Whether the caller runs on the loop's thread.
    bool isLoopThread() const;
    // Runs `task` on the loop and waits until it ended; at once when called on the loop.
    // What `task` throws is thrown here.
    void call(const std::function<void()>& task);

    // The loop a process without its own front end gives the models it makes; it ends with
    // the process.
    static MainLoop& shared();

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace quib
