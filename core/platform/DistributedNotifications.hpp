#pragma once
// Notifications between processes (the tool tells the app that data or settings
// changed). Callers talk to this interface; the transport behind it is chosen by
// whoever builds the centre, and tests use the in-process one.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quib {

struct DistributedNotification {
    std::string name;
    std::map<std::string, std::string> userInfo;
};

using DistributedObserver = std::function<void(const DistributedNotification&)>;

// Handed out by addObserver and handed back to removeObserver. A default-made
// token belongs to no observer.
struct ObserverToken {
    std::uint64_t id = 0;
    bool valid() const { return id != 0; }
    friend bool operator==(ObserverToken, ObserverToken) = default;
};

class DistributedNotificationCenter {
public:
    virtual ~DistributedNotificationCenter() = default;

    // Posting never fails the caller: with nobody listening it does nothing.
    virtual void post(const std::string& name,
                      const std::map<std::string, std::string>& userInfo = {}) = 0;
    // Observes every post of that name, from any sender.
    virtual ObserverToken addObserver(const std::string& name, DistributedObserver observer) = 0;
    // No delivery that starts after this returns calls the observer (one already running
    // on another thread may finish). Unknown tokens are ignored.
    virtual void removeObserver(ObserverToken token) = 0;
};

// For processes that neither tell nor listen: posts go nowhere, observers are never called.
class NullNotificationCenter final : public DistributedNotificationCenter {
public:
    void post(const std::string& name,
              const std::map<std::string, std::string>& userInfo = {}) override;
    ObserverToken addObserver(const std::string& name, DistributedObserver observer) override;
    void removeObserver(ObserverToken token) override;

private:
    std::mutex mutex_;
    std::uint64_t lastToken_ = 0;
};

// Delivers each post to this process's observers of that name, synchronously on
// the posting thread, in the order they were added. Observers may post, add or
// remove observers from inside a delivery. An observer that throws does not keep
// the others from being called, nor fail the post.
class InProcessNotificationCenter final : public DistributedNotificationCenter {
public:
    void post(const std::string& name,
              const std::map<std::string, std::string>& userInfo = {}) override;
    ObserverToken addObserver(const std::string& name, DistributedObserver observer) override;
    void removeObserver(ObserverToken token) override;

private:
    struct Registration;
    std::mutex mutex_;
    std::uint64_t lastToken_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Registration>> registrations_;
};

// Observes the named notification from any sender; keep the token to stop observing.
ObserverToken observeDistributed(DistributedNotificationCenter& center, const std::string& name,
                                 DistributedObserver observer);

}  // namespace quib
