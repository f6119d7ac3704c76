/*
 * Delivers notifications within one process. A post collects the matching registrations under the
 * lock, lets the lock go and then calls their observers one after another on the posting thread.
 * Registrations sit in a map keyed by a token that counts up, so walking the map gives the order
 * of adding. The null centre hands out tokens in the same way but keeps no observer.
 */
#include "platform/DistributedNotifications.hpp"

#include <atomic>
#include <vector>

namespace quib {

struct InProcessNotificationCenter::Registration {
    std::string name;
    DistributedObserver observer;
    // Cleared on removal, so a delivery already under way skips it.
    std::atomic<bool> active{true};
};

void NullNotificationCenter::post(const std::string&, const std::map<std::string, std::string>&) {
}

ObserverToken NullNotificationCenter::addObserver(const std::string&, DistributedObserver) {
    // Counting up before use makes the first token 1, so it passes valid(), which rejects 0.
    std::lock_guard guard(mutex_);
    return ObserverToken{++lastToken_};
}

void NullNotificationCenter::removeObserver(ObserverToken) {}

void InProcessNotificationCenter::post(const std::string& name,
                                       const std::map<std::string, std::string>& userInfo) {
    // Observers run outside the lock so they can post or change observers themselves.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [token, registration] : registrations_) {
            // Copying the shared pointer keeps the registration, and the function inside it, alive
            // even when an observer removes itself during its own call.
            if (registration->name == name) matching.push_back(registration);
        }
    }
    const DistributedNotification notification{name, userInfo};
    for (const auto& registration : matching) {
        if (!registration->active.load()) continue;
        try {
            registration->observer(notification);
        } catch (...) {
            // One faulty observer must not cost the others their notice, nor the poster
            // its command: posting never fails.
        }
    }
}

ObserverToken InProcessNotificationCenter::addObserver(const std::string& name,
                                                       DistributedObserver observer) {
    auto registration = std::make_shared<Registration>();
    registration->name = name;
    registration->observer = std::move(observer);
    std::lock_guard guard(mutex_);
    const ObserverToken token{++lastToken_};
    // An observer added during a delivery is not in that post's list, so the next post is the
    // first it can hear.
    registrations_.emplace(token.id, std::move(registration));
    return token;
}

void InProcessNotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard guard(mutex_);
    if (const auto found = registrations_.find(token.id); found != registrations_.end()) {
        // Clearing the flag must come before the erase, which ends the iterator.
        found->second->active.store(false);
        registrations_.erase(found);
    }
}

ObserverToken observeDistributed(DistributedNotificationCenter& center, const std::string& name,
                                 DistributedObserver observer) {
    return center.addObserver(name, std::move(observer));
}

}  // namespace quib
