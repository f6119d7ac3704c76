#pragma once
// Notifications between processes as D-Bus signals on the session bus: a notification named
// "com.dravilon.quib.<member>" is the signal <member> of the interface "com.dravilon.quib" at
// the path "/com/dravilon/quib", its user info a dictionary of texts (a{ss}).
//
// Nothing connects, and libsystemd is not even loaded, until something is posted or observed
// with a bus address at hand, so commands that post nothing pay nothing. Without a bus or
// without libsystemd, posting does nothing and observers are never called; nothing here ever
// fails the caller. Observers are called on a listening thread of this centre.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/DistributedNotifications.hpp"
#include "platform/Environment.hpp"

namespace quib {

struct SdBusLibrary;

class DBusNotificationCenter final : public DistributedNotificationCenter {
public:
    static constexpr const char* objectPath = "/com/dravilon/quib";
    static constexpr const char* interfaceName = "com.dravilon.quib";
    static constexpr const char* namePrefix = "com.dravilon.quib.";

    // Gives sd-bus when first needed; nullptr when it cannot be had.
    using LibraryLoader = std::function<const SdBusLibrary*()>;

    // The bus at the address ("unix:path=…"); no address: no bus, so posts go nowhere.
    explicit DBusNotificationCenter(std::optional<std::string> address);
    // The same, with sd-bus from the loader instead of the process's shared libsystemd.
    DBusNotificationCenter(std::optional<std::string> address, LibraryLoader loader);
    // The session bus of the environment's user.
    static std::unique_ptr<DBusNotificationCenter> forSession(const Environment& environment);
    // $DBUS_SESSION_BUS_ADDRESS, else the "bus" socket in $XDG_RUNTIME_DIR; none without either.
    static std::optional<std::string> sessionAddress(const Environment& environment);
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    void post(const std::string& name,
              const std::map<std::string, std::string>& userInfo = {}) override;
    ObserverToken addObserver(const std::string& name, DistributedObserver observer) override;
    void removeObserver(ObserverToken token) override;

    // The signal member for a notification name; none for names outside this system's
    // prefix or that D-Bus cannot carry as a member.
    static std::optional<std::string> memberFor(const std::string& name);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quib
