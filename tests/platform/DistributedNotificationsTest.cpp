/*
 * Checks the notification centres that need no bus. The in-process centre calls the observers of a
 * name in the order they were added and finishes them before `post` returns, so the tests can read
 * results straight after posting. Observers may remove themselves or others, post again or throw
 * while a delivery is running. The null centre takes the same calls and delivers nothing, but
 * still hands out usable tokens.
 */
#include "platform/DistributedNotifications.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quib {
namespace {

using UserInfo = std::map<std::string, std::string>;

TEST(DistributedNotificationsTest, InProcessDeliversToObserversOfThatNameOnly) {
    InProcessNotificationCenter center;
    std::vector<std::string> seen;
    const auto changed = observeDistributed(center, "com.dravilon.quib.changed",
                                            [&](const DistributedNotification& notification) {
                                                seen.push_back("changed " +
                                                               notification.userInfo.at("table"));
                                            });
    const auto settings = observeDistributed(
        center, "com.dravilon.quib.settingsChanged",
        [&](const DistributedNotification& notification) { seen.push_back(notification.name); });
    EXPECT_TRUE(changed.valid());
    EXPECT_NE(changed, settings);

    center.post("com.dravilon.quib.changed", UserInfo{{"table", "timeEntry"}});
    center.post("com.dravilon.quib.settingsChanged");
    // Nobody observes this name, so the post leaves no trace in `seen`.
    center.post("com.dravilon.quib.request");
    EXPECT_EQ(seen, (std::vector<std::string>{"changed timeEntry",
                                              "com.dravilon.quib.settingsChanged"}));
}

TEST(DistributedNotificationsTest, ObserversAreCalledInOrderUntilRemoved) {
    InProcessNotificationCenter center;
    std::vector<int> calls;
    const auto first = center.addObserver("n", [&](const auto&) { calls.push_back(1); });
    center.addObserver("n", [&](const auto&) { calls.push_back(2); });
    center.post("n");
    center.removeObserver(first);
    center.removeObserver(first);            // a second removal is harmless
    center.removeObserver(ObserverToken{});  // as is a token of no observer
    center.post("n");
    // The first post gives 1 and 2; the second reaches only the observer that is left and adds
    // another 2.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
}

TEST(DistributedNotificationsTest, ObserversMayChangeTheCentreAndFailWithoutHarm) {
    InProcessNotificationCenter center;
    std::vector<std::string> calls;
    // Declared before the observer is added, because the callback captures it by reference and
    // reads the token only when it runs.
    ObserverToken once;
    once = center.addObserver("n", [&](const auto&) {
        calls.push_back("once");
        center.removeObserver(once);
        // Posts from inside a delivery, which would deadlock if the centre held a plain mutex
        // while calling observers.
        center.post("echo");
    });
    center.addObserver("n", [&](const auto&) -> void { throw std::runtime_error("observer"); });
    center.addObserver("n", [&](const auto&) { calls.push_back("after the failure"); });
    center.addObserver("echo", [&](const auto&) { calls.push_back("echo"); });

    EXPECT_NO_THROW(center.post("n"));
    EXPECT_NO_THROW(center.post("n"));
    // In the first post the nested `echo` completes before the next observer of `n` runs, and the
    // throwing one doesn't stop the last. The second post finds `once` gone, so only the last
    // observer adds an entry.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"once", "echo", "after the failure", "after the failure"}));
}

TEST(DistributedNotificationsTest, AnObserverRemovedDuringADeliveryIsSkipped) {
    InProcessNotificationCenter center;
    bool laterCalled = false;
    ObserverToken later;
    // The remover must be added first, so that it runs while `later` is still waiting its turn in
    // the same delivery. `later` gets its token on the next line, before the post.
    center.addObserver("n", [&](const auto&) { center.removeObserver(later); });
    later = center.addObserver("n", [&](const auto&) { laterCalled = true; });
    center.post("n");
    EXPECT_FALSE(laterCalled);
}

TEST(DistributedNotificationsTest, PostsFromManyThreadsAllArrive) {
    InProcessNotificationCenter center;
    // Atomic, because four threads post at the same time.
    std::atomic<int> received{0};
    center.addObserver("n", [&](const auto&) { ++received; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) center.post("n");
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads with 250 posts each. After the joins every `post` has returned, so a lower count
    // means a lost delivery.
    EXPECT_EQ(received.load(), 1000);
}

TEST(DistributedNotificationsTest, TheNullCentreNeverDeliversYetGivesDistinctTokens) {
    NullNotificationCenter center;
    bool called = false;
    const auto a = observeDistributed(center, "n", [&](const auto&) { called = true; });
    const auto b = observeDistributed(center, "n", [&](const auto&) { called = true; });
    EXPECT_NO_THROW(center.post("n", UserInfo{{"key", "value"}}));
    center.removeObserver(a);
    EXPECT_FALSE(called);
    EXPECT_TRUE(a.valid());
    // Tokens differ even here, so code that compares or stores them works with either centre.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quib
