/*
 * Checks the version answer by two routes: most cases call runVersionOnly in process and compare
 * exit code and both streams, and the last one runs the built binary through a shell pipe.
 */
#include "cli/Version.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

namespace quib::cli {
namespace {

TEST(Version, EveryVersionFlagPrintsTheVersion) {
    for (const char* flag : {"--version", "-V", "-v"}) {
        const auto result = runVersionOnly({flag});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "quib-cli 1.0.0\n");
        EXPECT_EQ(result.standardError, "");
    }
}

TEST(Version, OtherCommandsAreRefusedForNow) {
    const auto result = runVersionOnly({"status"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find("not built yet"), std::string::npos);
}

TEST(Version, TheRealBinaryAnswersItsVersion) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(QUIB_CLI_BINARY " --version", "r"), pclose);
    ASSERT_TRUE(pipe);
    std::array<char, 128> buffer{};
    std::string output;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
    EXPECT_EQ(output, "quib-cli 1.0.0\n");
    // release() hands the pipe over, so the unique_ptr's pclose does not run a second time. The
    // result is 0 only when the binary itself exited with 0.
    EXPECT_EQ(pclose(pipe.release()), 0);
}

}  // namespace
}  // namespace quib::cli
