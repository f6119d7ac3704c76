#pragma once
// Tells the running menu-bar app that the data changed; it reads what changed
// from the database.
#include <string>

namespace quib {

class DistributedNotificationCenter;

struct ChangeNotification {
    static const std::string& name();  // "com.dravilon.quib.changed"
    // No object and no user information, delivered at once. Never fails.
    static void post(DistributedNotificationCenter& center);
};

}  // namespace quib
