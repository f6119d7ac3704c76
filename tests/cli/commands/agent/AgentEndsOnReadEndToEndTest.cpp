// A session left waiting, with nothing run after its last hook: at the day's end the real
// binary's reads show its entry ended five minutes after the turn, and the copy on the linked
// project, whichever read comes first; a data folder that cannot be written shows the same and
// keeps what it holds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

class AgentEndsOnRead : public testing::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!quib::testing::fakeTimeLibrary()) {
            GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps installs it)";
        }
        fs::create_directories(root / "work");
        environment["PATH"] = "/usr/bin:/bin";
        environment["TZ"] = "UTC";
        // A day ahead of the real clock, so that every moment below lies in the future.
        day = std::chrono::floor<std::chrono::days>(toInstant(std::chrono::system_clock::now())) +
              std::chrono::days(1);
    }

    Instant at(int hour, int minute) const {
        return day + std::chrono::hours(hour) + std::chrono::minutes(minute);
    }
    // Runs that start with the clock at `when` and go on from there. Both the wall clock and
    // the boot clock are moved, as time that really passes moves them.
    Environment clockAt(Instant when) const {
        Environment moved = environment;
        const std::time_t seconds =
            std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
        std::tm parts{};
        gmtime_r(&seconds, &parts);
        std::array<char, 32> text{};
        std::strftime(text.data(), text.size(), "@%Y-%m-%d %H:%M:%S", &parts);
        moved["LD_PRELOAD"] = quib::testing::fakeTimeLibrary()->string();
        moved["FAKETIME"] = text.data();
        moved["ASAN_OPTIONS"] = "allocator_release_to_os_interval_ms=-1";
        return moved;
    }

    // `name` keeps the run's input and errors apart from those of runs beside it.
    std::pair<int, std::string> shell(const std::string& line, const std::string& input,
                                      const Environment& given,
                                      const std::string& name = "") const {
        const fs::path in = root / ("stdin" + name);
        std::ofstream(in) << input;
        std::string command = "cd '" + (root / "work").string() + "' && exec env -i";
        for (const auto& [key, value] : given) command += " " + key + "='" + value + "'";
        std::string quoted = "'";
        for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " /bin/sh -c " + quoted + "' < '" + in.string() + "' 2>'" +
                   (root / ("stderr" + name)).string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        if (!pipe) return {-1, output};
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        return {WEXITSTATUS(pclose(pipe)), output};
    }
    std::string binaryOk(const std::string& arguments, const Environment& given) const {
        const auto [status, output] =
            shell(std::string(QUIB_CLI_BINARY) + " " + arguments, "", given);
        EXPECT_EQ(status, 0) << arguments << "\n" << output;
        return output;
    }
    std::string hookLine(const std::string& hook) const {
        std::ifstream file(environment.at("QUIB_CLAUDE_SETTINGS"));
        const Json written = Json::parse(file);
        return written.at("hooks").at(hook).at(0).at("hooks").at(0).at("command");
    }

    // A folder of its own: Acme's Website billed at 90 EUR an hour, the work folder linked to
    // it, the hooks installed; a session prompted at 17:00 whose turn ended at 17:30, and no
    // reply since.
    void leaveSessionWaiting(const std::string& name) {
        dataDir = root / name;
        environment["QUIB_DATA_DIR"] = dataDir.string();
        environment["QUIB_CLAUDE_SETTINGS"] = (root / (name + "-settings.json")).string();
        binaryOk("company add Acme --currency EUR", environment);
        binaryOk("project add Website -c Acme --rate 90", environment);
        binaryOk("agent install claude", environment);
        binaryOk("agent link . -p Website", environment);
        const std::string payload = R"({"session_id":"s1","cwd":")" + (root / "work").string() +
                                    R"(","prompt":"fix the parser"})";
        ASSERT_EQ(shell(hookLine("UserPromptSubmit"), payload, clockAt(at(17, 0))),
                  std::make_pair(0, std::string()));
        ASSERT_EQ(shell(hookLine("Stop"), payload, clockAt(at(17, 30))),
                  std::make_pair(0, std::string()));
    }

    struct Stored {
        std::vector<TimeEntry> agent;
        std::vector<TimeEntry> copies;
        std::size_t actions = 0;
    };
    Stored inFile() const {
        Stored found;
        auto db = openDatabase();
        found.agent = fetchRecords<TimeEntry>(db->writer(), "\"agentSession\" = 's1'");
        found.copies = fetchRecords<TimeEntry>(db->writer(), "\"copiedFromId\" IS NOT NULL");
        found.actions = actions().size();
        return found;
    }

    Instant day;
};

