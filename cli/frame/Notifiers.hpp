#pragma once
#include <functional>
#include <memory>

#include "cli/frame/QuibCLI.hpp"
#include "platform/Environment.hpp"

namespace quib {
class DistributedNotificationCenter;
}

namespace quib::cli {

// The notices a run sends to the running app, all over one centre that is only made when
// the first notice goes out: runs that tell the app nothing never reach the bus.
class Notifiers {
public:
    using CentreMaker = std::function<std::unique_ptr<DistributedNotificationCenter>()>;

    explicit Notifiers(CentreMaker makeCentre);
    // Over the session bus of the environment's user.
    static Notifiers forSession(const quib::Environment& environment);

    std::function<void()> dataChanged() const;      // ChangeNotification
    std::function<void()> settingsChanged() const;  // SettingsChangeNotification
    AppNotifier appRequests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quib::cli
