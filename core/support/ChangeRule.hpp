#pragma once
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace quib {

// The observers of a model's observable fields. A field is replaced, and its observers told
// the one property that changed, only when the new value differs from the current one by
// value equality: a view redraws what moved and nothing else, and setting an equal value is
// silent. Observers run on the model's own thread, in the order they were added.
template <class Property>
class ChangeRule {
public:
    using Observer = std::function<void(Property)>;
    using Token = std::size_t;

    Token observe(Observer observer) {
        observers_.emplace_back(++lastToken_, std::move(observer));
        return lastToken_;
    }

    void stopObserving(Token token) {
        std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
    }

    // Replaces `field` with `value` and tells the observers, when the two differ.
    template <class T, class U>
    bool set(T& field, U&& value, Property property) {
        if (field == value) return false;
        field = std::forward<U>(value);
        tell(property);
        return true;
    }

    // For the few changes that notify every time, such as a dismissal.
    void tell(Property property) {
        // Copied, so an observer may add or remove observers while being told.
        const auto observers = observers_;
        for (const auto& [token, observer] : observers) observer(property);
    }

private:
    std::vector<std::pair<Token, Observer>> observers_;
    Token lastToken_ = 0;
};

}  // namespace quib
