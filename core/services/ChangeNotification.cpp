#include "services/ChangeNotification.hpp"

#include "platform/DistributedNotifications.hpp"

namespace quib {

const std::string& ChangeNotification::name() {
    static const std::string text = "com.dravilon.quib.changed";
    return text;
}

void ChangeNotification::post(DistributedNotificationCenter& center) {
    try {
        center.post(name());
    } catch (...) {
        // A listener that is not there must never fail the command that wrote.
    }
}

}  // namespace quib
