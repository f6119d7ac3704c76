/*
 * Sends notices to the running app through callables that share one State, which makes its centre
 * at the first notice, keeps it for later ones, and lives on in the callables after the Notifiers
 * that made them is gone.
 */
#include "cli/frame/Notifiers.hpp"

#include "platform/DBusNotificationCenter.hpp"
#include "platform/DistributedNotifications.hpp"
#include "services/ChangeNotification.hpp"
#include "settings/SettingsChangeNotification.hpp"

namespace quib::cli {

struct Notifiers::State {
    CentreMaker make;
    std::unique_ptr<DistributedNotificationCenter> centre;

    DistributedNotificationCenter& get() {
        if (!centre) centre = make ? make() : nullptr;
        // A missing maker, or one that returns null, ends in the null centre, so get() has
        // something to refer to and does not run the maker again.
        if (!centre) centre = std::make_unique<NullNotificationCenter>();
        return *centre;
    }
};

Notifiers::Notifiers(CentreMaker makeCentre) : state_(std::make_shared<State>()) {
    state_->make = std::move(makeCentre);
}

Notifiers Notifiers::forSession(const quib::Environment& environment) {
    return Notifiers([environment]() -> std::unique_ptr<DistributedNotificationCenter> {
        return DBusNotificationCenter::forSession(environment);
    });
}

std::function<void()> Notifiers::dataChanged() const {
    return [state = state_] { ChangeNotification::post(state->get()); };
}

std::function<void()> Notifiers::settingsChanged() const {
    return [state = state_] { SettingsChangeNotification::post(state->get()); };
}

AppNotifier Notifiers::appRequests() const {
    return [state = state_](const AppRequest& request, const std::filesystem::path& folder) {
        request.post(folder, state->get());
    };
}

}  // namespace quib::cli
