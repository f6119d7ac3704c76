#include "support/Locked.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quib {
namespace {

TEST(LockedTest, CopiesShareOneValue) {
    Locked<std::vector<std::string>> original;
    Locked<std::vector<std::string>> copy = original;
    copy.withLock([](auto& names) { names.push_back("from the copy"); });
    original.withLock([](auto& names) { names.push_back("from the original"); });
    const auto seen = copy.withLock([](const auto& names) { return names; });
    EXPECT_EQ(seen, (std::vector<std::string>{"from the copy", "from the original"}));
}

TEST(LockedTest, PassesTheFunctionsResultOn) {
    Locked<int> value(41);
    EXPECT_EQ(value.withLock([](int& v) { return ++v; }), 42);
    // A reference result reaches the caller as a reference.
    int& inside = value.withLock([](int& v) -> int& { return v; });
    EXPECT_EQ(inside, 42);
}

TEST(LockedTest, AFailureInsideLeavesTheLockReleasedAndTheChangeKept) {
    Locked<int> value(0);
    EXPECT_THROW(value.withLock([](int& v) {
        v = 7;
        throw std::runtime_error("failed inside");
    }),
                 std::runtime_error);
    // Taken again from another thread, so a lock left held would hang rather than pass.
    int seen = -1;
    std::thread other([&] { seen = value.withLock([](int& v) { return v; }); });
    other.join();
    EXPECT_EQ(seen, 7);
}

TEST(LockedTest, IncrementsFromManyThreadsAddUp) {
    Locked<long> counter(0);
    constexpr int kThreads = 8;
    constexpr int kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread works on its own copy, which shares the value.
        threads.emplace_back([copy = counter] {
            for (int i = 0; i < kEach; ++i) copy.withLock([](long& v) { v = v + 1; });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter.withLock([](long v) { return v; }), long{kThreads} * kEach);
}

}  // namespace
}  // namespace quib
