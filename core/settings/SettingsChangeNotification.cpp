#include "settings/SettingsChangeNotification.hpp"

#include "platform/DistributedNotifications.hpp"

namespace quib {

const std::string& SettingsChangeNotification::name() {
    static const std::string text = "com.dravilon.quib.settingsChanged";
    return text;
}

void SettingsChangeNotification::post(DistributedNotificationCenter& center) {
    try {
        center.post(name());
    } catch (...) {
        // A lost notice only delays the app's catching up; the change itself is stored.
    }
}

}  // namespace quib
