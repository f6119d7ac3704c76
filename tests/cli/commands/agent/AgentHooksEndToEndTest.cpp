// The hooks as `agent install` writes them, run by /bin/sh the way the agent runs them, against
// the real binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "cli/CommandFixture.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

class AgentHooks : public testing::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        settings = root / "claude" / "settings.json";
        fs::create_directories(settings.parent_path());
        fs::create_directories(root / "work");
        environment["QUIB_CLAUDE_SETTINGS"] = settings.string();
        environment["PATH"] = "/usr/bin:/bin";
    }

    // Runs the shell line with this fixture's environment only and the text on standard
    // input; answers the exit status and standard output.
    std::pair<int, std::string> shell(const std::string& line, const std::string& input) const {
        const fs::path in = root / "stdin";
        std::ofstream(in) << input;
        std::string command = "cd '" + (root / "work").string() + "' && env -i";
        for (const auto& [name, value] : environment) command += " " + name + "='" + value + "'";
        command += " /bin/sh -c " + shellQuoted(line) + " < '" + in.string() + "'";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return {-1, output};
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        return {WEXITSTATUS(pclose(pipe)), output};
    }
    static std::string shellQuoted(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::pair<int, std::string> binary(const std::string& arguments) const {
        return shell(std::string(QUIB_CLI_BINARY) + " " + arguments, "");
    }

    // The command line of the hook the agent runs for that event.
    std::string hookLine(const std::string& hook) const {
        std::ifstream file(settings);
        const Json written = Json::parse(file);
        return written.at("hooks").at(hook).at(0).at("hooks").at(0).at("command");
    }

    fs::path settings;
};

TEST_F(AgentHooks, TheInstalledLinesRecordASessionAndNeverFail) {
    const auto [installed, said] = binary("agent install claude");
    ASSERT_EQ(installed, 0) << said;
    EXPECT_NE(hookLine("Stop").find(QUIB_CLI_BINARY), std::string::npos) << hookLine("Stop");

    const std::string payload = R"({"session_id":"e2e","cwd":")" + (root / "work").string() +
                                R"(","prompt":"check the hooks"})";
    EXPECT_EQ(shell(hookLine("UserPromptSubmit"), payload), std::make_pair(0, std::string()));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(shell(hookLine("Stop"), payload), std::make_pair(0, std::string()));
    EXPECT_EQ(shell(hookLine("SessionEnd"), payload), std::make_pair(0, std::string()));

    const auto [listed, text] = binary("agent list --json");
    ASSERT_EQ(listed, 0) << text;
    const Json row = parseJson(text).at(0);
    EXPECT_EQ(row["installed"], true);
    EXPECT_EQ(row["sessions"], 0);
    EXPECT_GE(row["todaySeconds"].get<std::int64_t>(), 2) << text;

    auto db = openDatabase();
    const auto entry = db->writer().queryRow(
        "SELECT COUNT(*) AS n, SUM(endedAt IS NULL) AS running FROM time_entry "
        "WHERE agentSession = 'e2e'");
    EXPECT_EQ(entry->integer("n"), 1);
    EXPECT_EQ(entry->integer("running"), 0);
    db.reset();

    // With the data folder gone every hook still succeeds, silently, and creates nothing.
    fs::remove_all(dataDir);
    for (const char* hook : {"SessionStart", "UserPromptSubmit", "Stop", "SessionEnd"}) {
        EXPECT_EQ(shell(hookLine(hook), payload), std::make_pair(0, std::string())) << hook;
    }
    EXPECT_FALSE(fs::exists(dataDir / "quib.sqlite"));
}

}  // namespace
}  // namespace quib::cli
