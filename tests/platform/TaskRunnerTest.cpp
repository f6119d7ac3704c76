/*
 * Pins down when and on which thread each task runner does its work, hands over the answer and
 * fires timers. The inline runner finishes before it returns, the manual one holds tasks until the
 * test runs them, and the threaded one works elsewhere and posts its answer to an executor. The
 * tests record events in a list or note thread ids, then compare order and place.
 */
#include "platform/TaskRunner.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quib {
namespace {

TEST(TaskRunner, InlineRunsWorkAndAnswerBeforeReturning) {
    InlineTaskRunner runner;
    std::vector<std::string> seen;
    runner.run<int>(
        [&] {
            seen.push_back("work");
            return 7;
        },
        [&](int answer) { seen.push_back("done " + std::to_string(answer)); });
    runner.post([&] { seen.push_back("posted"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"work", "done 7", "posted"}));
}

TEST(TaskRunner, ManualHoldsEverythingUntilRunAndKeepsOrder) {
    ManualTaskRunner runner;
    std::vector<std::string> seen;
    runner.run<std::string>(
        [&] {
            seen.push_back("work");
            return std::string("a");
        },
        [&](std::string answer) { seen.push_back("done " + answer); });
    runner.post([&] { seen.push_back("posted"); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(runner.pending(), 2u);

    ASSERT_TRUE(runner.runOne());
    // The work ran; its answer waits behind the task posted before it.
    EXPECT_EQ(seen, (std::vector<std::string>{"work"}));
    // The queue held work and posted. Running work put its answer at the back, so two tasks are
    // left, and they run as posted, then done a.
    EXPECT_EQ(runner.runAll(), 2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"work", "posted", "done a"}));
    EXPECT_FALSE(runner.runOne());
}

// An owner's thread: runs what is posted, in order, until told to stop.
class QueueExecutor final : public Executor {
public:
    void post(std::function<void()> task) override {
        {
            std::lock_guard guard(mutex_);
            tasks_.push_back(std::move(task));
        }
        // Notifying after the lock is released lets the woken thread take the mutex without
        // waiting for this one.
        ready_.notify_one();
    }
    std::function<void()> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !tasks_.empty(); });
        // The task is moved out and returned, not run here, because the lock is still held: a task
        // that posted to this executor would block on the same mutex.
        auto task = std::move(tasks_.front());
        tasks_.erase(tasks_.begin());
        return task;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::function<void()>> tasks_;
};

TEST(TaskRunner, ThreadRunsWorkElsewhereAndAnswersOnTheOwnersThread) {
    QueueExecutor owner;
    ThreadTaskRunner runner(owner);
    const auto ownerThread = std::this_thread::get_id();
    std::thread::id workThread;
    std::thread::id doneThread;
    int answer = 0;
    runner.run<int>(
        [&] {
            workThread = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            doneThread = std::this_thread::get_id();
            answer = value;
        });
    // next() blocks until the worker has posted the answer. The worker wrote workThread before
    // that post, and the queue's mutex orders the two threads, so reading it below needs no lock
    // of its own.
    owner.next()();
    EXPECT_EQ(answer, 42);
    EXPECT_NE(workThread, ownerThread);
    EXPECT_EQ(doneThread, ownerThread);
}

TEST(TaskRunner, ManualFiresTimersOnlyAsItsClockMovesInDueOrder) {
    ManualTaskRunner runner(Instant{Milliseconds{1'000'000}});
    std::vector<std::string> seen;
    TimerHandle tick =
        runner.repeating(Milliseconds{1000}, Milliseconds{100}, [&] { seen.push_back("tick"); });
    TimerHandle alarm =
        runner.once(runner.now() + Milliseconds{1500}, [&] { seen.push_back("alarm"); });
    EXPECT_TRUE(seen.empty());

    EXPECT_EQ(runner.advance(Milliseconds{999}), 0u);
    // The clock goes from 999 to 2000 ms past the start, passing the tick at 1000, the alarm at
    // 1500 and the tick at 2000: three firings, in due order and not in the order the timers were
    // made.
    EXPECT_EQ(runner.advance(Milliseconds{1001}), 3u);
    EXPECT_EQ(seen, (std::vector<std::string>{"tick", "alarm", "tick"}));
    EXPECT_EQ(runner.now(), Instant{Milliseconds{1'002'000}});
    EXPECT_FALSE(alarm.isActive());

    // Dropping the handle stops the timer; a held post is not run by the clock.
    runner.post([&] { seen.push_back("posted"); });
    tick = TimerHandle();
    // Nothing fires although a post is waiting: advance counts and runs timers only, and the post
    // stays for runAll below.
    EXPECT_EQ(runner.advance(Milliseconds{5000}), 0u);
    EXPECT_EQ(runner.activeTimers(), 0u);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(runner.runAll(), 1u);
}

TEST(TaskRunner, RunnersWithoutAClockRefuseTimers) {
    InlineTaskRunner runner;
    EXPECT_THROW(runner.repeating(Milliseconds{1000}, Milliseconds{0}, [] {}), std::logic_error);
    EXPECT_THROW(runner.once(Instant{}, [] {}), std::logic_error);
}

}  // namespace
}  // namespace quib
