// The hooks as `agent install` writes them, run by /bin/sh the way the agent runs them, against
// the real binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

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

    // Runs the shell line with only the given environment (this fixture's unless told) and
    // the text on standard input; answers the exit status and standard output.
    std::pair<int, std::string> shell(const std::string& line, const std::string& input) const {
        return shell(line, input, environment);
    }
    std::pair<int, std::string> shell(const std::string& line, const std::string& input,
                                      const Environment& given) const {
        return finish(popen(command(line, input, given, "").c_str(), "r"));
    }
    std::string command(const std::string& line, const std::string& input,
                        const Environment& given, const std::string& name) const {
        const fs::path in = root / ("stdin" + name);
        std::ofstream(in) << input;
        std::string command = "cd '" + (root / "work").string() + "' && env -i";
        for (const auto& [key, value] : given) command += " " + key + "='" + value + "'";
        return command + " /bin/sh -c " + shellQuoted(line) + " < '" + in.string() + "'";
    }
    static std::pair<int, std::string> finish(FILE* pipe) {
        std::string output;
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
        return binary(arguments, environment);
    }
    std::pair<int, std::string> binary(const std::string& arguments,
                                       const Environment& given) const {
        return shell(std::string(QUIB_CLI_BINARY) + " " + arguments, "", given);
    }

    // This fixture's environment with the wall clock moved by `seconds` and the boot clock
    // left alone, as an NTP step or a wake from sleep moves them.
    Environment clockMoved(std::int64_t seconds) const {
        Environment moved = environment;
        moved["LD_PRELOAD"] = fakeTimeLibrary();
        moved["FAKETIME"] = (seconds < 0 ? "" : "+") + std::to_string(seconds) + "s";
        moved["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
        moved["NO_FAKE_STAT"] = "1";
        return moved;
    }
    static std::string fakeTimeLibrary() {
        for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                                   "/usr/lib"}) {
            const fs::path library = fs::path(folder) / "faketime" / "libfaketime.so.1";
            if (fs::exists(library)) return library.string();
        }
        ADD_FAILURE() << "libfaketime is missing: run scripts/install-deps";
        return "";
    }

    // The session's agent entries, oldest first.
    std::vector<TimeEntry> entriesOf(const std::string& session) const {
        auto db = openDatabase();
        return fetchRecords<TimeEntry>(db->writer(), "\"agentSession\" = ?",
                                       {columnValue(session)}, "\"startedAt\"");
    }
    // The `agent sessions --json` row of that session; null when it is not listed.
    Json listed(const std::string& session, const Environment& given) const {
        const auto [status, text] = binary("agent sessions --json", given);
        EXPECT_EQ(status, 0) << text;
        for (const Json& row : parseJson(text)) {
            if (row.at("session") == session) return row;
        }
        return Json();
    }
    // Its state there, or nothing when it is not listed.
    std::string stateOf(const std::string& session, const Environment& given) const {
        const Json row = listed(session, given);
        return row.is_object() ? row.at("state").get<std::string>() : std::string();
    }
    std::string payload(const std::string& session, const std::string& extra = "") const {
        return R"({"session_id":")" + session + R"(","cwd":")" + (root / "work").string() +
               R"(")" + extra + "}";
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

// The wall clock stepped while an agent works (the boot clock untouched) is no sign that the
// agent went away: its session goes on recording in one entry.
TEST_F(AgentHooks, AStepOfTheWallClockNeverEndsALiveSession) {
    const auto [installed, said] = binary("agent install claude");
    ASSERT_EQ(installed, 0) << said;
    struct Step {
        std::int64_t seconds;
        const char* session;
    };
    for (const Step& step : {Step{10, "ahead-10s"}, Step{600, "ahead-10min"},
                             Step{-600, "back-10min"}}) {
        SCOPED_TRACE(step.session);
        const std::string asked = payload(step.session, R"(,"prompt":"keep recording")");
        ASSERT_EQ(shell(hookLine("UserPromptSubmit"), asked), std::make_pair(0, std::string()));
        ASSERT_EQ(entriesOf(step.session).size(), 1u);
        const Uuid entry = entriesOf(step.session).front().id;

        const Environment moved = clockMoved(step.seconds);
        const Json row = listed(step.session, moved);
        ASSERT_TRUE(row.is_object()) << "the live session is no longer listed";
        EXPECT_EQ(row.at("entryId"), entry.text());
        EXPECT_EQ(row.at("state"), "working");

        // The agent's own hooks under the moved clock: its turn ends and it is prompted again,
        // all in the entry that was running.
        EXPECT_EQ(shell(hookLine("Stop"), payload(step.session), moved),
                  std::make_pair(0, std::string()));
        EXPECT_NE(stateOf(step.session, moved), "") << "the live session is no longer listed";
        EXPECT_EQ(shell(hookLine("UserPromptSubmit"), asked, moved),
                  std::make_pair(0, std::string()));
        const std::vector<TimeEntry> entries = entriesOf(step.session);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().id, entry);
        EXPECT_TRUE(entries.front().isRunning());
        EXPECT_EQ(stateOf(step.session, moved), "working");
    }
}

}  // namespace
}  // namespace quib::cli
