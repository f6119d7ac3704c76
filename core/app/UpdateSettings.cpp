/*
 * Keeps a cached copy of the stored switch in step with the store, the observers and the updater.
 * User changes and reloads share one setter, and a flag tells it when to skip the write.
 */
#include "app/UpdateSettings.hpp"

#include <utility>

namespace quib {

bool UpdateSettings::stored(const UserDefaults& store) {
    return UserDefaults::strictBool(store.object(storeKey)).value_or(defaultCheck);
}

UpdateSettings::UpdateSettings(UserDefaults store)
    : store_(std::move(store)), check_(stored(store_)) {}

void UpdateSettings::setCheck(bool value) {
    if (value == check_) return;
    // The store first: a write that fails leaves the switch as it was.
    if (!isReloading_) store_.setBool(storeKey, value);
    changes_.set(check_, value, Property::check);
    if (handOver) handOver(value);
}

void UpdateSettings::reload() {
    // The destructor clears the flag even if an observer or the hook throws; otherwise later
    // changes would never be written.
    struct Reloading {
        bool& flag;
        explicit Reloading(bool& f) : flag(f) { flag = true; }
        ~Reloading() { flag = false; }
    } reloading(isReloading_);
    const bool value = stored(store_);
    if (value != check_) setCheck(value);
}

}  // namespace quib
