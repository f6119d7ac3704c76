#include "platform/TaskRunner.hpp"

#include <thread>

namespace quib {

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

void ThreadTaskRunner::post(std::function<void()> task) {
    owner_.post(std::move(task));
}

void ThreadTaskRunner::detach(std::function<void()> work, std::function<void()> done) {
    std::thread([&owner = owner_, work = std::move(work), done = std::move(done)]() mutable {
        work();
        owner.post(std::move(done));
    }).detach();
}

}  // namespace quib
