#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace quib::testing {

// Runs `body` in a process of its own, started afresh from this test program, for checks of
// what a process takes once for good (a library's configuration, the heap): the body returns
// what it found wrong, or nothing, and the test fails on anything but an "ok".
inline void inFreshProcess(const std::function<std::string()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string problem = body();
            std::fputs(problem.empty() ? "ok\n" : (problem + "\n").c_str(), stderr);
            std::exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^ok\n$");
}

}  // namespace quib::testing
