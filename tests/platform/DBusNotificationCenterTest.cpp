/*
 * Checks notifications sent between centres over D-Bus, using a private bus so that the user's
 * session is not touched. One centre observes, another posts to the same address, and an `Inbox`
 * collects what is delivered so that the test thread can wait for it. Other tests cover the quiet
 * paths, where there is no address, no listening bus or no libsystemd: posting and observing must
 * then do nothing and not throw. The last ones check how the bus address and the member names are
 * derived, which needs no bus.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DBusNotificationCenter.hpp"
#include "platform/PrivateBus.hpp"
#include "platform/SdBusLibrary.hpp"

namespace quib {
namespace {

using testing::PrivateBus;

// Collects notifications under a lock, since they may be added from a thread other than the one
// that waits.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<DistributedNotification> got;

    void add(const DistributedNotification& n) {
        std::lock_guard guard(mutex);
        got.push_back(n);
        arrived.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting and after each wake-up, so earlier arrivals
        // count and a spurious wake-up doesn't end the wait. After 5 seconds without enough
        // arrivals the result is false.
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= count; });
    }
};

TEST(DBusNotificationCenter, DeliversAPostToAnObserverInAnotherCentre) {
    PrivateBus bus;
    // A machine without the daemon skips the test; where the daemon exists, a bus that fails to
    // start is a failure.
    if (!testing::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(bus.available());

    // Two centres on one address, so a post from `tool` has to cross the bus to reach `app`.
    DBusNotificationCenter app(bus.address());
    DBusNotificationCenter tool(bus.address());
    Inbox requests;
    Inbox settings;
    app.addObserver("com.dravilon.quib.request",
                    [&](const DistributedNotification& n) { requests.add(n); });
    ObserverToken settingsToken =
        app.addObserver("com.dravilon.quib.settingsChanged",
                        [&](const DistributedNotification& n) { settings.add(n); });

    // The `ü` checks that text outside ASCII survives the trip.
    const std::map<std::string, std::string> info{{"request", "quit"}, {"dataDir", "/d/ü"}};
    tool.post("com.dravilon.quib.request", info);
    tool.post("com.dravilon.quib.settingsChanged");
    ASSERT_TRUE(requests.waitFor(1));
    EXPECT_EQ(requests.got[0].name, "com.dravilon.quib.request");
    EXPECT_EQ(requests.got[0].userInfo, info);
    ASSERT_TRUE(settings.waitFor(1));
    EXPECT_TRUE(settings.got[0].userInfo.empty());

    // After removal, and for other names, nothing more arrives.
    app.removeObserver(settingsToken);
    tool.post("com.dravilon.quib.settingsChanged");
    tool.post("com.dravilon.quib.changed");
    // This request serves as a marker. The bus keeps the order of one sender's messages, so once
    // it has arrived, a delivery of the two posts before it would have come first.
    tool.post("com.dravilon.quib.request", {{"request", "open"}});
    ASSERT_TRUE(requests.waitFor(2));
    EXPECT_EQ(requests.got[1].userInfo.at("request"), "open");
    EXPECT_EQ(settings.got.size(), 1u);
}

TEST(DBusNotificationCenter, WithoutABusNothingFails) {
    DBusNotificationCenter center(std::string("unix:path=/nonexistent/quib-test-bus"));
    bool called = false;
    ObserverToken token = center.addObserver(
        "com.dravilon.quib.request", [&](const DistributedNotification&) { called = true; });
    // The token is valid even though the bus can't be reached, so callers need no special case.
    EXPECT_TRUE(token.valid());
    center.post("com.dravilon.quib.request", {{"request", "quit"}});
    center.removeObserver(token);
    EXPECT_FALSE(called);
}

TEST(DBusNotificationCenter, LoadsSdBusOnlyWhenABusIsUsed) {
    int loads = 0;
    // Counts how often a centre asks for the library, while still handing out the real one.
    const auto counting = [&]() -> const SdBusLibrary* {
        ++loads;
        return SdBusLibrary::shared();
    };
    DBusNotificationCenter nowhere(std::nullopt, counting);
    nowhere.addObserver("com.dravilon.quib.changed", [](const DistributedNotification&) {});
    nowhere.post("com.dravilon.quib.changed");
    // Without an address neither observing nor posting has a use for the library.
    EXPECT_EQ(loads, 0);

    DBusNotificationCenter somewhere(std::string("unix:path=/nonexistent/quib-test-bus"), counting);
    // Creating a centre with an address doesn't load it yet; the first post does, and the second
    // post doesn't ask again, even though the bus is unreachable.
    EXPECT_EQ(loads, 0);
    somewhere.post("com.dravilon.quib.changed");
    somewhere.post("com.dravilon.quib.changed");
    EXPECT_EQ(loads, 1);
}

TEST(DBusNotificationCenter, WithoutLibsystemdPostingDoesNothing) {
    PrivateBus bus;
    if (!testing::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(bus.available());

    // Stands for a machine where the library can't be loaded.
    const auto missing = []() -> const SdBusLibrary* { return nullptr; };
    DBusNotificationCenter app(bus.address());
    DBusNotificationCenter unloaded(bus.address(), missing);
    DBusNotificationCenter tool(bus.address());
    Inbox inbox;
    app.addObserver("com.dravilon.quib.changed",
                    [&](const DistributedNotification& n) { inbox.add(n); });
    bool heard = false;
    unloaded.addObserver("com.dravilon.quib.changed",
                         [&](const DistributedNotification&) { heard = true; });

    EXPECT_NO_THROW(unloaded.post("com.dravilon.quib.changed", {{"from", "unloaded"}}));
    tool.post("com.dravilon.quib.changed", {{"from", "tool"}});
    ASSERT_TRUE(inbox.waitFor(1));
    // The post from `tool` has arrived by now; the pause gives a stray one from `unloaded` time to
    // show up before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Holds the lock while reading, as `got` may still be written to by a delivery.
    std::lock_guard guard(inbox.mutex);
    ASSERT_EQ(inbox.got.size(), 1u);
    EXPECT_EQ(inbox.got[0].userInfo.at("from"), "tool");
    EXPECT_FALSE(heard);
}

TEST(DBusNotificationCenter, SessionAddressComesFromTheEnvironment) {
    // An explicit address wins over the runtime folder, which otherwise supplies the socket path.
    EXPECT_EQ(DBusNotificationCenter::sessionAddress({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x"},
                                                      {"XDG_RUNTIME_DIR", "/run/user/1"}}),
              "unix:path=/x");
    EXPECT_EQ(DBusNotificationCenter::sessionAddress({{"XDG_RUNTIME_DIR", "/run/user/1"}}),
              "unix:path=/run/user/1/bus");
    // A space isn't allowed bare in a D-Bus address, so it is escaped as `%20`.
    EXPECT_EQ(DBusNotificationCenter::sessionAddress({{"XDG_RUNTIME_DIR", "/run/a b"}}),
              "unix:path=/run/a%20b/bus");
    // A relative runtime folder is ignored, as if it were unset.
    EXPECT_EQ(DBusNotificationCenter::sessionAddress({{"XDG_RUNTIME_DIR", "relative"}}),
              std::nullopt);
    EXPECT_EQ(DBusNotificationCenter::sessionAddress({}), std::nullopt);

    // With no bus at all, posting does nothing and observing hears nothing.
    auto center = DBusNotificationCenter::forSession({});
    bool called = false;
    center->addObserver("com.dravilon.quib.changed",
                        [&](const DistributedNotification&) { called = true; });
    EXPECT_NO_THROW(center->post("com.dravilon.quib.changed"));
    EXPECT_FALSE(called);
}

TEST(DBusNotificationCenter, MembersOfNotificationNames) {
    EXPECT_EQ(DBusNotificationCenter::memberFor("com.dravilon.quib.request"), "request");
    EXPECT_EQ(DBusNotificationCenter::memberFor("com.dravilon.quib.settingsChanged"),
              "settingsChanged");
    EXPECT_EQ(DBusNotificationCenter::memberFor("com.dravilon.quib.changed"), "changed");
    EXPECT_EQ(DBusNotificationCenter::memberFor("org.other.request"), std::nullopt);
    // D-Bus member names allow only letters, digits and underscores, and can't be empty, so a name
    // whose last part breaks this has no member.
    EXPECT_EQ(DBusNotificationCenter::memberFor("com.dravilon.quib.a-b"), std::nullopt);
    EXPECT_EQ(DBusNotificationCenter::memberFor("com.dravilon.quib."), std::nullopt);
}

}  // namespace
}  // namespace quib
