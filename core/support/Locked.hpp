#pragma once
#include <memory>
#include <mutex>
#include <utility>

namespace quib {

// A value behind a lock. Copies share one value and one lock. The lock is not
// recursive: the function given to withLock must not call withLock on the same value.
template <class T>
class Locked {
public:
    explicit Locked(T value = T{}) : state_(std::make_shared<State>(std::move(value))) {}

    template <class F>
    decltype(auto) withLock(F&& function) const {
        std::lock_guard guard(state_->mutex);
        return std::forward<F>(function)(state_->value);
    }

private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        std::mutex mutex;
        T value;
    };
    std::shared_ptr<State> state_;
};

}  // namespace quib
