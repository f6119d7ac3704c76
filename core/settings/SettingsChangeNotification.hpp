#pragma once
// Tells the running app that settings changed; what changed is read from the store.
#include <string>

namespace quib {

class DistributedNotificationCenter;

struct SettingsChangeNotification {
    static const std::string& name();  // "com.dravilon.quib.settingsChanged"
    // No object and no user information. Never fails.
    static void post(DistributedNotificationCenter& center);
};

}  // namespace quib
