// The real tool, a timer started while the system clock was a day ahead (faketime), then seen
// and stopped once the clock is right again.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/ToolRun.hpp"

namespace quib::cli {
namespace {

// Runs the built command-line binary against one throwaway directory, on two clocks. SetUp makes
// the directory and an environment whose paths all lie inside it; tool() and dayAhead() both pass
// that environment, so what one run stores the next one finds. The test adds its company and
// project on the right clock, starts the timer on the fast one and reads everything after that on
// the right clock again. TearDown removes the directory.
class AheadTimerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!quib::testing::fakeTimeLibrary()) {
            GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps installs it)";
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quib-ahead-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so root may be taken from it only after
        // the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        environment = {{"HOME", (root / "home").string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_DATA_HOME", (root / "share").string()},
                       {"QUIB_DATA_DIR", (root / "data").string()}};
    }
    void TearDown() override {
        std::error_code ignored;
        // After a skip root is still empty, and there is nothing to remove.
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }

    std::string tool(const std::string& arguments) const {
        return quib::testing::runToolOk(environment, arguments, root / "stderr");
    }
    // The same run on a clock a day ahead; its standard output.
    std::string dayAhead(const std::string& arguments) const {
        std::string command = "env -i";
        for (const auto& [name, value] : quib::testing::withFakeClock(environment, "+1d")) {
            command += " " + name + "='" + value + "'";
        }
        // Input comes from /dev/null, so the tool cannot wait for a reply.
        command += " " QUIB_CLI_BINARY " " + arguments + " </dev/null 2>/dev/null";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return output;
        std::array<char, 4096> buffer{};
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            output.append(buffer.data(), n);
        }
        // pclose gives a wait status, from which the exit code has to be extracted.
        EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0) << arguments;
        return output;
    }

    std::filesystem::path root;
    Environment environment;
};

TEST_F(AheadTimerEndToEnd, ATimerStartedADayAheadIsSeenAndStoppedAtItsStart) {
    tool("company add Acme --currency EUR");
    tool("project add Web -c Acme --rate 50");
    EXPECT_EQ(dayAhead("start -p Web"), "Started: Acme · Web\n");

    const std::string status = tool("status --style plain");
    // The start time depends on the day of the run, so only the text around it is compared.
    EXPECT_NE(status.find("Ahead of the clock: Acme · Web starts "), std::string::npos) << status;
    EXPECT_NE(status.find(" (ahead)\n"), std::string::npos) << status;

    const std::string stopped = tool("stop -p Web");
    EXPECT_EQ(stopped.rfind("Stopped: Acme · Web (00:00:00). Its start (", 0), 0u) << stopped;
    EXPECT_NE(stopped.find(") lies ahead of the clock, so it ends there: `quib-cli entry edit "),
              std::string::npos)
        << stopped;
    EXPECT_EQ(tool("status").rfind("No timer running.\n", 0), 0u);
    // "Started" rather than "Already running" shows that the stop really ended the timer.
    EXPECT_EQ(tool("start -p Web"), "Started: Acme · Web\n");
}

}  // namespace
}  // namespace quib::cli
