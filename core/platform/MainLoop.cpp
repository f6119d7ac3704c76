/*
 * Runs posted tasks and timers one after another on a single thread, which sleeps on a condition
 * variable while nothing is due. The public methods hand closures to a shared Core, whose run()
 * takes queued tasks first and looks at timers only when the queue is empty. Other threads reach
 * the loop by posting to it, and call() also waits for the result. Destruction sets a stop flag,
 * wakes the thread and drops what is still queued.
 */
#include "platform/MainLoop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quib {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

}  // namespace

// Held by shared_ptr, with one reference in the loop thread, so the queues and the mutex outlast a
// MainLoop destroyed from one of its own tasks.
struct MainLoop::Core {
    struct Timer {
        SteadyTime due;
        Milliseconds interval{0};  // 0 for a one-shot
        Milliseconds tolerance{0};
        std::function<void()> fire;
        // Shared with the handle that add() returns; once it is false the timer does not fire
        // again and is erased on a later turn.
        std::shared_ptr<std::atomic<bool>> live;
        std::uint64_t order = 0;
        bool spent = false;  // a one-shot that fired
    };

    // Guards the queues, the counter and the stop flag. It is not held while a task or timer runs,
    // so those may post or add timers themselves.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::vector<Timer> timers;
    std::uint64_t nextOrder = 0;
    bool stopping = false;

    // False once the loop is stopping; the task is then dropped unrun.
    bool post(std::function<void()> task) {
        {
            std::lock_guard guard(mutex);
            if (stopping) return false;
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
        return true;
    }

    TimerHandle add(SteadyTime due, Milliseconds interval, Milliseconds tolerance,
                    std::function<void()> fire) {
        auto live = std::make_shared<std::atomic<bool>>(true);
        {
            std::lock_guard guard(mutex);
            timers.push_back(Timer{due, interval, std::max(tolerance, Milliseconds{0}),
                                   std::move(fire), live, nextOrder++});
        }
        wake.notify_one();
        return TimerHandle(live);
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            std::erase_if(timers,
                          [](const Timer& timer) { return timer.spent || !timer.live->load(); });
            if (!tasks.empty()) {
                std::function<void()> task = std::move(tasks.front());
                tasks.pop_front();
                lock.unlock();
                runGuarded(task);
                // Frees what the task captured while the mutex is open, since a captured object's
                // destructor may call back into the loop.
                task = nullptr;
                lock.lock();
                continue;
            }
            if (timers.empty()) {
                wake.wait(lock);
                continue;
            }
            // Wake as late as every timer's tolerance allows, then fire all that are due:
            // timers close together share one wake-up.
            SteadyTime latest = SteadyTime::max();
            // With one timer due at 100 and tolerance 50, and another due at 120 and tolerance 10,
            // the earliest limit is min(150, 130) = 130, and both fire then.
            for (const Timer& timer : timers)
                latest = std::min(latest, timer.due + timer.tolerance);
            const SteadyTime now = std::chrono::steady_clock::now();
            if (now < latest) {
                // A new task or timer ends this wait early, and the next turn works the limit out
                // again.
                wake.wait_until(lock, latest);
                continue;
            }
            // These pointers into the vector hold only while the mutex does. The callbacks are
            // copied out before unlocking, because one that adds a timer can move the whole
            // vector.
            std::vector<Timer*> due;
            for (Timer& timer : timers) {
                if (timer.due <= now) due.push_back(&timer);
            }
            std::sort(due.begin(), due.end(), [](const Timer* a, const Timer* b) {
                return a->due != b->due ? a->due < b->due : a->order < b->order;
            });
            struct Firing {
                std::function<void()> fire;
                std::shared_ptr<std::atomic<bool>> live;
                bool once = false;
            };
            std::vector<Firing> firing;
            for (Timer* timer : due) {
                firing.push_back(
                    Firing{timer->fire, timer->live, timer->interval == Milliseconds{0}});
                if (timer->interval > Milliseconds{0}) {
                    // Counting from the old due time avoids drift: due 100, interval 10, fired at
                    // 104 gives 110. Fired at 135, 110 is already past, so the next is 145.
                    timer->due += timer->interval;
                    // A loop held up past a whole interval fires once, not once per miss.
                    if (timer->due <= now) timer->due = now + timer->interval;
                } else {
                    timer->spent = true;
                }
            }
            lock.unlock();
            for (Firing& one : firing) {
                // An earlier callback of this same batch may have cancelled this one.
                if (!one.live->load()) continue;
                // Cleared before the call, so a one-shot already counts as finished while its
                // callback runs.
                if (one.once) one.live->store(false);
                runGuarded(one.fire);
            }
            firing.clear();
            lock.lock();
        }
    }

