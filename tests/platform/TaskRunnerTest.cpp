#include "platform/TaskRunner.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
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
        ready_.notify_one();
    }
    std::function<void()> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !tasks_.empty(); });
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
    owner.next()();
    EXPECT_EQ(answer, 42);
    EXPECT_NE(workThread, ownerThread);
    EXPECT_EQ(doneThread, ownerThread);
}

}  // namespace
}  // namespace quib