TEST_F(AgentEndsOnRead, EachReadAtTheDaysEndShowsTheEndedEntryAndItsCopy) {
    const std::string ended = "17:35";
    struct Case {
        const char* name;
        const char* arguments;
        std::function<void(const std::string&)> shows;
    };
    const std::vector<Case> cases = {
        {"status", "status --json",
         [](const std::string& out) {
             Json json = parseJson(out);
             EXPECT_EQ(json["todaySeconds"], 2100) << out;
             EXPECT_EQ(json["billableToday"][0]["amount"], "52.50") << out;
         }},
        {"report", "report today --json",
         [](const std::string& out) {
             Json json = parseJson(out);
             EXPECT_EQ(json["totalSeconds"], 2100) << out;
             EXPECT_EQ(json["companies"][0]["earned"]["amount"], "52.50") << out;
         }},
        {"export", "export today --csv entries -o -",
         [&](const std::string& out) {
             EXPECT_NE(out.find("Website"), std::string::npos) << out;
             EXPECT_NE(out.find(ended), std::string::npos) << out;
         }},
        {"agent-time", "agent time today --json",
         [&](const std::string& out) {
             Json json = parseJson(out);
             ASSERT_EQ(json["entries"].size(), 1u) << out;
             Json& entry = json["entries"][0];
             EXPECT_EQ(entry["running"], false) << out;
             EXPECT_NE(entry.value("endedAt", "").find("T" + ended), std::string::npos) << out;
             EXPECT_EQ(entry["seconds"], 2100) << out;
             ASSERT_EQ(entry["copiedTo"].size(), 1u) << out;
             EXPECT_EQ(entry["copiedTo"][0]["project"], "Website") << out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leaveSessionWaiting(c.name);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(inFile().copies.empty());

        c.shows(binaryOk(c.arguments, clockAt(at(23, 59))));
        const Stored after = inFile();
        ASSERT_EQ(after.agent.size(), 1u);
        ASSERT_TRUE(after.agent[0].endedAt.has_value());
        // Five minutes after the turn's end; each run takes its clock a moment after it starts.
        EXPECT_LT(std::chrono::abs(*after.agent[0].endedAt - after.agent[0].startedAt -
                                   std::chrono::minutes(35)),
                  std::chrono::seconds(1));
        ASSERT_EQ(after.copies.size(), 1u);
        EXPECT_EQ(after.copies[0].copiedFromId, after.agent[0].id);
    }
}

// Two reads at the same moment both find the end due; one makes it, and the other's write,
// which reads again, finds nothing left to do: the entry ends once and has one copy.
TEST_F(AgentEndsOnRead, TwoReadsAtOnceEndTheEntryOnce) {
    leaveSessionWaiting("together");
    if (HasFatalFailure()) return;
    const Environment late = clockAt(at(23, 59));
    const std::string tool = std::string(QUIB_CLI_BINARY) + " ";
    auto status = std::async(std::launch::async,
                             [&] { return shell(tool + "status --json", "", late, "-a"); });
    auto time = std::async(std::launch::async,
                           [&] { return shell(tool + "agent time today --json", "", late, "-b"); });
    const auto [statusCode, statusOut] = status.get();
    const auto [timeCode, timeOut] = time.get();
    ASSERT_EQ(statusCode, 0) << statusOut;
    ASSERT_EQ(timeCode, 0) << timeOut;
    EXPECT_EQ(parseJson(statusOut)["todaySeconds"], 2100) << statusOut;
    Json listed = parseJson(timeOut);
    ASSERT_EQ(listed["entries"].size(), 1u) << timeOut;
    EXPECT_EQ(listed["entries"][0]["copiedTo"].size(), 1u) << timeOut;

    const Stored after = inFile();
    ASSERT_EQ(after.agent.size(), 1u);
    EXPECT_TRUE(after.agent[0].endedAt.has_value());
    EXPECT_EQ(after.copies.size(), 1u);
}

// The folder's files answer every write as a read-only mount does: the read still shows what
// is due, says nothing of it, and the file keeps what it held.
TEST_F(AgentEndsOnRead, AFolderThatCannotBeWrittenShowsTheEndAndKeepsItsFile) {
    leaveSessionWaiting("read-only");
    if (HasFatalFailure()) return;
    const Stored before = inFile();
    ASSERT_EQ(before.agent.size(), 1u);
    ASSERT_TRUE(before.agent[0].isRunning());

    Environment readOnly = clockAt(at(23, 59));
    readOnly["LD_PRELOAD"] += std::string(" ") + QUIB_FAULT_SHIM;
    readOnly["QUIB_FAULT_ROOT"] = dataDir.string();
    readOnly["QUIB_FAULT"] = "openw,create,write,truncate,mkdir,unlink,rename:1+:EROFS";
    for (const char* arguments : {"status --json", "agent time today --json"}) {
        SCOPED_TRACE(arguments);
        const auto [status, out] =
            shell(std::string(QUIB_CLI_BINARY) + " " + arguments, "", readOnly);
        ASSERT_EQ(status, 0) << out;
        std::ifstream errors(root / "stderr");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errors), {}), "");
        Json json = parseJson(out);
        if (json.contains("todaySeconds")) {
            EXPECT_EQ(json["todaySeconds"], 2100) << out;
        } else {
            ASSERT_EQ(json["entries"].size(), 1u) << out;
            EXPECT_EQ(json["entries"][0]["running"], false) << out;
            EXPECT_EQ(json["entries"][0]["copiedTo"].size(), 1u) << out;
        }
    }

    const Stored after = inFile();
    EXPECT_TRUE(after.agent[0].isRunning());
    EXPECT_TRUE(after.copies.empty());
    EXPECT_EQ(after.actions, before.actions);
}

}  // namespace
}  // namespace quib::cli
