/*
 * Checks on which thread, and in what order, a MainLoop runs the tasks, timers and answers it is
 * given. Each test owns a loop and hands it lambdas that write to the test's own locals. Posted
 * tasks, timers and run() finish at a time the test cannot know, so a mutex guards those locals
 * and waitFor blocks until they hold the expected state. call() needs neither, as it returns only
 * after its task has run.
 */
#include "platform/MainLoop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quib {
namespace {

// Waits (generously: the machine is shared) until `done` holds.
template <class Predicate>
bool waitFor(std::mutex& mutex, std::condition_variable& changed, Predicate done) {
    // The predicate runs with the mutex held, so it may read what the loop's tasks write. False
    // means that it still did not hold when the 20 seconds were over.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), done);
}

TEST(MainLoop, RunsTasksPostedFromOtherThreadsOnItsOwnThreadInOrder) {
    MainLoop loop;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            // The index is captured by value, since the task may run after the poster's loop has
            // moved on.
            loop.post([&, i] {
                std::lock_guard guard(mutex);
                seen.push_back(i);
                threads.push_back(std::this_thread::get_id());
                changed.notify_all();
            });
        }
    });
    poster.join();
    ASSERT_TRUE(waitFor(mutex, changed, [&] { return seen.size() == 50; }));
    // All 50 tasks have written by now, so the vectors are read without the mutex.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
    bool onLoop = false;
    loop.call([&] { onLoop = loop.isLoopThread(); });
    EXPECT_TRUE(onLoop);
    EXPECT_FALSE(loop.isLoopThread());
}

TEST(MainLoop, FiresARepeatingTimerUntilItsHandleGoes) {
    MainLoop loop;
    std::mutex mutex;
    std::condition_variable changed;
    int fired = 0;
    TimerHandle timer = loop.repeating(Milliseconds{5}, Milliseconds{1}, [&] {
        std::lock_guard guard(mutex);
        ++fired;
        changed.notify_all();
    });
    ASSERT_TRUE(waitFor(mutex, changed, [&] { return fired >= 3; }));
    // Dropped on the loop, so no firing is in flight once the call returns.
    loop.call([&] { timer = TimerHandle(); });
    // The count is taken only after the drop; firings between the wait and the drop are legitimate
    // and must not fail the test.
    int after = 0;
    {
        std::lock_guard guard(mutex);
        after = fired;
    }
    // Another timer firing later shows the loop went on without the dropped one.
    bool later = false;
    TimerHandle probe =
        loop.once(toInstant(std::chrono::system_clock::now()) + Milliseconds{30}, [&] {
            std::lock_guard guard(mutex);
            later = true;
            changed.notify_all();
        });
    ASSERT_TRUE(waitFor(mutex, changed, [&] { return later; }));
    std::lock_guard guard(mutex);
    EXPECT_EQ(fired, after);
}

TEST(MainLoop, DetachedWorkAnswersOnTheLoop) {
    MainLoop loop;
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool answeredOnLoop = false;
    std::thread::id workThread;
    loop.run<int>(
        [&] {
            workThread = std::this_thread::get_id();
            return 3;
        },
        [&](int value) {
            std::lock_guard guard(mutex);
            answeredOnLoop = loop.isLoopThread() && value == 3;
            answered = true;
            changed.notify_all();
        });
    ASSERT_TRUE(waitFor(mutex, changed, [&] { return answered; }));
    EXPECT_TRUE(answeredOnLoop);
}

TEST(MainLoop, CallCarriesWhatTheTaskThrows) {
    MainLoop loop;
    // The exception reaches the calling thread, and the second call shows that the loop still
    // serves tasks afterwards.
    EXPECT_THROW(loop.call([] { throw std::runtime_error("no"); }), std::runtime_error);
    int value = 0;
    loop.call([&] { value = 1; });
    EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace quib