    // A task that throws must not end the loop for everyone else.
    static void runGuarded(const std::function<void()>& task) {
        try {
            task();
        } catch (...) {
        }
    }
};

MainLoop::MainLoop() : core_(std::make_shared<Core>()) {
    thread_ = std::thread([core = core_] { core->run(); });
}

MainLoop::~MainLoop() {
    {
        std::lock_guard guard(core_->mutex);
        // Set under the mutex so that the loop cannot check the flag, miss the notification and
        // then go to sleep.
        core_->stopping = true;
    }
    core_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Released by one of its own tasks: the thread ends on its own once that task ends.
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard guard(core_->mutex);
    core_->tasks.clear();
    core_->timers.clear();
}

void MainLoop::post(std::function<void()> task) {
    core_->post(std::move(task));
}

// Runs the work on a thread of its own, then posts done to the loop. The weak reference keeps a
// long job from holding the Core alive; if the loop has gone by then, done is dropped.
void MainLoop::detach(std::function<void()> work, std::function<void()> done) {
    std::weak_ptr<Core> weak = core_;
    std::thread([weak, work = std::move(work), done = std::move(done)]() mutable {
        work();
        if (auto core = weak.lock()) core->post(std::move(done));
    }).detach();
}

TimerHandle MainLoop::repeating(Milliseconds interval, Milliseconds tolerance,
                                std::function<void()> fire) {
    // Core reads an interval of 0 as a one-shot, so it must not get through here.
    if (interval <= Milliseconds{0})
        throw std::invalid_argument("A timer's interval must be positive");
    return core_->add(std::chrono::steady_clock::now() + interval, interval, tolerance,
                      std::move(fire));
}

// The wall-clock time becomes a steady-clock wait at this moment, so later changes to the system
// clock do not move the timer. A time already past gives a wait of 0.
TimerHandle MainLoop::once(Instant at, std::function<void()> fire) {
    const auto wait = at - toInstant(std::chrono::system_clock::now());
    const SteadyTime due =
        std::chrono::steady_clock::now() +
        std::max(Milliseconds{0}, std::chrono::duration_cast<Milliseconds>(wait));
    return core_->add(due, Milliseconds{0}, Milliseconds{0}, std::move(fire));
}

bool MainLoop::isLoopThread() const {
    return thread_.get_id() == std::this_thread::get_id();
}

void MainLoop::call(const std::function<void()>& task) {
    // Waiting here for a posted task would block the only thread that could run it, so the task
    // runs directly.
    if (isLoopThread()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    // Capturing locals by reference works because this function waits until done is set.
    // Exceptions are caught inside the task, as runGuarded would otherwise swallow them before the
    // caller saw them.
    const bool posted = core_->post([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        // Held through the notification, so the caller cannot wake, return and destroy the
        // condition variable while it is still being signalled.
        std::lock_guard guard(mutex);
        done = true;
        ended.notify_one();
    });
    if (!posted) throw std::logic_error("The loop has stopped");
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

MainLoop& MainLoop::shared() {
    static MainLoop loop;
    return loop;
}

}  // namespace quib
